// Runs a script the way the sq interpreter does, except that the compiled
// closure first goes through a compiled-closure file: compile, write the
// file, drop the closure, load the file, run what was loaded. Every
// conformance case thereby also exercises the closure writer and reader.
// usage: sq_roundtrip FILE.nut (the compiled file is FILE.nutc beside it)
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "sqstd_libraries.h"
#include "sqstdlib.h"
#include "squirrel.h"

namespace {

void printToStdout(HSQUIRRELVM, const SQChar* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::vprintf(format, ap);
  va_end(ap);
}

int failWithLastError(HSQUIRRELVM v) {
  sq_getlasterror(v);
  const SQChar* msg = nullptr;
  if (SQ_FAILED(sq_getstring(v, -1, &msg))) msg = "unknown";
  std::printf("Error [%s]\n", msg);
  sq_pop(v, 1);
  return 1;
}

// Replaces the closure on top of the stack by its copy loaded from `path`.
bool passThroughFile(HSQUIRRELVM v, const char* path) {
  if (SQ_FAILED(sqstd_writeclosuretofile(v, path))) return false;
  sq_poptop(v);
  return SQ_SUCCEEDED(sqstd_loadfile(v, path, SQTrue));
}

void registerLibraries(HSQUIRRELVM v) {
  sq_pushroottable(v);
  sqstd_register_iolib(v);
  sqstd_register_bloblib(v);
  sqstd_register_mathlib(v);
  sqstd_register_stringlib(v);
  sq_poptop(v);
}

int run(HSQUIRRELVM v, const char* scriptPath) {
  std::ifstream in(scriptPath, std::ios::binary);
  if (!in) {
    std::printf("Error [cannot open the file]\n");
    return 1;
  }
  std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (SQ_FAILED(sq_compilebuffer(v, source.data(), SQInteger(source.size()), scriptPath, SQTrue))) {
    return failWithLastError(v);
  }
  std::string compiledPath = std::string(scriptPath) + "c";
  if (!passThroughFile(v, compiledPath.c_str())) return failWithLastError(v);
  sq_pushroottable(v);
  SQRESULT r = sq_call(v, 1, SQFalse, SQTrue);
  sq_poptop(v);
  return SQ_FAILED(r) ? failWithLastError(v) : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: sq_roundtrip FILE.nut\n");
    return 2;
  }
  HSQUIRRELVM v = sq_open(1024);
  sq_setprintfunc(v, printToStdout);
  sqstd_seterrorhandlers(v);
  registerLibraries(v);
  int status = run(v, argv[1]);
  std::fflush(stdout);
  sq_close(v);
  return status;
}
