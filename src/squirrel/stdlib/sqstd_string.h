// Pieces of the string library's registration.
#pragma once

#include "squirrel.h"

namespace sqstd {

// Adds the regexp class to the table on top of the stack.
void declareRegexpClass(HSQUIRRELVM v);

}  // namespace sqstd
