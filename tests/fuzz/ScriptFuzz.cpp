// Compiles arbitrary bytes as a script and, when they compile, runs the result
// with an execution limit, so compiler and VM both meet hostile input.
#include <cstddef>
#include <cstdint>

#include "squirrel.h"

namespace {

constexpr long long kExecutionSteps = 200000;

void discardPrint(HSQUIRRELVM, const SQChar*, ...) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  HSQUIRRELVM v = sq_open(1024);
  sq_setprintfunc(v, discardPrint);
  sq_setexecutionlimit(v, kExecutionSteps);
  const auto* text = reinterpret_cast<const SQChar*>(data);
  if (SQ_SUCCEEDED(sq_compilebuffer(v, text, SQInteger(size), "fuzz", SQFalse))) {
    sq_pushroottable(v);
    sq_call(v, 1, SQFalse, SQFalse);
    sq_pop(v, 1);
  }
  sq_collectgarbage(v);
  sq_close(v);
  return 0;
}
