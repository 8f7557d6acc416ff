// Entry points of the blob, math and string libraries and the blob helpers
// for hosts. Each register function adds to the table on top of the stack and
// leaves the stack as it was.
#pragma once

#include "squirrel.h"

SQRESULT sqstd_register_bloblib(HSQUIRRELVM v);
SQRESULT sqstd_register_mathlib(HSQUIRRELVM v);
SQRESULT sqstd_register_stringlib(HSQUIRRELVM v);

// Pushes a new blob of `size` zeroed bytes and returns its buffer (NULL for
// an empty blob); on failure returns NULL, pushes nothing and sets the error.
SQUserPointer sqstd_createblob(HSQUIRRELVM v, SQInteger size);
SQRESULT sqstd_getblob(HSQUIRRELVM v, SQInteger idx, SQUserPointer* ptr);
SQInteger sqstd_getblobsize(HSQUIRRELVM v, SQInteger idx);
