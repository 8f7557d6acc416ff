// What the command-line interpreters share: a VM that prints to stdout, has
// the standard error handlers and the io, blob, math and string libraries,
// and reports failures the way the reference interpreter does.
#pragma once

#include "squirrel.h"

HSQUIRRELVM openInterpreterVm();
// Flushes stdout and closes the VM.
void closeInterpreterVm(HSQUIRRELVM v);

// Prints "Error [message]" for the last error and returns exit status 1.
int reportLastError(HSQUIRRELVM v);
// Compiles the file and leaves its closure on the stack; on failure prints
// the error and returns false.
bool compileFile(HSQUIRRELVM v, const char* path);
// Calls the closure on top of the stack with the root table as `this`, pops
// it and returns the exit status.
int runClosureOnTop(HSQUIRRELVM v);
