// The standard error handlers and the call-stack printer. Each line of output
// is one call of the host print function, with the exact formats the logs use.
#include "sqstdlib.h"

namespace {

// Number of frames, from level 0 upward, whose locals are printed.
constexpr SQInteger kLocalLevels = 10;

// Formats the value on top of the stack, which the caller pops afterwards. Types not listed print
// nothing.
void printLocal(HSQUIRRELVM v, SQPRINTFUNCTION pf, const SQChar* name) {
  switch (sq_gettype(v, -1)) {
    case OT_NULL: pf(v, "[%s] NULL\n", name); break;
    case OT_INTEGER: {
      SQInteger i;
      sq_getinteger(v, -1, &i);
      pf(v, "[%s] %d\n", name, i);
      break;
    }
    case OT_FLOAT: {
      SQFloat f;
      sq_getfloat(v, -1, &f);
      pf(v, "[%s] %.14g\n", name, double(f));
      break;
    }
    case OT_USERPOINTER: pf(v, "[%s] USERPOINTER\n", name); break;
    case OT_STRING: {
      const SQChar* s;
      sq_getstring(v, -1, &s);
      pf(v, "[%s] \"%s\"\n", name, s);
      break;
    }
    case OT_TABLE: pf(v, "[%s] TABLE\n", name); break;
    case OT_ARRAY: pf(v, "[%s] ARRAY\n", name); break;
    case OT_CLOSURE: pf(v, "[%s] CLOSURE\n", name); break;
    case OT_NATIVECLOSURE: pf(v, "[%s] NATIVECLOSURE\n", name); break;
    case OT_GENERATOR: pf(v, "[%s] GENERATOR\n", name); break;
    case OT_USERDATA: pf(v, "[%s] USERDATA\n", name); break;
    case OT_THREAD: pf(v, "[%s] THREAD\n", name); break;
    case OT_CLASS: pf(v, "[%s] CLASS\n", name); break;
    case OT_INSTANCE: pf(v, "[%s] INSTANCE\n", name); break;
    case OT_WEAKREF: pf(v, "[%s] WEAKREF\n", name); break;
    case OT_BOOL: {
      SQBool b;
      sq_getbool(v, -1, &b);
      pf(v, "[%s] %s\n", name, b ? "true" : "false");
      break;
    }
    default: break;
  }
}

// Error handler closure: stack slot 2 holds the raised value, and a value that is not a string
// prints as "unknown". Returning 0 pushes no result.
SQInteger printError(HSQUIRRELVM v) {
  SQPRINTFUNCTION pf = sq_getprintfunc(v);
  // Without a host print function the handler stays silent.
  if (!pf) return 0;
  const SQChar* msg = nullptr;
  if (sq_gettop(v) >= 2 && SQ_SUCCEEDED(sq_getstring(v, 2, &msg))) {
    pf(v, "\nAN ERROR HAS OCCURED [%s]\n", msg);
  } else {
    pf(v, "\nAN ERROR HAS OCCURED [unknown]\n");
  }
  sqstd_printcallstack(v);
  return 0;
}

void compileError(HSQUIRRELVM v, const SQChar* desc, const SQChar* source, SQInteger line, SQInteger column) {
  SQPRINTFUNCTION pf = sq_getprintfunc(v);
  if (pf) pf(v, "%s line = (%d) column = (%d) : error %s\n", source, line, column, desc);
}

}  // namespace

// Frames are listed from level 1 until sq_stackinfos fails. Locals are then printed for levels
// 0..9.
void sqstd_printcallstack(HSQUIRRELVM v) {
  SQPRINTFUNCTION pf = sq_getprintfunc(v);
  if (!pf) return;
  SQStackInfos si;
  pf(v, "\nCALLSTACK\n");
  for (SQInteger level = 1; SQ_SUCCEEDED(sq_stackinfos(v, level, &si)); level++) {
    pf(v, "*FUNCTION [%s()] %s line [%d]\n", si.funcname ? si.funcname : "unknown",
       si.source ? si.source : "unknown", si.line);
  }
  pf(v, "\nLOCALS\n");
  for (SQInteger level = 0; level < kLocalLevels; level++) {
    for (SQUnsignedInteger seq = 0;; seq++) {
      // sq_getlocal pushes the local's value, which printLocal reads at -1 and the pop below
      // removes. A null name ends that level.
      const SQChar* name = sq_getlocal(v, SQUnsignedInteger(level), seq);
      if (!name) break;
      printLocal(v, pf, name);
      sq_pop(v, 1);
    }
  }
}

void sqstd_seterrorhandlers(HSQUIRRELVM v) {
  sq_setcompilererrorhandler(v, compileError);
  // The closure is pushed first because sq_seterrorhandler takes the handler from the top of the
  // stack.
  sq_newclosure(v, printError, 0);
  sq_seterrorhandler(v);
}
