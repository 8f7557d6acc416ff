// Compiles arbitrary bytes as a script and, when they compile, runs the result
// with an execution limit, so compiler and VM both meet hostile input.
#include <cstddef>
#include <cstdint>

#include "LimitedRun.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  HSQUIRRELVM v = fuzz::openLimitedVm();
  const auto* text = reinterpret_cast<const SQChar*>(data);
  fuzz::runLoadedAndClose(v, sq_compilebuffer(v, text, SQInteger(size), "fuzz", SQFalse));
  return 0;
}
