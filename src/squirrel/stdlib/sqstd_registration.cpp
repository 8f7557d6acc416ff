/*
 * Implements the registration helpers on the public stack API; each helper balances what it
 * pushes, so callers keep a predictable stack.
 */
#include "sqstd_registration.h"

namespace sqstd {

bool hasSlotContainerOnTop(HSQUIRRELVM v) {
  SQObjectType type = sq_gettype(v, -1);
  return type == OT_TABLE || type == OT_CLASS;
}

void registerFunctions(HSQUIRRELVM v, std::span<const SQRegFunction> functions) {
  for (const SQRegFunction& f : functions) {
    sq_pushstring(v, f.name, -1);
    sq_newclosure(v, f.f, 0);
    sq_setparamscheck(v, f.nparamscheck, f.typemask);
    sq_setnativeclosurename(v, -1, f.name);
    // The stack here is container, name, closure, so -3 names the container; newslot pops the name
    // and the closure.
    sq_newslot(v, -3, SQFalse);
  }
}

void setSlot(HSQUIRRELVM v, const SQChar* key) {
  sq_pushstring(v, key, -1);
  // With the container and the value below, pushing the key and a copy of the value puts the
  // container at -4. newslot consumes the key and the copy, and the final pop removes the original
  // value.
  sq_push(v, -2);
  sq_newslot(v, -4, SQFalse);
  sq_poptop(v);
}

bool pushRegistryValue(HSQUIRRELVM v, const SQChar* name) {
  sq_pushregistrytable(v);
  sq_pushstring(v, name, -1);
  if (SQ_FAILED(sq_rawget(v, -2))) {
    sq_poptop(v);
    return false;
  }
  sq_remove(v, -2);
  return true;
}

void storeInRegistry(HSQUIRRELVM v, const SQChar* name) {
  sq_pushregistrytable(v);
  sq_pushstring(v, name, -1);
  sq_push(v, -3);
  sq_newslot(v, -3, SQFalse);
  sq_poptop(v);
}

bool attachInstancePointer(HSQUIRRELVM v, SQUserPointer typetag, SQUserPointer p, SQRELEASEHOOK hook) {
  SQUserPointer old = nullptr;
  if (SQ_FAILED(sq_getinstanceup(v, 1, &old, typetag))) return false;
  sq_setinstanceup(v, 1, p);
  sq_setreleasehook(v, 1, hook);
  // The old pointer is released only after the new one is in place, so the instance never points
  // at freed memory.
  if (old) hook(old, 0);
  return true;
}

std::string_view stringArgument(HSQUIRRELVM v, SQInteger idx) {
  const SQChar* s = "";
  sq_getstring(v, idx, &s);
  return std::string_view(s, static_cast<size_t>(sq_getsize(v, idx)));
}

SQInteger integerArgument(HSQUIRRELVM v, SQInteger idx) {
  SQInteger i = 0;
  sq_getinteger(v, idx, &i);
  return i;
}

SQFloat floatArgument(HSQUIRRELVM v, SQInteger idx) {
  SQFloat f = 0;
  sq_getfloat(v, idx, &f);
  return f;
}

}  // namespace sqstd
