// Global functions of the base library.
#include "baselib.h"

#include <cstring>

#include "compiler.h"

namespace sq {

namespace {

// Converts the argument with toString, which may run script code. Output goes through the host
// print function only when one is set, and nothing is returned.
SQInteger basePrint(VM* vm) {
  Value s = vm->toString(nativeArgs(vm)[1]);
  if (vm->ss()->printFn) vm->ss()->printFn(vm, "%s", s.str()->c_str());
  return 0;
}

SQInteger baseAssert(VM* vm) {
  if (isFalse(nativeArgs(vm)[1])) return sq_throwerror(vm, "assertion failed");
  return 0;
}

SQInteger baseType(VM* vm) { return returnValue(vm, vm->ss()->str(typeName(nativeArgs(vm)[1].type))); }

SQInteger baseArray(VM* vm) {
  Value* a = nativeArgs(vm);
  SQInteger n = a[1].toInt();
  // Negative and over-limit sizes are rejected before chargeItems and the allocation.
  if (n < 0) return sq_throwerror(vm, "negative array size");
  if (n > VM::kMaxArraySize) return sq_throwerror(vm, "array size too big");
  vm->chargeItems(size_t(n));
  Array* arr = new Array(vm->ss(), n);
  Value av(OT_ARRAY, arr);
  // A fill value is copied into every item, so array(3, 0) yields [0, 0, 0]; without one the items
  // stay null.
  if (nativeArgCount(vm) > 2) {
    for (Value& v : arr->items) v = a[2];
  }
  return returnValue(vm, std::move(av));
}

SQInteger baseCompileString(VM* vm) {
  Value* a = nativeArgs(vm);
  const char* name = nativeArgCount(vm) > 2 ? a[2].str()->c_str() : "unnamedbuffer";
  String* src = a[1].str();
  vm->chargeItems(size_t(src->length));
  // On success sq_compilebuffer has pushed the new closure, which the 1 returns; a compile error
  // is left in lastError, and no handler is called.
  if (SQ_FAILED(sq_compilebuffer(vm, src->c_str(), src->length, name, SQFalse))) return SQ_ERROR;
  return 1;
}

SQInteger baseNewThread(VM* vm) {
  Value* a = nativeArgs(vm);
  if (a[1].type != OT_CLOSURE) return sq_throwerror(vm, "newthread needs a script function");
  Value f = a[1];
  // sq_newthread pushes the thread on this VM's stack, and that is the value returned; the
  // function is placed on the new thread's own stack.
  VM* t = sq_newthread(vm, 1024);
  t->push(f);
  return 1;
}

SQInteger baseSuspend(VM* vm) {
  Value* a = nativeArgs(vm);
  // The value handed out is the argument when one is given, and otherwise the call's this.
  vm->push(nativeArgCount(vm) > 1 ? Value(a[1]) : Value(a[0]));
  return SQ_SUSPEND_FLAG;
}

SQInteger baseGetRootTable(VM* vm) { return returnValue(vm, vm->root); }

SQInteger baseSetRootTable(VM* vm) {
  vm->root = nativeArgs(vm)[1];
  return 0;
}

SQInteger baseGetConstTable(VM* vm) { return returnValue(vm, vm->ss()->constTable); }

SQInteger baseSetConstTable(VM* vm) {
  vm->ss()->constTable = nativeArgs(vm)[1];
  return 0;
}

SQInteger baseSetErrorHandler(VM* vm) {
  const Value& f = nativeArgs(vm)[1];
  if (f.type == OT_CLOSURE || f.type == OT_NATIVECLOSURE || f.type == OT_NULL) vm->errorHandler = f;
  return 0;
}

SQInteger baseGetStackInfos(VM* vm) {
  SQInteger level = nativeArgs(vm)[1].toInt();
  return returnValue(vm, stackInfos(vm, level));
}

SQInteger baseCollectGarbage(VM* vm) { return returnValue(vm, Value(sq_collectgarbage(vm))); }

SQInteger baseDummy(VM*) { return 0; }

// Each entry gives the parameter count and the type mask that makeNative stores on the closure;
// the null-name entry ends the list for registerNatives.
const NativeReg kBaseFunctions[] = {
    {"print", basePrint, 2, nullptr},
    {"assert", baseAssert, 2, nullptr},
    {"type", baseType, 2, nullptr},
    {"array", baseArray, -2, ".n"},
    {"compilestring", baseCompileString, -2, ".ss"},
    {"newthread", baseNewThread, 2, ".c"},
    {"suspend", baseSuspend, -1, nullptr},
    {"getroottable", baseGetRootTable, 1, nullptr},
    {"setroottable", baseSetRootTable, 2, ".t|o"},
    {"getconsttable", baseGetConstTable, 1, nullptr},
    {"setconsttable", baseSetConstTable, 2, ".t"},
    {"seterrorhandler", baseSetErrorHandler, 2, nullptr},
    {"getstackinfos", baseGetStackInfos, 2, ".n"},
    {"collectgarbage", baseCollectGarbage, 1, "t"},
    {"dummy", baseDummy, 0, nullptr},
    {nullptr, nullptr, 0, nullptr}};

}  // namespace

SQInteger returnValue(VM* vm, Value v) {
  vm->push(std::move(v));
  return 1;
}

namespace {
SQInteger maskOfLetter(char c) {
  switch (c) {
    case 'o': return _RT_NULL;
    case 'i': return _RT_INTEGER;
    case 'f': return _RT_FLOAT;
    case 'n': return _RT_INTEGER | _RT_FLOAT;
    case 's': return _RT_STRING;
    case 't': return _RT_TABLE;
    case 'a': return _RT_ARRAY;
    case 'u': return _RT_USERDATA;
    case 'c': return _RT_CLOSURE | _RT_NATIVECLOSURE;
    case 'b': return _RT_BOOL;
    case 'g': return _RT_GENERATOR;
    case 'p': return _RT_USERPOINTER;
    case 'v': return _RT_THREAD;
    case 'x': return _RT_INSTANCE;
    case 'y': return _RT_CLASS;
    case 'r': return _RT_WEAKREF;
    // '.' accepts any type with all bits set; 0 marks an unknown letter.
    case '.': return -1;
    default: return 0;
  }
}
}  // namespace

// Builds one mask per parameter and joins letters with '|', so ".s|o" yields [-1, string|null]. A
// '|' at the start or end, or an unknown letter, fails, and spaces are skipped.
bool parseTypeMask(const char* mask, std::vector<SQInteger>& out) {
  SQInteger current = 0;
  bool inEntry = false, expectMore = false;
  for (const char* p = mask; *p; p++) {
    if (*p == ' ') continue;
    if (*p == '|') {
      if (!inEntry) return false;
      expectMore = true;
      continue;
    }
    SQInteger bit = maskOfLetter(*p);
    if (bit == 0) return false;
    if (inEntry && expectMore) {
      // Joining anything with '.' keeps the entry as any type.
      current = (current == -1 || bit == -1) ? -1 : current | bit;
    } else {
      // A letter not preceded by '|' starts the next parameter, so the finished one is stored
      // first.
      if (inEntry) out.push_back(current);
      current = bit;
      inEntry = true;
    }
    expectMore = false;
  }
  if (expectMore) return false;
  if (inEntry) out.push_back(current);
  return true;
}

Value makeNative(VM* vm, const NativeReg& reg) {
  NativeClosure* nc = new NativeClosure(vm->ss(), reg.fn);
  Value v(OT_NATIVECLOSURE, nc);
  nc->name = vm->ss()->str(reg.name);
  std::vector<SQInteger> masks;
  if (reg.typemask) parseTypeMask(reg.typemask, masks);
  nc->typecheck = masks;
  nc->nparamscheck = reg.nparamscheck;
  return v;
}

void registerNatives(VM* vm, Table* into, const NativeReg* regs) {
  for (const NativeReg* r = regs; r->name; r++) into->newSlot(vm->ss()->str(r->name), makeNative(vm, *r));
}

void registerBaseLib(VM* vm, const Value& root) {
  // The root must be a table; sq_newthread checks this before it calls.
  Table* t = root.table();
  registerNatives(vm, t, kBaseFunctions);
  SharedState* ss = vm->ss();
  t->newSlot(ss->str("_version_"), ss->str("Squirrel 2.2.4 stable"));
  t->newSlot(ss->str("_charsize_"), Value(SQInteger(1)));
  t->newSlot(ss->str("_intsize_"), Value(SQInteger(4)));
  t->newSlot(ss->str("_floatsize_"), Value(SQInteger(4)));
}

}  // namespace sq
