// The embedding API. Every entry point converts VM errors into SQ_ERROR with
// the last error set; nothing throws across this boundary.
#include <cstring>

#include "baselib.h"
#include "compiler.h"
#include "vm.h"

using namespace sq;

namespace {

// Stores msg as an interned string in lastError and reports SQ_ERROR; callers return its result
// directly.
SQRESULT fail(HSQUIRRELVM v, const char* msg) {
  v->lastError = v->ss()->str(msg);
  return SQ_ERROR;
}

SQRESULT typeError(HSQUIRRELVM v, const Value& actual, const char* expected) {
  char buf[160];
  // The type description is cut to 50 characters so the message fits the 160-byte buffer.
  std::snprintf(buf, sizeof buf, "wrong argument type, expected '%s' got '%.50s'", expected,
                v->describe(actual).c_str());
  return fail(v, buf);
}

// Runs f and turns a VMError into SQ_ERROR. The catch sets nothing, so the error value must
// already be in lastError when the error is thrown.
template <typename F>
SQRESULT guarded(F&& f) {
  try {
    return f();
  } catch (const VMError&) {
    return SQ_ERROR;
  }
}

// Counts the values in the current frame, from windowBase up to top; the setters need at least the
// object, key and value.
bool enoughParams(HSQUIRRELVM v, SQInteger n) { return v->top - v->windowBase() >= n; }

}  // namespace

// Stacks are reserved at their maximum size up front, so no initial size is needed.
HSQUIRRELVM sq_open(SQInteger /*initialstacksize*/) {
  SharedState* ss = new SharedState();
  VM* vm = new VM(ss);
  // The main VM holds one extra reference, which sq_close drops after releaseAll.
  vm->refs++;
  ss->mainVm = vm;
  // The root table is created before the default delegates and the base library, which
  // registerBaseLib writes into it.
  vm->root = Value(OT_TABLE, new Table(ss, 0));
  createDefaultDelegates(vm);
  registerBaseLib(vm, vm->root);
  return vm;
}

HSQUIRRELVM sq_newthread(HSQUIRRELVM friendvm, SQInteger /*initialstacksize*/) {
  // The thread shares the friend's state, root table and error handler. It is pushed on the
  // friend's stack, so the caller also holds it as a value.
  VM* t = new VM(friendvm->ss());
  t->root = friendvm->root;
  t->errorHandler = friendvm->errorHandler;
  // As in the reference, a new thread registers the base library into its root table again.
  if (t->root.type == OT_TABLE) registerBaseLib(t, t->root);
  friendvm->push(Value(OT_THREAD, t));
  return t;
}

// Any handle of the state closes the whole state: releaseAll runs, the main VM loses the reference
// sq_open gave it, and the shared state is deleted.
void sq_close(HSQUIRRELVM v) {
  SharedState* ss = v->ss();
  VM* main = ss->mainVm;
  ss->releaseAll();
  if (--main->refs == 0) releaseObject(main);
  delete ss;
}

void sq_setprintfunc(HSQUIRRELVM v, SQPRINTFUNCTION f) { v->ss()->printFn = f; }
SQPRINTFUNCTION sq_getprintfunc(HSQUIRRELVM v) { return v->ss()->printFn; }
void sq_setcompilererrorhandler(HSQUIRRELVM v, SQCOMPILERERROR f) { v->ss()->compilerErrorFn = f; }

void sq_seterrorhandler(HSQUIRRELVM v) {
  Value& h = v->top1();
  // Any other type leaves both the handler and the stack unchanged, and no error is reported.
  if (h.type == OT_CLOSURE || h.type == OT_NATIVECLOSURE || h.type == OT_NULL) {
    v->errorHandler = h;
    v->pop(1);
  }
}

SQInteger sq_getvmstate(HSQUIRRELVM v) { return v->vmState; }
void sq_setforeignptr(HSQUIRRELVM v, SQUserPointer p) { v->foreignPtr = p; }
SQUserPointer sq_getforeignptr(HSQUIRRELVM v) { return v->foreignPtr; }

SQInteger sq_gettop(HSQUIRRELVM v) { return v->top - v->windowBase(); }

void sq_settop(HSQUIRRELVM v, SQInteger newtop) {
  SQInteger cur = sq_gettop(v);
  // Growing pads with nulls: from 2 values, sq_settop(v, 4) pushes two nulls. Shrinking pops from
  // the top.
  if (newtop < cur) v->pop(cur - newtop);
  else
    while (cur++ < newtop) v->push(Value());
}

