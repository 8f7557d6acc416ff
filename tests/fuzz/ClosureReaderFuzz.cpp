// Reads arbitrary bytes as a compiled-closure stream and runs whatever loads
// under an execution limit, so the reader's checks and the bytecode verifier
// meet hostile input and any code they let through runs under the
// sanitizers. Seed it with compiled files, e.g. the FILE.nutc files that the
// roundtrip.* tests leave in their scratch folders:
//   mkdir -p fuzz-corpus/closure
//   cp BUILD/tests/squirrel_serialize/roundtrip/*/*.nutc fuzz-corpus/closure/
//   BUILD/tests/fuzz/closure_reader_fuzz -max_total_time=600 -rss_limit_mb=2048 \
//       -timeout=10 -max_len=16384 fuzz-corpus/closure
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "LimitedRun.h"

namespace {

struct Input {
  const uint8_t* data;
  size_t size;
  size_t pos;
};

SQInteger readInput(SQUserPointer up, SQUserPointer buffer, SQInteger size) {
  auto* in = static_cast<Input*>(up);
  size_t n = std::min(size_t(size), in->size - in->pos);
  if (n > 0) std::memcpy(buffer, in->data + in->pos, n);
  in->pos += n;
  return SQInteger(n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  HSQUIRRELVM v = fuzz::openLimitedVm();
  Input in{data, size, 0};
  fuzz::runLoadedAndClose(v, sq_readclosure(v, readInput, &in));
  return 0;
}
