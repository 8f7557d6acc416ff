// Feeds arbitrary bytes to sqstd_loadfile as a file: marks, encodings and
// whatever the compiler then makes of the text. The loaded closure is not run.

#include "sqstd_libraries.h"
#include "squirrel.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

const std::string& scratchPath() {
  static const std::string path = "/tmp/sorvane-loadfile-fuzz-" + std::to_string(getpid()) + ".nut";
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(scratchPath().c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  HSQUIRRELVM v = sq_open(1024);
  sqstd_loadfile(v, scratchPath().c_str(), SQFalse);
  sq_close(v);
  return 0;
}