void sq_push(HSQUIRRELVM v, SQInteger idx) { v->push(Value(v->at(idx))); }
void sq_pop(HSQUIRRELVM v, SQInteger n) { v->pop(n); }
void sq_poptop(HSQUIRRELVM v) { v->pop(1); }

void sq_remove(HSQUIRRELVM v, SQInteger idx) {
  // Positive indices count from 1 at the frame base and negative ones from the top: with base 4,
  // idx 2 is slot 5 and idx -1 is top - 1. Later values shift down one place before the last slot
  // is popped.
  SQInteger abs = idx > 0 ? v->windowBase() + idx - 1 : v->top + idx;
  for (SQInteger i = abs; i < v->top - 1; i++) v->stack[i] = std::move(v->stack[i + 1]);
  v->pop(1);
}

SQObjectType sq_gettype(HSQUIRRELVM v, SQInteger idx) { return v->at(idx).type; }

void sq_pushnull(HSQUIRRELVM v) { v->push(Value()); }
void sq_pushinteger(HSQUIRRELVM v, SQInteger n) { v->push(Value(n)); }
void sq_pushfloat(HSQUIRRELVM v, SQFloat f) { v->push(Value(f)); }
void sq_pushbool(HSQUIRRELVM v, SQBool b) { v->push(Value(b != 0)); }

void sq_pushstring(HSQUIRRELVM v, const SQChar* s, SQInteger len) {
  // A null pointer pushes null rather than an empty string.
  if (!s) {
    v->push(Value());
    return;
  }
  // A negative length means the string is null-terminated.
  size_t n = len < 0 ? std::strlen(s) : size_t(len);
  v->push(v->ss()->str(std::string_view(s, n)));
}

void sq_pushuserpointer(HSQUIRRELVM v, SQUserPointer p) { v->push(Value::userPointer(p)); }
void sq_pushroottable(HSQUIRRELVM v) { v->push(v->root); }
void sq_pushregistrytable(HSQUIRRELVM v) { v->push(v->ss()->registry); }
void sq_pushconsttable(HSQUIRRELVM v) { v->push(v->ss()->constTable); }

SQRESULT sq_getstring(HSQUIRRELVM v, SQInteger idx, const SQChar** s) {
  Value& o = v->at(idx);
  if (o.type != OT_STRING) return typeError(v, o, "string");
  *s = o.str()->c_str();
  return SQ_OK;
}

SQInteger sq_getsize(HSQUIRRELVM v, SQInteger idx) {
  Value& o = v->at(idx);
  switch (o.type) {
    case OT_STRING: return o.str()->length;
    case OT_TABLE: return o.table()->count();
    case OT_ARRAY: return o.array()->size();
    case OT_USERDATA: return SQInteger(o.userData()->size);
    default: return fail(v, "vm error");
  }
}

SQRESULT sq_getinteger(HSQUIRRELVM v, SQInteger idx, SQInteger* i) {
  Value& o = v->at(idx);
  // Floats are accepted and converted by toInt; only non-numbers fail, and they do so without
  // setting lastError.
  if (!o.isNumber()) return SQ_ERROR;
  *i = o.toInt();
  return SQ_OK;
}

SQRESULT sq_getfloat(HSQUIRRELVM v, SQInteger idx, SQFloat* f) {
  Value& o = v->at(idx);
  if (!o.isNumber()) return SQ_ERROR;
  *f = o.toFloat();
  return SQ_OK;
}

SQRESULT sq_getbool(HSQUIRRELVM v, SQInteger idx, SQBool* b) {
  Value& o = v->at(idx);
  // Only real booleans pass; sq_tobool is the one that applies truthiness to other types.
  if (o.type != OT_BOOL) return SQ_ERROR;
  *b = o.i() ? SQTrue : SQFalse;
  return SQ_OK;
}

SQRESULT sq_getuserpointer(HSQUIRRELVM v, SQInteger idx, SQUserPointer* p) {
  Value& o = v->at(idx);
  if (o.type != OT_USERPOINTER) return typeError(v, o, "userdata");
  *p = o.u.pUserPointer;
  return SQ_OK;
}

SQRESULT sq_getthread(HSQUIRRELVM v, SQInteger idx, HSQUIRRELVM* thread) {
  Value& o = v->at(idx);
  if (o.type != OT_THREAD) return typeError(v, o, "thread");
  *thread = o.thread();
  return SQ_OK;
}

