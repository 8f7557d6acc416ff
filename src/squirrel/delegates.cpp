// Default delegates: the methods every value of a type answers to.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "baselib.h"

namespace sq {

namespace {

// args(vm)[0] is the value the delegate method was invoked on, later entries are the call's
// arguments, and argc counts all of them.
Value* args(VM* vm) { return nativeArgs(vm); }
SQInteger argc(VM* vm) { return nativeArgCount(vm); }
SharedState* ss(VM* vm) { return vm->ss(); }

// ---- shared by several types ----

SQInteger anyWeakRef(VM* vm) { return returnValue(vm, weakRefOf(args(vm)[0])); }
SQInteger anyToString(VM* vm) { return returnValue(vm, vm->toString(args(vm)[0])); }

// ---- numbers ----

SQInteger numToInteger(VM* vm) {
  const Value& v = args(vm)[0];
  // Bools read their raw integer payload directly; every other number goes through toInt.
  return returnValue(vm, Value(v.type == OT_BOOL ? v.i() : v.toInt()));
}
SQInteger numToFloat(VM* vm) {
  const Value& v = args(vm)[0];
  return returnValue(vm, Value(v.type == OT_BOOL ? SQFloat(v.i()) : v.toFloat()));
}
SQInteger numToChar(VM* vm) {
  const Value& v = args(vm)[0];
  // Only the low 8 bits survive the conversion to char, so 321 gives the same one-character string
  // as 65.
  char c = char(v.type == OT_BOOL ? v.i() : v.toInt());
  return returnValue(vm, ss(vm)->str(std::string_view(&c, 1)));
}

// ---- strings ----

SQInteger strLen(VM* vm) { return returnValue(vm, Value(args(vm)[0].str()->length)); }

// A '.' anywhere picks the strtod path; otherwise strtol parses base 10. Leading whitespace is
// skipped and trailing text ignored, so "12abc" gives 12 and "1e3" (no dot) gives 1. Only input
// where nothing parses fails.
bool parseNumber(const String* s, bool wantFloat, Value& out) {
  const char* text = s->c_str();
  char* end = nullptr;
  if (std::strchr(text, '.')) {
    double d = std::strtod(text, &end);
    if (end == text) return false;
    out = wantFloat ? Value(SQFloat(d)) : Value(floatToInt(SQFloat(d)));
    return true;
  }
  long l = std::strtol(text, &end, 10);
  if (end == text) return false;
  out = wantFloat ? Value(SQFloat(l)) : Value(SQInteger(uint32_t(l)));
  return true;
}
SQInteger strToInteger(VM* vm) {
  Value out;
  if (!parseNumber(args(vm)[0].str(), false, out)) return sq_throwerror(vm, "cannot convert the string");
  return returnValue(vm, std::move(out));
}
SQInteger strToFloat(VM* vm) {
  Value out;
  if (!parseNumber(args(vm)[0].str(), true, out)) return sq_throwerror(vm, "cannot convert the string");
  return returnValue(vm, std::move(out));
}

// Resolves slice bounds; false with the error set when they are invalid.
bool sliceBounds(VM* vm, SQInteger len, SQInteger& start, SQInteger& end) {
  Value* a = args(vm);
  start = argc(vm) > 1 && a[1].isNumber() ? a[1].toInt() : 0;
  end = argc(vm) > 2 ? (a[2].isNumber() ? a[2].toInt() : 0) : len;
  if (start < 0) start += len;
  if (end < 0) end += len;
  if (end < start) {
    sq_throwerror(vm, "wrong indexes");
    return false;
  }
  if (end > len || start < 0) {
    sq_throwerror(vm, "slice out of range");
    return false;
  }
  return true;
}
SQInteger strSlice(VM* vm) {
  String* s = args(vm)[0].str();
  SQInteger start, end;
  if (!sliceBounds(vm, s->length, start, end)) return SQ_ERROR;
  // The copy's size is charged to the VM before the new string is created.
  vm->chargeItems(size_t(end - start));
  return returnValue(vm, ss(vm)->str(std::string_view(s->data + start, size_t(end - start))));
}
SQInteger strFind(VM* vm) {
  Value* a = args(vm);
  String* s = a[0].str();
  // A start outside [0, length) and a failed match both return 0 with no value pushed. A found
  // offset counts from the string's beginning, not from start, so "abcabc".find("c", 3) gives 5.
  // strstr stops at the first NUL byte in either string.
  SQInteger start = argc(vm) > 2 ? a[2].toInt() : 0;
  if (start < 0 || start >= s->length) return 0;
  const char* found = std::strstr(s->c_str() + start, a[1].str()->c_str());
  if (!found) return 0;
  return returnValue(vm, Value(SQInteger(found - s->c_str())));
}
SQInteger strCase(VM* vm, int (*conv)(int)) {
  String* s = args(vm)[0].str();
  vm->chargeItems(size_t(s->length));
  std::string out(s->view());
  // Each char goes through unsigned char first, because passing a negative char to tolower/toupper
  // is undefined.
  for (char& c : out) c = char(conv(static_cast<unsigned char>(c)));
  return returnValue(vm, ss(vm)->str(out));
}
SQInteger strToLower(VM* vm) { return strCase(vm, ::tolower); }
SQInteger strToUpper(VM* vm) { return strCase(vm, ::toupper); }

// ---- tables ----

SQInteger tableLen(VM* vm) { return returnValue(vm, Value(args(vm)[0].table()->count())); }
SQInteger tableRawGet(VM* vm) {
  Value out;
  // A missing key is an error here, not a null result.
  if (!vm->rawGet(args(vm)[0], args(vm)[1], out)) return sq_throwerror(vm, "the index doesn't exist");
  return returnValue(vm, std::move(out));
}
SQInteger tableRawSet(VM* vm) {
  Value* a = args(vm);
  // Null keys are refused. newSlot creates the key or overwrites an existing one.
  if (a[1].isNull()) return sq_throwerror(vm, "null key");
  a[0].table()->newSlot(a[1], a[2]);
  return 0;
}
SQInteger tableRawDelete(VM* vm) {
  Value* a = args(vm);
  Value old;
  // Returns the removed value; an absent key returns 0 with no value and changes nothing.
  if (!a[0].table()->get(a[1], old)) return 0;
  a[0].table()->remove(a[1]);
  return returnValue(vm, std::move(old));
}
SQInteger tableRawIn(VM* vm) { return returnValue(vm, Value(args(vm)[0].table()->find(args(vm)[1]) != nullptr)); }
SQInteger tableClear(VM* vm) {
  args(vm)[0].table()->clear();
  return 0;
}

// ---- arrays ----

Array* thisArray(VM* vm) { return args(vm)[0].array(); }
SQInteger arrayLen(VM* vm) { return returnValue(vm, Value(thisArray(vm)->size())); }
SQInteger arrayAppend(VM* vm) {
  // Append and push share this function, so both stop at kMaxArraySize.
  if (thisArray(vm)->size() >= VM::kMaxArraySize) return sq_throwerror(vm, "array size too big");
  thisArray(vm)->items.push_back(args(vm)[1]);
  return 0;
}
SQInteger arrayExtend(VM* vm) {
  Array* a = thisArray(vm);
  // The source items are copied before anything is appended, so a.extend(a) never iterates a
  // vector it is growing. The size limit is checked before anything is charged or appended.
  std::vector<Value> copy = args(vm)[1].array()->items;
  if (a->items.size() + copy.size() > size_t(VM::kMaxArraySize)) return sq_throwerror(vm, "array size too big");
  vm->chargeItems(copy.size());
  for (Value& v : copy) a->items.push_back(std::move(v));
  return 0;
}
SQInteger arrayPop(VM* vm) {
  Array* a = thisArray(vm);
  if (a->items.empty()) return sq_throwerror(vm, "empty array");
  Value v = std::move(a->items.back());
  a->items.pop_back();
  return returnValue(vm, std::move(v));
}
SQInteger arrayTop(VM* vm) {
  Array* a = thisArray(vm);
  if (a->items.empty()) return sq_throwerror(vm, "top() on a empty array");
  return returnValue(vm, a->items.back());
}
SQInteger arrayInsert(VM* vm) {
  Array* a = thisArray(vm);
  SQInteger i = args(vm)[1].toInt();
  // Insert accepts i == size (placing the item at the end), while remove requires an existing
  // index.
  if (i < 0 || i > a->size()) return sq_throwerror(vm, "index out of range");
  a->items.insert(a->items.begin() + i, args(vm)[2]);
  return 0;
}
SQInteger arrayRemove(VM* vm) {
  Array* a = thisArray(vm);
  SQInteger i = args(vm)[1].toInt();
  if (!a->validIndex(i)) return sq_throwerror(vm, "idx out of range");
  Value v = std::move(a->items[size_t(i)]);
  a->items.erase(a->items.begin() + i);
  return returnValue(vm, std::move(v));
}
SQInteger arrayResize(VM* vm) {
  Array* a = thisArray(vm);
  SQInteger n = args(vm)[1].toInt();
  if (n < 0) return sq_throwerror(vm, "negative array size");
  if (n > VM::kMaxArraySize) return sq_throwerror(vm, "array size too big");
  vm->chargeItems(size_t(n));
  // Shrinking drops the tail; when growing, only the new slots take the fill value, which is null
  // if none is given.
  Value fill = argc(vm) > 2 ? args(vm)[2] : Value();
  a->items.resize(size_t(n), fill);
  return 0;
}
SQInteger arrayReverse(VM* vm) {
  std::vector<Value>& items = thisArray(vm)->items;
  std::reverse(items.begin(), items.end());
  return 0;
}
SQInteger arraySlice(VM* vm) {
  Array* a = thisArray(vm);
  SQInteger start, end;
  if (!sliceBounds(vm, a->size(), start, end)) return SQ_ERROR;
  vm->chargeItems(size_t(end - start));
  Array* r = new Array(ss(vm), 0);
  Value rv(OT_ARRAY, r);
  r->items.assign(a->items.begin() + start, a->items.begin() + end);
  return returnValue(vm, std::move(rv));
}
SQInteger arrayClear(VM* vm) {
  thisArray(vm)->items.clear();
  return 0;
}

// Quicksort that recurses into the smaller partition and loops over the larger one, which keeps
// recursion depth logarithmic in the array size.
class Sorter {
 public:
  Sorter(VM* vm, Array* a, const Value& cmp) : vm_(vm), items_(a->items), cmp_(cmp) {}
  void sort(SQInteger l, SQInteger r) {
    while (l < r) {
      SQInteger j = partition(l, r);
      if (j - l < r - j) {
        sort(l, j - 1);
        l = j + 1;
      } else {
        sort(j + 1, r);
        r = j - 1;
      }
    }
  }

