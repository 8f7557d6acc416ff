// Standard libraries and helpers built on the public API only.
#pragma once

#include "squirrel.h"

void sqstd_seterrorhandlers(HSQUIRRELVM v);
void sqstd_printcallstack(HSQUIRRELVM v);