SQRESULT sq_tostring(HSQUIRRELVM v, SQInteger idx) {
  return guarded([&] {
    // Conversion may run script code and raise, hence the guard. On success the string is pushed
    // above the original, which stays in place.
    Value s = v->toString(Value(v->at(idx)));
    v->push(std::move(s));
    return SQ_OK;
  });
}

void sq_tobool(HSQUIRRELVM v, SQInteger idx, SQBool* b) { *b = isFalse(v->at(idx)) ? SQFalse : SQTrue; }

void sq_newtable(HSQUIRRELVM v) { v->push(Value(OT_TABLE, new Table(v->ss(), 0))); }

void sq_newarray(HSQUIRRELVM v, SQInteger size) {
  // A negative size gives an empty array.
  v->push(Value(OT_ARRAY, new Array(v->ss(), size < 0 ? 0 : size)));
}

SQRESULT sq_arrayappend(HSQUIRRELVM v, SQInteger idx) {
  Value& a = v->at(idx);
  if (a.type != OT_ARRAY) return typeError(v, a, "array");
  // The appended value is copied from the top before the pop, so the array keeps it.
  a.array()->items.push_back(v->top1());
  v->pop(1);
  return SQ_OK;
}

SQRESULT sq_newslot(HSQUIRRELVM v, SQInteger idx, SQBool bstatic) {
  if (!enoughParams(v, 3)) return fail(v, "not enough params in the stack");
  Value obj = v->at(idx);
  if (obj.type != OT_TABLE && obj.type != OT_CLASS) return SQ_OK;
  Value key = v->at(-2), val = v->at(-1);
  if (key.isNull()) return fail(v, "null is not a valid key");
  // Key and value are popped before the slot is made, so they are gone even when newSlot raises;
  // the object stays.
  v->pop(2);
  return guarded([&] {
    v->newSlot(obj, key, val, bstatic != 0);
    return SQ_OK;
  });
}

SQRESULT sq_set(HSQUIRRELVM v, SQInteger idx) {
  if (!enoughParams(v, 3)) return fail(v, "not enough params in the stack");
  Value obj = v->at(idx), key = v->at(-2), val = v->at(-1);
  return guarded([&] {
    // Key and value are popped only on success; after an index error they remain on the stack.
    if (!v->set(obj, key, val)) v->raiseIndexError(key);
    v->pop(2);
    return SQ_OK;
  });
}

SQRESULT sq_get(HSQUIRRELVM v, SQInteger idx) {
  // The key is popped before the lookup, so a missing index leaves the object with no key above
  // it.
  Value obj = v->at(idx), key = v->at(-1);
  v->pop(1);
  return guarded([&] {
    Value out;
    if (!v->get(obj, key, out)) return fail(v, "the index doesn't exist");
    v->push(std::move(out));
    return SQ_OK;
  });
}

SQRESULT sq_rawget(HSQUIRRELVM v, SQInteger idx) {
  Value obj = v->at(idx), key = v->at(-1);
  v->pop(1);
  if (obj.type != OT_TABLE && obj.type != OT_ARRAY && obj.type != OT_INSTANCE && obj.type != OT_CLASS) {
    return fail(v, "rawget works only on array/table/instance and class");
  }
  Value out;
  if (!v->rawGet(obj, key, out)) return fail(v, "the index doesn't exist");
  v->push(std::move(out));
  return SQ_OK;
}

SQRESULT sq_rawset(HSQUIRRELVM v, SQInteger idx) {
  if (!enoughParams(v, 3)) return fail(v, "not enough params in the stack");
  Value obj = v->at(idx), key = v->at(-2), val = v->at(-1);
  if (key.isNull()) return fail(v, "null key");
  // Tables and classes create the slot when it is missing. Instances and arrays only overwrite an
  // existing field or an in-range index from 0 to size - 1.
  switch (obj.type) {
    case OT_TABLE: obj.table()->newSlot(key, val); break;
    case OT_CLASS: obj.cls()->newMember(key, val, Value(), false); break;
    case OT_INSTANCE:
      if (!obj.instance()->setField(key, val)) {
        return guarded([&]() -> SQRESULT { v->raiseIndexError(key); });
      }
      break;
    case OT_ARRAY:
      if (!key.isNumber() || !obj.array()->validIndex(key.toInt())) {
        return guarded([&]() -> SQRESULT { v->raiseIndexError(key); });
      }
      obj.array()->items[size_t(key.toInt())] = val;
      break;
    default:
      v->pop(2);
      return fail(v, "rawset works only on array/table/class and instance");
  }
  v->pop(2);
  return SQ_OK;
}

