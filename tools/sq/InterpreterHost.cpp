/*
 * Sets up the interpreter's Squirrel VM and wraps compiling, running and error reporting around
 * it. openInterpreterVm must be called first. compileFile leaves a closure on the stack, which
 * runClosureOnTop calls and pops. Both report failures through reportLastError, which prints the
 * error and pops it. closeInterpreterVm flushes stdout before closing, because script output goes
 * out through vprintf.
 */
#include "InterpreterHost.h"

#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "sqstd_libraries.h"
#include "sqstdlib.h"

namespace {

void printToStdout(HSQUIRRELVM, const SQChar* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::vprintf(format, ap);
  va_end(ap);
}

void registerLibraries(HSQUIRRELVM v) {
  // The libraries register into the root table pushed here, and sq_poptop removes it again so the
  // stack stays balanced.
  sq_pushroottable(v);
  sqstd_register_iolib(v);
  sqstd_register_bloblib(v);
  sqstd_register_mathlib(v);
  sqstd_register_stringlib(v);
  sq_poptop(v);
}

}  // namespace

HSQUIRRELVM openInterpreterVm() {
  HSQUIRRELVM v = sq_open(1024);
  sq_setprintfunc(v, printToStdout);
  sqstd_seterrorhandlers(v);
  registerLibraries(v);
  return v;
}

void closeInterpreterVm(HSQUIRRELVM v) {
  std::fflush(stdout);
  sq_close(v);
}

int reportLastError(HSQUIRRELVM v) {
  sq_getlasterror(v);
  const SQChar* msg = nullptr;
  if (SQ_FAILED(sq_getstring(v, -1, &msg))) msg = "unknown";
  std::printf("Error [%s]\n", msg);
  sq_pop(v, 1);
  return 1;
}

bool compileFile(HSQUIRRELVM v, const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::printf("Error [cannot open the file]\n");
    return false;
  }
  std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (SQ_FAILED(sq_compilebuffer(v, source.data(), SQInteger(source.size()), path, SQTrue))) {
    reportLastError(v);
    return false;
  }
  return true;
}

int runClosureOnTop(HSQUIRRELVM v) {
  sq_pushroottable(v);
  // The one argument is the root table pushed as this; SQFalse drops the return value and SQTrue
  // lets the error handler run.
  SQRESULT r = sq_call(v, 1, SQFalse, SQTrue);
  sq_poptop(v);
  return SQ_FAILED(r) ? reportLastError(v) : 0;
}