 private:
  // The comparator is script code and may resize the array, so every access
  // is checked.
  SQInteger partition(SQInteger l, SQInteger r) {
    // The pivot is copied, so a comparator that changes the array cannot change it. i moves right
    // past items <= pivot and j moves left past items > pivot; out-of-place pairs are swapped,
    // then the pivot goes to j. Trace [3,1,2]: i runs to 3 (past r), j stops at 2, the loop
    // breaks, swap(0,2) gives [2,1,3], and 2 is returned.
    Value pivot = at(l);
    SQInteger i = l, j = r + 1;
    for (;;) {
      while (++i <= r && compare(at(i), pivot) <= 0) {}
      do {
        // j can only drop below 0 if the comparator ranked even the pivot above itself, so this
        // catches inconsistent comparators.
        if (--j < 0) vm_->raise("Invalid qsort, probably compare function defect");
      } while (compare(at(j), pivot) > 0);
      if (i >= j) break;
      swap(i, j);
    }
    swap(l, j);
    return j;
  }
  void checkIndex(SQInteger i) {
    if (i < 0 || size_t(i) >= items_.size()) vm_->raise("array modified during sort");
  }
  Value at(SQInteger i) {
    checkIndex(i);
    return items_[size_t(i)];
  }
  void swap(SQInteger a, SQInteger b) {
    checkIndex(a);
    checkIndex(b);
    std::swap(items_[size_t(a)], items_[size_t(b)]);
  }
  // With no comparator, the VM's own ordering is used. A script comparator is called with the root
  // table as this and (a, b), and a non-number result counts as equal. If the call fails and a
  // string error was recorded, that error is rethrown; otherwise a generic error is raised.
  SQInteger compare(const Value& a, const Value& b) {
    if (cmp_.isNull()) return vm_->compare(a, b);
    Value pair[2] = {a, b}, r;
    if (!vm_->callValueWithThis(cmp_, vm_->root, pair, 2, r)) {
      if (vm_->lastError.type == OT_STRING) throw VMError{};
      vm_->raise("compare func failed");
    }
    return r.isNumber() ? r.toInt() : 0;
  }
  VM* vm_;
  std::vector<Value>& items_;
  Value cmp_;
};

SQInteger arraySort(VM* vm) {
  Value arr = args(vm)[0];
  Value cmp = argc(vm) > 1 ? args(vm)[1] : Value();
  Array* a = arr.array();
  // Arrays of 0 or 1 items skip sorting, so no comparator call is made.
  if (a->size() > 1) Sorter(vm, a, cmp).sort(0, a->size() - 1);
  return 0;
}

// ---- functions ----

SQInteger callWith(VM* vm, const Value& f, const Value* callArgs, SQInteger n, bool raiseError) {
  // The first entry of callArgs is the this value and the rest are arguments; an empty list calls
  // with null this. raiseError is false for pcall and pacall.
  Value result;
  Value self = n > 0 ? callArgs[0] : Value();
  if (!vm->callValueWithThis(f, self, callArgs + 1, n > 0 ? n - 1 : 0, result, raiseError)) return SQ_ERROR;
  return returnValue(vm, std::move(result));
}
SQInteger closureCall(VM* vm) {
  // The arguments are copied off the VM stack first. a[0] is the function, so f.call(obj, x) calls
  // f with this = obj and argument x.
  std::vector<Value> a(args(vm), args(vm) + argc(vm));
  return callWith(vm, a[0], a.data() + 1, SQInteger(a.size()) - 1, true);
}
SQInteger closurePCall(VM* vm) {
  std::vector<Value> a(args(vm), args(vm) + argc(vm));
  return callWith(vm, a[0], a.data() + 1, SQInteger(a.size()) - 1, false);
}
SQInteger closureACall(VM* vm) {
  Value f = args(vm)[0];
  // acall takes this and the arguments together from one array, with this first.
  std::vector<Value> a = args(vm)[1].array()->items;
  return callWith(vm, f, a.data(), SQInteger(a.size()), true);
}
SQInteger closurePACall(VM* vm) {
  Value f = args(vm)[0];
  std::vector<Value> a = args(vm)[1].array()->items;
  return callWith(vm, f, a.data(), SQInteger(a.size()), false);
}
// The original function is left unchanged. The copy shares its prototype or native function and
// copies its outers, defaults and, for natives, its checks and name; the new environment is stored
// as a weak reference made by weakRefOf.
SQInteger closureBindEnv(VM* vm) {
  Value f = args(vm)[0];
  Value env = weakRefOf(args(vm)[1]);
  if (f.type == OT_CLOSURE) {
    Closure* src = f.closure();
    Closure* c = new Closure(ss(vm), src->fp());
    Value cv(OT_CLOSURE, c);
    c->outers = src->outers;
    c->defaults = src->defaults;
    c->env = env;
    return returnValue(vm, std::move(cv));
  }
  NativeClosure* src = f.native();
  NativeClosure* c = new NativeClosure(ss(vm), src->fn);
  Value cv(OT_NATIVECLOSURE, c);
  c->outers = src->outers;
  c->nparamscheck = src->nparamscheck;
  c->typecheck = src->typecheck;
  c->name = src->name;
  c->env = env;
  return returnValue(vm, std::move(cv));
}
SQInteger closureGetInfos(VM* vm) { return returnValue(vm, infosOf(vm, args(vm)[0])); }

// ---- generators and threads ----

SQInteger generatorGetStatus(VM* vm) {
  // Indexed by the generator's state value, so this order must match that state numbering.
  static const char* const names[] = {"suspended", "running", "dead"};
  return returnValue(vm, ss(vm)->str(names[args(vm)[0].generator()->state]));
}

// A thread that finished (rather than suspended) goes back to holding only
// its function, releasing whatever its run left on its stack.
SQInteger finishThreadRun(VM* vm, VM* t, const Value& f, bool ok, Value result) {
  // A suspended thread keeps its stack so a later wakeup can resume it. On failure, the thread's
  // error is copied to the calling VM.
  if (t->vmState != SQ_VMSTATE_SUSPENDED) {
    for (SQInteger i = 1; i < t->top; i++) t->stack[i].setNull();
    t->stack[0] = f;
    t->top = 1;
  }
  if (!ok) {
    vm->lastError = t->lastError;
    return SQ_ERROR;
  }
  return returnValue(vm, std::move(result));
}
SQInteger threadCall(VM* vm) {
  if (args(vm)[0].type != OT_THREAD) return sq_throwerror(vm, "wrong parameter");
  Value tv = args(vm)[0];
  VM* t = tv.thread();
  // Only an idle thread that has its function in slot 0 can be called. The root table is pushed as
  // this, followed by the caller's arguments 1..n-1, giving n values for the call on slot 0.
  if (t->vmState != SQ_VMSTATE_IDLE || t->top < 1) return sq_throwerror(vm, "wrong parameter");
  Value f = t->stack[0];
  SQInteger n = argc(vm);
  t->push(t->root);
  for (SQInteger i = 1; i < n; i++) t->push(args(vm)[i]);
  Value result;
  bool ok = t->call(0, n, false, result);
  return finishThreadRun(vm, t, f, ok, std::move(result));
}
SQInteger threadWakeup(VM* vm) {
  if (args(vm)[0].type != OT_THREAD) return sq_throwerror(vm, "wrong parameter");
  Value tv = args(vm)[0];
  VM* t = tv.thread();
  // Only a suspended thread can be woken. The optional argument is passed to wakeup, or null when
  // absent.
  if (t->vmState == SQ_VMSTATE_IDLE) return sq_throwerror(vm, "cannot wakeup a idle thread");
  if (t->vmState == SQ_VMSTATE_RUNNING) return sq_throwerror(vm, "cannot wakeup a running thread");
  Value v = argc(vm) > 1 ? args(vm)[1] : Value();
  Value f = t->stack[0];
  Value result;
  bool ok = t->wakeup(v, true, result);
  return finishThreadRun(vm, t, f, ok, std::move(result));
}
SQInteger threadGetStatus(VM* vm) {
  // Indexed by vmState, in the order idle, running, suspended.
  static const char* const names[] = {"idle", "running", "suspended"};
  return returnValue(vm, ss(vm)->str(names[args(vm)[0].thread()->vmState]));
}

// ---- classes and instances ----

SQInteger classGetAttributes(VM* vm) {
  Class* c = args(vm)[0].cls();
  const Value& key = args(vm)[1];
  // A null key selects the class's own attributes; any other key selects that member's attributes,
  // and an unknown member is an error.
  if (key.isNull()) return returnValue(vm, c->attrs);
  Value* a = c->memberAttrs(key);
  if (!a) return sq_throwerror(vm, "wrong index");
  return returnValue(vm, *a);
}
SQInteger classSetAttributes(VM* vm) {
  Class* c = args(vm)[0].cls();
  const Value& key = args(vm)[1];
  // The same key rule as getattributes applies, and the previous attribute value is returned.
  Value* slot = key.isNull() ? &c->attrs : c->memberAttrs(key);
  if (!slot) return sq_throwerror(vm, "wrong index");
  Value old = *slot;
  *slot = args(vm)[2];
  return returnValue(vm, std::move(old));
}
SQInteger classRawIn(VM* vm) { return returnValue(vm, Value(vm->rawIn(args(vm)[0], args(vm)[1]))); }
SQInteger classInstance(VM* vm) {
  return returnValue(vm, Value(OT_INSTANCE, vm->createInstance(args(vm)[0].cls())));
}
SQInteger instanceGetClass(VM* vm) {
  Class* c = args(vm)[0].instance()->cls;
  return returnValue(vm, c ? Value(OT_CLASS, c) : Value());
}
SQInteger weakRefRef(VM* vm) { return returnValue(vm, deref(args(vm)[0])); }

// Each entry holds a method name, its function, a parameter count that includes the receiver
// (negative means at least that many) and a type mask. An all-null entry ends each table.
const NativeReg kNumberDelegate[] = {
    {"tointeger", numToInteger, 1, "n|b"}, {"tofloat", numToFloat, 1, "n|b"},
    {"tostring", anyToString, 1, "."}, {"tochar", numToChar, 1, "n|b"},
    {"weakref", anyWeakRef, 1, nullptr}, {nullptr, nullptr, 0, nullptr}};
const NativeReg kStringDelegate[] = {
    {"len", strLen, 1, "s"}, {"tointeger", strToInteger, 1, "s"}, {"tofloat", strToFloat, 1, "s"},
    {"tostring", anyToString, 1, "."}, {"slice", strSlice, -1, " s n  n"},
    {"find", strFind, -2, "s s n "}, {"tolower", strToLower, 1, "s"}, {"toupper", strToUpper, 1, "s"},
    {"weakref", anyWeakRef, 1, nullptr}, {nullptr, nullptr, 0, nullptr}};
const NativeReg kTableDelegate[] = {
    {"len", tableLen, 1, "t"}, {"rawget", tableRawGet, 2, "t"}, {"rawset", tableRawSet, 3, "t"},
    {"rawdelete", tableRawDelete, 2, "t"}, {"rawin", tableRawIn, 2, "t"},
    {"weakref", anyWeakRef, 1, nullptr}, {"tostring", anyToString, 1, "."},
    {"clear", tableClear, 1, "."}, {nullptr, nullptr, 0, nullptr}};
const NativeReg kArrayDelegate[] = {
    {"len", arrayLen, 1, "a"}, {"append", arrayAppend, 2, "a"}, {"push", arrayAppend, 2, "a"},
    {"extend", arrayExtend, 2, "aa"}, {"pop", arrayPop, 1, "a"}, {"top", arrayTop, 1, "a"},
    {"insert", arrayInsert, 3, "an"}, {"remove", arrayRemove, 2, "an"},
    {"resize", arrayResize, -2, "an"}, {"reverse", arrayReverse, 1, "a"},
    {"sort", arraySort, -1, "ac"}, {"slice", arraySlice, -1, " a n  n"},
    {"weakref", anyWeakRef, 1, nullptr}, {"tostring", anyToString, 1, "."},
    {"clear", arrayClear, 1, "."}, {nullptr, nullptr, 0, nullptr}};
const NativeReg kClosureDelegate[] = {
    {"call", closureCall, -1, "c"}, {"pcall", closurePCall, -1, "c"},
    {"acall", closureACall, 2, "ca"}, {"pacall", closurePACall, 2, "ca"},
    {"weakref", anyWeakRef, 1, nullptr}, {"tostring", anyToString, 1, "."},
    {"bindenv", closureBindEnv, 2, "c x|y|t"}, {"getinfos", closureGetInfos, 1, "c"},
    {nullptr, nullptr, 0, nullptr}};
const NativeReg kGeneratorDelegate[] = {
    {"getstatus", generatorGetStatus, 1, "g"}, {"weakref", anyWeakRef, 1, nullptr},
    {"tostring", anyToString, 1, "."}, {nullptr, nullptr, 0, nullptr}};
const NativeReg kThreadDelegate[] = {
    {"call", threadCall, -1, "v"}, {"wakeup", threadWakeup, -1, "v"},
    {"getstatus", threadGetStatus, 1, "v"}, {"weakref", anyWeakRef, 1, nullptr},
    {"tostring", anyToString, 1, "."}, {nullptr, nullptr, 0, nullptr}};
const NativeReg kClassDelegate[] = {
    {"getattributes", classGetAttributes, 2, "y."}, {"setattributes", classSetAttributes, 3, "y.."},
    {"rawin", classRawIn, 2, "y"}, {"weakref", anyWeakRef, 1, nullptr},
    {"tostring", anyToString, 1, "."}, {"instance", classInstance, 1, "y"},
    {nullptr, nullptr, 0, nullptr}};
const NativeReg kInstanceDelegate[] = {
    {"getclass", instanceGetClass, 1, "x"}, {"rawin", classRawIn, 2, "x"},
    {"weakref", anyWeakRef, 1, nullptr}, {"tostring", anyToString, 1, "."},
    {nullptr, nullptr, 0, nullptr}};
const NativeReg kWeakRefDelegate[] = {
    {"ref", weakRefRef, 1, "r"}, {"weakref", anyWeakRef, 1, nullptr},
    {"tostring", anyToString, 1, "."}, {nullptr, nullptr, 0, nullptr}};

}  // namespace

// Values that are not reference counted, and existing weak references, come back unchanged.
// Otherwise one WeakRef per object is created on first request and shared by every later call.
Value weakRefOf(const Value& v) {
  if (!isRefCounted(v.type)) return v;
  if (v.type == OT_WEAKREF) return v;
  RefCounted* r = v.ref();
  if (!r->weak) {
    r->weak = new WeakRef();
    r->weak->target = v.raw();
  }
  return Value(OT_WEAKREF, r->weak);
}

// Builds one method table per default-delegate kind and stores it in the shared state, replacing
// any table already stored for that kind.
void createDefaultDelegates(VM* vm) {
  struct Entry {
    DefaultDelegate which;
    const NativeReg* regs;
  };
  const Entry entries[] = {{DD_NUMBER, kNumberDelegate},     {DD_STRING, kStringDelegate},
                           {DD_TABLE, kTableDelegate},       {DD_ARRAY, kArrayDelegate},
                           {DD_CLOSURE, kClosureDelegate},   {DD_GENERATOR, kGeneratorDelegate},
                           {DD_THREAD, kThreadDelegate},     {DD_CLASS, kClassDelegate},
                           {DD_INSTANCE, kInstanceDelegate}, {DD_WEAKREF, kWeakRefDelegate}};
  for (const Entry& e : entries) {
    Table* t = new Table(vm->ss(), 0);
    vm->ss()->delegates[e.which] = Value(OT_TABLE, t);
    registerNatives(vm, t, e.regs);
  }
}

}  // namespace sq