SQRESULT sq_setdelegate(HSQUIRRELVM v, SQInteger idx) {
  Value obj = v->at(idx), d = v->at(-1);
  if (obj.type == OT_USERDATA) {
    if (d.type != OT_TABLE && d.type != OT_NULL) return fail(v, "invalid type");
    UserData* ud = obj.userData();
    // Userdata delegates are counted by hand. The new table is counted before the old one is
    // released, so setting the table it already has never drops it to zero in between.
    Table* old = ud->delegate;
    ud->delegate = d.type == OT_TABLE ? d.table() : nullptr;
    if (ud->delegate) ud->delegate->refs++;
    if (old && --old->refs == 0) releaseObject(old);
    v->pop(1);
    return SQ_OK;
  }
  return guarded([&] {
    v->setDelegate(obj, d);
    v->pop(1);
    return SQ_OK;
  });
}

SQRESULT sq_getdelegate(HSQUIRRELVM v, SQInteger idx) {
  Value& obj = v->at(idx);
  // Only tables and userdata carry a delegate here; one without a delegate pushes null.
  Table* d = obj.type == OT_TABLE ? obj.table()->delegate : obj.type == OT_USERDATA ? obj.userData()->delegate : nullptr;
  if (obj.type != OT_TABLE && obj.type != OT_USERDATA) return fail(v, "wrong type");
  v->push(d ? Value(OT_TABLE, d) : Value());
  return SQ_OK;
}

SQRESULT sq_newclass(HSQUIRRELVM v, SQBool hasbase) {
  Value base;
  if (hasbase) {
    base = v->top1();
    if (base.type != OT_CLASS) return fail(v, "invalid base type");
    v->pop(1);
  }
  return guarded([&] {
    // With hasbase zero the class has no base. The base was popped above, so on success the new
    // class takes its place on the stack.
    Class* c = v->newClass(hasbase ? base.cls() : nullptr, Value());
    Value cv(OT_CLASS, c);
    c->refs--;
    v->push(std::move(cv));
    return SQ_OK;
  });
}

SQRESULT sq_settypetag(HSQUIRRELVM v, SQInteger idx, SQUserPointer typetag) {
  Value& o = v->at(idx);
  if (o.type == OT_CLASS) o.cls()->typetag = typetag;
  else if (o.type == OT_USERDATA) o.userData()->typetag = typetag;
  else return fail(v, "invalid object type");
  return SQ_OK;
}

SQRESULT sq_gettypetag(HSQUIRRELVM v, SQInteger idx, SQUserPointer* typetag) {
  Value& o = v->at(idx);
  if (o.type == OT_CLASS) *typetag = o.cls()->typetag;
  else if (o.type == OT_INSTANCE && o.instance()->cls) *typetag = o.instance()->cls->typetag;
  else if (o.type == OT_USERDATA) *typetag = o.userData()->typetag;
  else return fail(v, "invalid object type");
  return SQ_OK;
}

SQRESULT sq_createinstance(HSQUIRRELVM v, SQInteger idx) {
  Value& o = v->at(idx);
  if (o.type != OT_CLASS) return typeError(v, o, "class");
  v->push(Value(OT_INSTANCE, v->createInstance(o.cls())));
  return SQ_OK;
}

SQRESULT sq_setinstanceup(HSQUIRRELVM v, SQInteger idx, SQUserPointer p) {
  Value& o = v->at(idx);
  if (o.type != OT_INSTANCE) return fail(v, "the object is not a class instance");
  o.instance()->up = p;
  return SQ_OK;
}

SQRESULT sq_getinstanceup(HSQUIRRELVM v, SQInteger idx, SQUserPointer* p, SQUserPointer typetag) {
  Value& o = v->at(idx);
  if (o.type != OT_INSTANCE) return fail(v, "the object is not a class instance");
  *p = o.instance()->up;
  if (!typetag) return SQ_OK;
  // The tag matches the instance's class or any base up the chain. *p is written before the check,
  // even when the tag then fails.
  for (Class* c = o.instance()->cls; c; c = c->base) {
    if (c->typetag == typetag) return SQ_OK;
  }
  return fail(v, "invalid type tag");
}

