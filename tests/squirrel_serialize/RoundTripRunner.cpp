// Runs a script the way the sq interpreter does, except that the compiled
// closure first goes through a compiled-closure file: compile, write the
// file, drop the closure, load the file, run what was loaded. Every
// conformance case thereby also exercises the closure writer and reader.
// usage: sq_roundtrip FILE.nut (the compiled file is FILE.nutc beside it)
#include <cstdio>
#include <string>

#include "InterpreterHost.h"
#include "sqstd_libraries.h"

namespace {

// Replaces the closure on top of the stack by its copy loaded from `path`.
bool passThroughFile(HSQUIRRELVM v, const char* path) {
  if (SQ_FAILED(sqstd_writeclosuretofile(v, path))) return false;
  sq_poptop(v);
  return SQ_SUCCEEDED(sqstd_loadfile(v, path, SQTrue));
}

int run(HSQUIRRELVM v, const char* scriptPath) {
  if (!compileFile(v, scriptPath)) return 1;
  std::string compiledPath = std::string(scriptPath) + "c";
  if (!passThroughFile(v, compiledPath.c_str())) return reportLastError(v);
  return runClosureOnTop(v);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: sq_roundtrip FILE.nut\n");
    return 2;
  }
  HSQUIRRELVM v = openInterpreterVm();
  int status = run(v, argv[1]);
  closeInterpreterVm(v);
  return status;
}
