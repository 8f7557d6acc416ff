// Command-line interpreter: sq FILE.nut compiles and runs the file with the
// standard libraries, printing to stdout and reporting errors like the
// reference interpreter. With -d it lists the compiled bytecode instead.
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "sqstd_libraries.h"
#include "squirrel.h"
#include "sqstdlib.h"

namespace {

void printToStdout(HSQUIRRELVM, const SQChar* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::vprintf(format, ap);
  va_end(ap);
}

void reportLastError(HSQUIRRELVM v) {
  sq_getlasterror(v);
  const SQChar* msg = nullptr;
  if (SQ_FAILED(sq_getstring(v, -1, &msg))) msg = "unknown";
  std::printf("Error [%s]\n", msg);
  sq_pop(v, 1);
}

int runFile(HSQUIRRELVM v, const char* path, bool listOnly) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::printf("Error [cannot open the file]\n");
    return 1;
  }
  std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (SQ_FAILED(sq_compilebuffer(v, source.data(), SQInteger(source.size()), path, SQTrue))) {
    reportLastError(v);
    return 1;
  }
  if (listOnly) {
    const SQChar* listing = "";
    sq_disassemble(v, -1);
    sq_getstring(v, -1, &listing);
    std::fputs(listing, stdout);
    return 0;
  }
  sq_pushroottable(v);
  SQRESULT r = sq_call(v, 1, SQFalse, SQTrue);
  sq_pop(v, 1);
  if (SQ_FAILED(r)) {
    reportLastError(v);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool listOnly = argc == 3 && std::string(argv[1]) == "-d";
  if (argc != 2 && !listOnly) {
    std::fprintf(stderr, "usage: sq [-d] FILE.nut   (-d lists the bytecode instead of running)\n");
    return 2;
  }
  HSQUIRRELVM v = sq_open(1024);
  sq_setprintfunc(v, printToStdout);
  sqstd_seterrorhandlers(v);
  sq_pushroottable(v);
  sqstd_register_iolib(v);
  sqstd_register_bloblib(v);
  sqstd_register_mathlib(v);
  sqstd_register_stringlib(v);
  sq_poptop(v);
  int status = runFile(v, argv[argc - 1], listOnly);
  std::fflush(stdout);
  sq_close(v);
  return status;
}