void sq_setreleasehook(HSQUIRRELVM v, SQInteger idx, SQRELEASEHOOK hook) {
  Value& o = v->at(idx);
  if (o.type == OT_USERDATA) o.userData()->hook = hook;
  else if (o.type == OT_INSTANCE) o.instance()->hook = hook;
  else if (o.type == OT_CLASS) o.cls()->hook = hook;
}

SQUserPointer sq_newuserdata(HSQUIRRELVM v, SQUnsignedInteger size) {
  UserData* ud = new UserData(v->ss(), size);
  v->push(Value(OT_USERDATA, ud));
  return ud->data;
}

SQRESULT sq_getuserdata(HSQUIRRELVM v, SQInteger idx, SQUserPointer* p, SQUserPointer* typetag) {
  Value& o = v->at(idx);
  if (o.type != OT_USERDATA) return typeError(v, o, "userdata");
  *p = o.userData()->data;
  if (typetag) *typetag = o.userData()->typetag;
  return SQ_OK;
}

void sq_newclosure(HSQUIRRELVM v, SQFUNCTION func, SQUnsignedInteger nfreevars) {
  NativeClosure* nc = new NativeClosure(v->ss(), func);
  Value ncv(OT_NATIVECLOSURE, nc);
  // Free variables are read from the top down: after pushing A and then B with nfreevars 2, outers
  // holds B and then A. All of them are then popped and the closure is pushed.
  for (SQUnsignedInteger i = 0; i < nfreevars; i++) nc->outers.push_back(v->at(-1 - SQInteger(i)));
  v->pop(SQInteger(nfreevars));
  v->push(std::move(ncv));
}

SQRESULT sq_setnativeclosurename(HSQUIRRELVM v, SQInteger idx, const SQChar* name) {
  Value& o = v->at(idx);
  if (o.type != OT_NATIVECLOSURE) return fail(v, "the object is not a nativeclosure");
  o.native()->name = v->ss()->str(name);
  return SQ_OK;
}

SQRESULT sq_setparamscheck(HSQUIRRELVM v, SQInteger nparamscheck, const SQChar* typemask) {
  Value& o = v->top1();
  if (o.type != OT_NATIVECLOSURE) return fail(v, "native closure expected");
  NativeClosure* nc = o.native();
  std::vector<SQInteger> masks;
  if (typemask && !parseTypeMask(typemask, masks)) return fail(v, "invalid typemask");
  nc->typecheck = masks;
  // SQ_MATCHTYPEMASKSTRING sets the count to the number of mask entries, so ".sn" gives 3.
  nc->nparamscheck = nparamscheck == SQ_MATCHTYPEMASKSTRING ? SQInteger(masks.size()) : nparamscheck;
  return SQ_OK;
}

SQRESULT sq_throwerror(HSQUIRRELVM v, const SQChar* err) { return fail(v, err); }

namespace {
struct BufferReader {
  const SQChar* data;
  SQInteger size;
  SQInteger pos;
};
// Hands the compiler one byte per call and 0 at the end of the buffer; the unsigned char cast
// keeps bytes above 127 positive.
SQInteger readBuffer(SQUserPointer up) {
  auto* r = static_cast<BufferReader*>(up);
  if (r->pos >= r->size) return 0;
  return SQInteger(static_cast<unsigned char>(r->data[r->pos++]));
}
}  // namespace

SQRESULT sq_compile(HSQUIRRELVM v, SQLEXREADFUNC read, SQUserPointer p, const SQChar* sourcename,
                    SQBool raiseerror) {
  // A null proto means failure; r carries the message with its line and column.
  CompileResult r = compileSource(v->ss(), read, p, sourcename);
  if (!r.proto) {
    v->lastError = v->ss()->str(r.error);
    // The message is stored whether or not raiseerror is set; the handler is called only when both
    // it and raiseerror are present.
    if (raiseerror && v->ss()->compilerErrorFn) {
      v->ss()->compilerErrorFn(v, r.error.c_str(), sourcename ? sourcename : "unnamedbuffer", r.line, r.column);
    }
    return SQ_ERROR;
  }
  Value pv(OT_FUNCPROTO, r.proto);
  r.proto->refs--;
  v->push(Value(OT_CLOSURE, new Closure(v->ss(), r.proto)));
  return SQ_OK;
}

SQRESULT sq_compilebuffer(HSQUIRRELVM v, const SQChar* s, SQInteger size, const SQChar* sourcename,
                          SQBool raiseerror) {
  BufferReader r{s, size, 0};
  return sq_compile(v, readBuffer, &r, sourcename, raiseerror);
}

