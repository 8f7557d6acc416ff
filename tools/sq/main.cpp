// Command-line interpreter: sq FILE.nut compiles and runs the file with the
// standard libraries, printing to stdout and reporting errors like the
// reference interpreter. With -d it lists the compiled bytecode instead.
#include <cstdio>
#include <string>

#include "InterpreterHost.h"

namespace {

int listBytecode(HSQUIRRELVM v) {
  const SQChar* listing = "";
  sq_disassemble(v, -1);
  sq_getstring(v, -1, &listing);
  std::fputs(listing, stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool listOnly = argc == 3 && std::string(argv[1]) == "-d";
  if (argc != 2 && !listOnly) {
    std::fprintf(stderr, "usage: sq [-d] FILE.nut   (-d lists the bytecode instead of running)\n");
    return 2;
  }
  HSQUIRRELVM v = openInterpreterVm();
  int status = 1;
  if (compileFile(v, argv[argc - 1]))
    status = listOnly ? listBytecode(v) : runClosureOnTop(v);
  closeInterpreterVm(v);
  return status;
}
