// The VM the script-running fuzz targets share: it prints nothing, every run
// stops at an execution limit, and the collector meets whatever cycles the
// run left before the VM closes.
#pragma once

#include "squirrel.h"

namespace fuzz {

inline constexpr long long kExecutionSteps = 200000;

inline void discardPrint(HSQUIRRELVM, const SQChar*, ...) {}

inline HSQUIRRELVM openLimitedVm() {
  HSQUIRRELVM v = sq_open(1024);
  sq_setprintfunc(v, discardPrint);
  sq_setexecutionlimit(v, kExecutionSteps);
  return v;
}

// When `loaded` says a closure was left on the stack, calls it with the root
// table as `this`; then collects and closes the VM.
inline void runLoadedAndClose(HSQUIRRELVM v, SQRESULT loaded) {
  if (SQ_SUCCEEDED(loaded)) {
    sq_pushroottable(v);
    sq_call(v, 1, SQFalse, SQFalse);
    sq_pop(v, 1);
  }
  sq_collectgarbage(v);
  sq_close(v);
}

}  // namespace fuzz
