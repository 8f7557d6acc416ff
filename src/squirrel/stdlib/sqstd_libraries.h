// Entry points of the io, blob, math and string libraries and their helpers
// for hosts. Each register function adds to the table on top of the stack and
// leaves the stack as it was.
#pragma once

#include "squirrel.h"

#include <cstdio>

typedef std::FILE* SQFILE;

// io: the file class, stdout/stdin/stderr, loadfile, dofile and
// writeclosuretofile.
SQRESULT sqstd_register_iolib(HSQUIRRELVM v);
SQRESULT sqstd_register_bloblib(HSQUIRRELVM v);
SQRESULT sqstd_register_mathlib(HSQUIRRELVM v);
SQRESULT sqstd_register_stringlib(HSQUIRRELVM v);

// Pushes a new blob of `size` zeroed bytes and returns its buffer (NULL for
// an empty blob); on failure returns NULL, pushes nothing and sets the error.
SQUserPointer sqstd_createblob(HSQUIRRELVM v, SQInteger size);
SQRESULT sqstd_getblob(HSQUIRRELVM v, SQInteger idx, SQUserPointer* ptr);
SQInteger sqstd_getblobsize(HSQUIRRELVM v, SQInteger idx);

// Pushes a file instance wrapping `file`, closed with it when `own` is set.
SQRESULT sqstd_createfile(HSQUIRRELVM v, SQFILE file, SQBool own);
SQRESULT sqstd_getfile(HSQUIRRELVM v, SQInteger idx, SQFILE* file);
// Loads a compiled closure file or compiles a script file (8-bit, UTF-8 or
// UTF-16 with a mark) and pushes the closure.
SQRESULT sqstd_loadfile(HSQUIRRELVM v, const SQChar* filename, SQBool printerror);
// Loads the file and calls it with the value that was on top of the stack as
// this; pushes the result if retval.
SQRESULT sqstd_dofile(HSQUIRRELVM v, const SQChar* filename, SQBool retval, SQBool printerror);
// Writes the closure on top of the stack (left there) to a new file.
SQRESULT sqstd_writeclosuretofile(HSQUIRRELVM v, const SQChar* filename);