SQRESULT sq_call(HSQUIRRELVM v, SQInteger params, SQBool retval, SQBool raiseerror) {
  // The function sits just below its parameters: with top 10 and 2 params it is slot 7, and the
  // arguments are in slots 8 and 9.
  SQInteger funcIdx = v->top - params - 1;
  Value f = v->stack[funcIdx];
  // An entry from native code is one level of native nesting, like a native call.
  if (v->ss()->nativeNesting >= VM::kNativeNestingLimit) {
    v->pop(params);
    return fail(v, "Native stack overflow");
  }
  Value result;
  v->ss()->nativeNesting++;
  bool ok = v->call(funcIdx, params, raiseerror != 0, result);
  v->ss()->nativeNesting--;
  // A suspended call returns at once: the function slot is not restored and no result is pushed,
  // since sq_wakeupvm later supplies the result.
  if (v->vmState == SQ_VMSTATE_SUSPENDED) return SQ_OK;
  // The call may overwrite the function's slot, so the saved copy is put back.
  v->stack[funcIdx] = f;
  if (!ok) return SQ_ERROR;
  if (retval) v->push(std::move(result));
  return SQ_OK;
}

SQRESULT sq_wakeupvm(HSQUIRRELVM v, SQBool resumedret, SQBool retval, SQBool raiseerror) {
  if (v->vmState != SQ_VMSTATE_SUSPENDED) return fail(v, "cannot resume a vm that is not running any code");
  Value arg;
  if (resumedret) {
    // With resumedret, the top value is popped and handed to wakeup as the value the suspended
    // code resumes with.
    arg = v->top1();
    v->pop(1);
  }
  Value result;
  if (!v->wakeup(arg, raiseerror != 0, result)) return SQ_ERROR;
  if (retval) v->push(std::move(result));
  return SQ_OK;
}

void sq_getlasterror(HSQUIRRELVM v) { v->push(v->lastError); }
void sq_reseterror(HSQUIRRELVM v) { v->lastError.setNull(); }

SQRESULT sq_getstackobj(HSQUIRRELVM v, SQInteger idx, HSQOBJECT* po) {
  *po = v->at(idx).raw();
  return SQ_OK;
}

void sq_pushobject(HSQUIRRELVM v, HSQOBJECT obj) { v->push(Value::fromObject(obj)); }

void sq_addref(HSQUIRRELVM v, HSQOBJECT* po) {
  // Values that are not reference counted need no tracking, and releasing one always reports
  // SQTrue.
  if (!isRefCounted(po->_type)) return;
  Table* refs = v->ss()->hostRefs.table();
  Value key = Value::fromObject(*po);
  Value count;
  // Host references are counted in hostRefs, keyed by the object: two calls store 2.
  SQInteger n = refs->get(key, count) ? count.i() : 0;
  refs->newSlot(key, Value(n + 1));
}

// Returns SQTrue when the object was not counted or its last host reference went, and SQFalse
// while others remain. From 2, one release stores 1 and returns SQFalse; the next removes the
// entry and returns SQTrue.
SQBool sq_release(HSQUIRRELVM v, HSQOBJECT* po) {
  if (!isRefCounted(po->_type)) return SQTrue;
  Table* refs = v->ss()->hostRefs.table();
  Value key = Value::fromObject(*po);
  Value count;
  if (!refs->get(key, count)) return SQTrue;
  if (count.i() <= 1) {
    refs->remove(key);
    return SQTrue;
  }
  refs->newSlot(key, Value(count.i() - 1));
  return SQFalse;
}

void sq_resetobject(HSQOBJECT* po) {
  po->_type = OT_NULL;
  po->_unVal.pUserPointer = nullptr;
}

// Zero or a negative count means no limit.
void sq_setexecutionlimit(HSQUIRRELVM v, long long steps) { v->stepsLeft = steps > 0 ? steps : VM::kUnlimited; }

SQRESULT sq_disassemble(HSQUIRRELVM v, SQInteger idx) {
  Value& o = v->at(idx);
  if (o.type != OT_CLOSURE) return typeError(v, o, "function");
  v->push(v->ss()->str(disassemble(o.closure()->fp())));
  return SQ_OK;
}

SQInteger sq_collectgarbage(HSQUIRRELVM v) { return v->ss()->collectGarbage(v); }
