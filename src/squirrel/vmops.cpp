// Object operations of the VM: slot access with delegation and metamethods,
// arithmetic, comparison, conversion to string, cloning, classes.
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "vm.h"

namespace sq {

// Implements the VM's object operations used by the dispatch loop and the embedding API: slot
// reads and writes, slot creation and deletion, arithmetic, equality and ordering, string and type
// conversion, cloning, class building, membership tests, delegate setup and foreach stepping.
// Reads try own slots first, then delegate chains, then the per-type default delegate tables in
// shared state, and last the `_get`-style metamethods. Those metamethods run script code through
// callValueWithThis, so any of these operations may re-enter the VM. Hard failures go through
// raise or raiseValue, which store the error in lastError and throw VMError. Lookups that only
// miss return false, so the caller picks the error.
Value derefWeak(const Value& v) { return Value::fromObject(v.weakRef()->target); }

Value newString(SharedState* ss, std::string_view s) { return ss->str(s); }

// %g keeps at most six significant digits, so 0.1 + 0.2 prints as 0.3.
void formatFloat(char* buf, size_t size, SQFloat f) { std::snprintf(buf, size, "%g", double(f)); }

// The message is formatted into a fixed 512-byte buffer, so longer text is cut short. It is then
// interned, so lastError holds a script string the handler can read.
[[noreturn]] void VM::raise(const char* fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  lastError = shared->str(buf);
  throw VMError{};
}

// Used when the error is already a script value, such as rethrowing lastError after a failed
// `_nexti` call.
[[noreturn]] void VM::raiseValue(const Value& v) {
  lastError = v;
  throw VMError{};
}

// Strings come back verbatim and numbers as text, with floats at 14 significant digits. Every
// other type comes back as its type name, never its contents.
std::string VM::describe(const Value& v) {
  char buf[64];
  switch (v.type) {
    case OT_STRING: return std::string(v.str()->c_str());
    case OT_INTEGER: std::snprintf(buf, sizeof buf, "%d", v.i()); return buf;
    case OT_FLOAT: std::snprintf(buf, sizeof buf, "%.14g", double(v.f())); return buf;
    default: return typeName(v.type);
  }
}

[[noreturn]] void VM::raiseIndexError(const Value& key) {
  // %.50s keeps at most 50 characters of the described key.
  raise("the index '%.50s' does not exist", describe(key).c_str());
}

// ---------------- reads ----------------

bool VM::getDefaultDelegate(DefaultDelegate d, const Value& key, Value& out) {
  const Value& dd = shared->delegates[d];
  // If the default delegate slot holds anything but a table, every lookup through it misses.
  if (dd.type != OT_TABLE) return false;
  return dd.table()->get(key, out);
}

// Reads t[key]: the own slots of t and of each delegate down the chain, then
// the table default delegate, then each delegate's _get from the deepest up
// (called with the table that delegates to it as this). Iterative, so a long
// delegate chain cannot exhaust the C stack.
bool VM::getTable(Table* t, const Value& key, Value& out) {
  std::vector<Value> chain;
  for (Table* x = t; x; x = x->delegate) {
    // The first table in the chain that owns the key wins, so own slots shadow delegate slots.
    if (Value* v = x->find(key)) {
      out = deref(*v);
      return true;
    }
    chain.push_back(Value(OT_TABLE, x));
  }
  // Built-in table methods are reached only when no table in the chain has the key.
  if (getDefaultDelegate(DD_TABLE, key, out)) return true;
  // Index 0 is t itself, so t's own `_get` is never consulted. For t delegating to d1, which
  // delegates to d2, the chain is [t, d1, d2]. First d2's `_get` runs with d1 as this, then d1's
  // `_get` runs with t as this.
  for (size_t i = chain.size(); i-- > 1;) {
    Value* mm = chain[i].table()->findString(shared->metaNames[MT_GET].str());
    if (!mm) continue;
    // The function is copied out because the call may run script code that changes the table.
    Value fn = *mm;
    // A failing `_get` falls through to the next level up instead of ending the lookup.
    if (callValueWithThis(fn, chain[i - 1], &key, 1, out)) return true;
  }
  return false;
}

bool VM::getInstance(const Value& obj, const Value& key, Value& out, bool useDefaultDelegate) {
  Instance* inst = obj.instance();
  if (inst->get(key, out)) {
    if (out.type == OT_WEAKREF) out = deref(out);
    return true;
  }
  // A class-less instance goes straight to the default delegate.
  if (inst->cls && !inst->cls->metamethods[MT_GET].isNull()) {
    if (callMetamethod(obj, MT_GET, &key, 1, out)) return true;
  }
  return useDefaultDelegate && getDefaultDelegate(DD_INSTANCE, key, out);
}

bool VM::get(const Value& obj, const Value& key, Value& out, bool useDefaultDelegate) {
  switch (obj.type) {
    case OT_TABLE: return getTable(obj.table(), key, out);
    case OT_ARRAY:
      if (key.isNumber()) {
        Array* a = obj.array();
        // toKey truncation: a float key is truncated by toInt, so a[1.7] reads a[1]. An
        // out-of-range index misses rather than raising.
        SQInteger i = key.toInt();
        if (!a->validIndex(i)) return false;
        out = deref(a->items[size_t(i)]);
        return true;
      }
      return useDefaultDelegate && getDefaultDelegate(DD_ARRAY, key, out);
    case OT_STRING:
      if (key.isNumber()) {
        SQInteger i = key.toInt();
        String* s = obj.str();
        if (i < 0 || i >= s->length) return false;
        // Each byte goes through signed char, so bytes of 128 and above read as negative integers.
        out = Value(SQInteger(static_cast<signed char>(s->data[i])));
        return true;
      }
      return useDefaultDelegate && getDefaultDelegate(DD_STRING, key, out);
    case OT_INSTANCE: return getInstance(obj, key, out, useDefaultDelegate);
    case OT_CLASS:
      // Classes never fall back to a default delegate, whatever useDefaultDelegate says.
      if (obj.cls()->get(key, out)) {
        if (out.type == OT_WEAKREF) out = deref(out);
        return true;
      }
      return false;
    case OT_USERDATA: {
      Table* d = obj.userData()->delegate;
      if (!d) return false;
      // Keeps the delegate table referenced while getTable may run script code.
      Value hold(OT_TABLE, d);
      if (getTable(d, key, out)) return true;
      // getTable never calls the `_get` of its first table, which here is the userdata's own
      // delegate. This call tries that `_get` with the userdata itself as this.
      return callMetamethod(obj, MT_GET, &key, 1, out);
    }
    case OT_INTEGER: case OT_FLOAT: case OT_BOOL:
      return useDefaultDelegate && getDefaultDelegate(DD_NUMBER, key, out);
    case OT_CLOSURE: case OT_NATIVECLOSURE:
      return useDefaultDelegate && getDefaultDelegate(DD_CLOSURE, key, out);
    case OT_GENERATOR: return useDefaultDelegate && getDefaultDelegate(DD_GENERATOR, key, out);
    case OT_THREAD: return useDefaultDelegate && getDefaultDelegate(DD_THREAD, key, out);
    case OT_WEAKREF: return useDefaultDelegate && getDefaultDelegate(DD_WEAKREF, key, out);
    default: return false;
  }
}

// Reads only the container's own storage, with no delegates, default delegates or metamethods.
bool VM::rawGet(const Value& obj, const Value& key, Value& out) {
  switch (obj.type) {
    case OT_TABLE: {
      Value* v = obj.table()->find(key);
      if (!v) return false;
      out = deref(*v);
      return true;
    }
    case OT_ARRAY:
      if (!key.isNumber() || !obj.array()->validIndex(key.toInt())) return false;
      out = deref(obj.array()->items[size_t(key.toInt())]);
      return true;
    case OT_INSTANCE: return obj.instance()->get(key, out);
    case OT_CLASS: return obj.cls()->get(key, out);
    default: return false;
  }
}

// ---------------- writes ----------------

bool VM::setTable(Table* t, const Value& key, const Value& val) {
  // Only keys that already exist are updated, first in t and then down its delegates. Assignment
  // never creates a slot; that is newSlot's job.
  if (t->setExisting(key, val)) return true;
  for (Table* d = t->delegate; d; d = d->delegate) {
    if (d->setExisting(key, val)) return true;
  }
  if (t->delegate) {
    // Only the immediate delegate's `_set` is looked up. It is called with t as this and with the
    // key and value as arguments.
    if (Value* mm = t->delegate->findString(shared->metaNames[MT_SET].str())) {
      Value fn = *mm;
      Value args[2] = {key, val};
      Value self(OT_TABLE, t), ignored;
      return callValueWithThis(fn, self, args, 2, ignored);
    }
  }
  return false;
}

bool VM::set(const Value& obj, const Value& key, const Value& val) {
  switch (obj.type) {
    case OT_TABLE: return setTable(obj.table(), key, val);
    case OT_ARRAY: {
      if (!key.isNumber()) return false;
      Array* a = obj.array();
      SQInteger i = key.toInt();
      // Arrays accept assignment only at existing indices.
      if (!a->validIndex(i)) return false;
      a->items[size_t(i)] = val;
      return true;
    }
    case OT_INSTANCE: {
      // If setField fails, the write goes to the class's `_set`, if there is one.
      if (obj.instance()->setField(key, val)) return true;
      Value args[2] = {key, val}, ignored;
      return callMetamethod(obj, MT_SET, args, 2, ignored);
    }
    case OT_USERDATA: {
      Value args[2] = {key, val}, ignored;
      return callMetamethod(obj, MT_SET, args, 2, ignored);
    }
    default: return false;
  }
}

void VM::newSlot(const Value& obj, const Value& key, const Value& val, bool isStatic) {
  // Null keys are rejected up front only for tables and classes. Other types report their own
  // errors below.
  if (key.isNull() && (obj.type == OT_TABLE || obj.type == OT_CLASS)) raise("null cannot be used as index");
  switch (obj.type) {
    case OT_TABLE: {
      Table* t = obj.table();
      // `_newslot` is used only when t lacks the key and its delegate defines the handler. If the
      // handler fails, the slot is created directly anyway.
      if (t->delegate && !t->find(key) && t->delegate->findString(shared->metaNames[MT_NEWSLOT].str())) {
        Value args[2] = {key, val}, ignored;
        if (callMetamethod(obj, MT_NEWSLOT, args, 2, ignored)) return;
      }
      t->newSlot(key, val);
      return;
    }
    case OT_CLASS:
      if (obj.cls()->locked) raise("trying to modify a class that has already been instantiated");
      obj.cls()->newMember(key, val, Value(), isStatic);
      return;
    case OT_INSTANCE: {
      Value args[2] = {key, val}, ignored;
      // An instance gains a slot only through a successful `_newslot`; otherwise this raises.
      if (!obj.instance()->cls->metamethods[MT_NEWSLOT].isNull() &&
          callMetamethod(obj, MT_NEWSLOT, args, 2, ignored)) {
        return;
      }
      raise("class instances do not support the new slot operator");
    }
    case OT_ARRAY:
      if (key.isNumber()) raise("indexing array with integer");
      [[fallthrough]];
    default:
      raise("indexing %s with %s", typeName(obj.type), typeName(key.type));
  }
}

void VM::deleteSlot(const Value& obj, const Value& key, Value& out) {
  switch (obj.type) {
    case OT_TABLE: {
      Table* t = obj.table();
      // A `_delslot` on the delegate takes over even when t owns the key. If that call succeeds, t
      // is left untouched.
      if (t->delegate && t->delegate->findString(shared->metaNames[MT_DELSLOT].str())) {
        if (callMetamethod(obj, MT_DELSLOT, &key, 1, out)) return;
      }
      Value* v = t->find(key);
      // Deleting a missing key raises, unlike a missing read, which only returns false.
      if (!v) raiseIndexError(key);
      // The value is copied out before remove, so the caller receives what was deleted.
      out = *v;
      t->remove(key);
      return;
    }
    case OT_INSTANCE:
    case OT_USERDATA:
      if (callMetamethod(obj, MT_DELSLOT, &key, 1, out)) return;
      raise("cannot delete a slot from %s", typeName(obj.type));
    default: raise("attempt to delete a slot from a %s", typeName(obj.type));
  }
}

// ---------------- metamethods ----------------

Value* VM::findDelegateSlot(const Value& obj, Metamethod mm) {
  switch (obj.type) {
    case OT_TABLE: {
      Table* d = obj.table()->delegate;
      return d ? d->findString(shared->metaNames[mm].str()) : nullptr;
    }
    case OT_USERDATA: {
      Table* d = obj.userData()->delegate;
      return d ? d->findString(shared->metaNames[mm].str()) : nullptr;
    }
    // Instances take metamethods from their class's metamethod array, not from a delegate table.
    case OT_INSTANCE: {
      Class* c = obj.instance()->cls;
      if (!c || c->metamethods[mm].isNull()) return nullptr;
      return &c->metamethods[mm];
    }
    default: return nullptr;
  }
}

bool VM::callMetamethod(const Value& obj, Metamethod mm, const Value* args, SQInteger nargs, Value& out) {
  Value* slot = findDelegateSlot(obj, mm);
  if (!slot) return false;
  // The function is copied so it stays alive if the call replaces the slot it came from.
  Value fn = *slot;
  return callValueWithThis(fn, obj, args, nargs, out);
}

// ---------------- arithmetic ----------------

static const char kArithChars[] = {'+', '-', '*', '/', '%'};

void VM::arith(int op, const Value& a, const Value& b, Value& out) {
  if (a.type == OT_INTEGER && b.type == OT_INTEGER) {
    // The operands are taken as 32-bit unsigned values, so add, subtract and multiply wrap instead
    // of overflowing.
    uint32_t x = uint32_t(a.i()), y = uint32_t(b.i());
    switch (op) {
      case 0: out = Value(SQInteger(x + y)); return;
      case 1: out = Value(SQInteger(x - y)); return;
      case 2: out = Value(SQInteger(x * y)); return;
      case 3:
        if (b.i() == 0) raise("division by zero");
        // Dividing by -1 negates through unsigned math, so the smallest integer divided by -1
        // wraps to itself. Any other division truncates toward zero: -7 / 2 is -3.
        out = Value(b.i() == -1 ? SQInteger(0u - x) : a.i() / b.i());
        return;
      default:
        if (b.i() == 0) raise("modulo by zero");
        // Anything modulo -1 is 0. Otherwise the sign follows the dividend: -7 % 2 is -1.
        out = Value(b.i() == -1 ? SQInteger(0) : a.i() % b.i());
        return;
    }
  }
  // Mixed integer and float operands are both converted, so 1 + 0.5 gives 1.5. Float division by
  // zero follows floating-point rules and does not raise.
  if (a.isNumber() && b.isNumber()) {
    float x = a.toFloat(), y = b.toFloat();
    switch (op) {
      case 0: out = Value(x + y); return;
      case 1: out = Value(x - y); return;
      case 2: out = Value(x * y); return;
      case 3: out = Value(x / y); return;
      default: out = Value(SQFloat(std::fmod(double(x), double(y)))); return;
    }
  }
  // Only + concatenates, and only when either side is a string. The other side goes through
  // toString, which may call its `_tostring`.
  if (op == 0 && (a.type == OT_STRING || b.type == OT_STRING)) {
    Value sa = toString(a), sb = toString(b);
    std::string_view va = sa.str()->view(), vb = sb.str()->view();
    // The combined length is checked before copying, then charged as work: 200 + 300 bytes costs
    // 500 / 64 = 7 steps.
    if (va.size() + vb.size() > size_t(kMaxStringLength)) raise("string too long");
    chargeItems(va.size() + vb.size());
    out = Value(OT_STRING, shared->strings.internConcat(va, vb));
    return;
  }
  // The array is indexed by op in the same order as kArithChars. The metamethod is looked up only
  // on the left operand, with the right operand as its argument.
  static const Metamethod mms[] = {MT_ADD, MT_SUB, MT_MUL, MT_DIV, MT_MODULO};
  if (callMetamethod(a, mms[op], &b, 1, out)) return;
  raise("arith op %c on between '%s' and '%s'", kArithChars[op], typeName(a.type), typeName(b.type));
}

// ---------------- comparison ----------------

bool VM::equals(const Value& a, const Value& b) {
  if (a.type == b.type) {
    switch (a.type) {
      case OT_FLOAT: return a.f() == b.f();
      case OT_INTEGER:
      case OT_BOOL: return a.i() == b.i();
      case OT_NULL: return true;
      // Same-type reference values are equal only when they are the same object; no metamethod is
      // called.
      default: return a.u.pUserPointer == b.u.pUserPointer;
    }
  }
  // Integers and floats compare by value after conversion, so 1 == 1.0 is true. Any other type
  // mismatch is unequal.
  if (a.isNumber() && b.isNumber()) return a.toFloat() == b.toFloat();
  return false;
}

// Orders bools by their value and every other type by object address, which gives a fixed but
// arbitrary order.
static SQInteger rawOrder(const Value& a, const Value& b) {
  auto x = reinterpret_cast<uintptr_t>(a.u.pUserPointer), y = reinterpret_cast<uintptr_t>(b.u.pUserPointer);
  if (a.type == OT_BOOL) {
    x = uintptr_t(a.i());
    y = uintptr_t(b.i());
  }
  return x == y ? 0 : x < y ? -1 : 1;
}

SQInteger VM::compare(const Value& a, const Value& b) {
  if (a.type == b.type) {
    switch (a.type) {
      case OT_INTEGER: return a.i() == b.i() ? 0 : a.i() < b.i() ? -1 : 1;
      case OT_FLOAT: return a.f() == b.f() ? 0 : a.f() < b.f() ? -1 : 1;
      case OT_STRING: {
        // Strings that share one object are equal without comparing bytes.
        if (a.str() == b.str()) return 0;
        int r = std::strcmp(a.str()->c_str(), b.str()->c_str());
        return r < 0 ? -1 : r > 0 ? 1 : 0;
      }
      case OT_TABLE: case OT_USERDATA: case OT_INSTANCE: {
        if (a.sameIdentity(b)) return 0;
        Value r;
        // `_cmp` is looked up on the left operand and must return an integer. That integer is
        // passed through unclamped.
        if (callMetamethod(a, MT_CMP, &b, 1, r)) {
          if (r.type != OT_INTEGER) {
            raise("comparsion between '%.50s' and '%.50s'", describe(a).c_str(), describe(b).c_str());
          }
          return r.i();
        }
        return rawOrder(a, b);
      }
      default: return rawOrder(a, b);
    }
  }
  if (a.isNumber() && b.isNumber()) {
    float x = a.toFloat(), y = b.toFloat();
    return x == y ? 0 : x < y ? -1 : 1;
  }
  // Null sorts below a value of any other type, so null < 0 and 0 > null.
  if (a.isNull()) return -1;
  if (b.isNull()) return 1;
  raise("comparsion between '%.50s' and '%.50s'", describe(a).c_str(), describe(b).c_str());
}

// ---------------- conversions ----------------

Value VM::toString(const Value& v) {
  char buf[64];
  switch (v.type) {
    case OT_STRING: return v;
    case OT_INTEGER: std::snprintf(buf, sizeof buf, "%d", v.i()); return shared->str(buf);
    case OT_FLOAT: formatFloat(buf, sizeof buf, v.f()); return shared->str(buf);
    case OT_BOOL: return shared->str(v.i() ? "true" : "false");
    case OT_TABLE: case OT_USERDATA: case OT_INSTANCE: {
      Value r;
      // A `_tostring` result that is not a string is ignored, and the generic form below is used.
      if (callMetamethod(v, MT_TOSTRING, nullptr, 0, r) && r.type == OT_STRING) return r;
      break;
    }
    default: break;
  }
  // Other values print as their type name and the low 32 bits of their address; null prints with
  // address 0.
  auto addr = v.isNull() ? 0u : uint32_t(reinterpret_cast<uintptr_t>(v.u.pUserPointer));
  std::snprintf(buf, sizeof buf, "(%s : 0x%08X)", typeName(v.type), addr);
  return shared->str(buf);
}

Value VM::typeOf(const Value& v) {
  if (v.type == OT_TABLE || v.type == OT_USERDATA || v.type == OT_INSTANCE) {
    Value r;
    // Whatever `_typeof` returns is passed back unchecked.
    if (callMetamethod(v, MT_TYPEOF, nullptr, 0, r)) return r;
  }
  return shared->str(typeName(v.type));
}

void VM::clone(const Value& v, Value& out) {
  switch (v.type) {
    case OT_TABLE: {
      // The cost is charged before copying, so a clone over the step budget raises before it
      // allocates.
      chargeItems(size_t(v.table()->count()));
      Table* t = v.table()->clone();
      out = Value(OT_TABLE, t);
      break;
    }
    case OT_ARRAY: {
      chargeItems(v.array()->items.size());
      Array* a = new Array(shared, 0);
      // Elements are copied one for one, so nested containers are shared, not cloned.
      a->items = v.array()->items;
      out = Value(OT_ARRAY, a);
      return;
    }
    case OT_INSTANCE: out = Value(OT_INSTANCE, v.instance()->clone()); break;
    default: raise("cloning a %s", typeName(v.type));
  }
  Value ignored;
  // `_cloned` runs on the copy with the original as its argument. Its result and any failure are
  // ignored.
  callMetamethod(out, MT_CLONED, &v, 1, ignored);
}

// ---------------- classes ----------------

Class* VM::newClass(Class* base, const Value& attrs) {
  Class* c = new Class(shared, base);
  // Keeps the new class referenced while `_inherited` runs script code.
  Value hold(OT_CLASS, c);
  c->attrs = attrs;
  if (base && !base->metamethods[MT_INHERITED].isNull()) {
    Value fn = base->metamethods[MT_INHERITED], ignored;
    // `_inherited` gets the new class as this and the attributes as its only argument. A failing
    // call does not stop class creation.
    callValueWithThis(fn, hold, &attrs, 1, ignored);
  }
  c->refs++;
  return c;
}

void VM::classMember(Class* c, const Value& key, const Value& val, const Value& attrs, bool isStatic) {
  if (!c->metamethods[MT_NEWMEMBER].isNull()) {
    Value fn = c->metamethods[MT_NEWMEMBER], ignored;
    Value self(OT_CLASS, c);
    Value args[3] = {key, val, attrs};
    // A successful `_newmember` replaces default member creation entirely, so the null-key and
    // lock checks below guard only the fallback.
    if (callValueWithThis(fn, self, args, 3, ignored)) return;
  }
  if (key.isNull()) raise("null cannot be used as index");
  if (!c->newMember(key, val, attrs, isStatic)) raise("trying to modify a class that has already been instantiated");
}

Instance* VM::createInstance(Class* c) { return Instance::create(shared, c); }

}  // namespace sq

namespace sq {

bool VM::rawIn(const Value& container, const Value& key) {
  switch (container.type) {
    case OT_TABLE:
      // `in` on a table also finds keys held by its delegates.
      for (Table* t = container.table(); t; t = t->delegate) {
        if (t->find(key)) return true;
      }
      return false;
    // For instances, only the class member table is searched.
    case OT_INSTANCE: return container.instance()->cls && container.instance()->cls->members->find(key);
    case OT_CLASS: return container.cls()->members->find(key) != nullptr;
    case OT_ARRAY: return key.isNumber() && container.array()->validIndex(key.toInt());
    case OT_STRING: {
      if (!key.isNumber()) return false;
      SQInteger i = key.toInt();
      return i >= 0 && i < container.str()->length;
    }
    default: return false;
  }
}

void VM::setDelegate(const Value& t, const Value& d) {
  if (t.type != OT_TABLE) raise("delegating a '%s'", typeName(t.type));
  if (d.type != OT_TABLE && d.type != OT_NULL) raise("using '%s' as delegate", typeName(d.type));
  Table* target = t.table();
  if (d.type == OT_TABLE) {
    // Walks down from the new delegate. Reaching the target would close a loop, and a loop would
    // hang the delegate walks in get and set.
    for (Table* x = d.table(); x; x = x->delegate) {
      if (x == target) raise("delegate cycle detected");
    }
    // The new delegate's count is raised before the old one is released, so setting the same
    // delegate again never frees it.
    d.table()->refs++;
  }
  Table* old = target->delegate;
  target->delegate = d.type == OT_TABLE ? d.table() : nullptr;
  if (old && --old->refs == 0) releaseObject(old);
}

// Generators and _nexti have no length, so their counter may pass 2^31;
// it wraps like every script integer.
static SQInteger unboundedNext(SQInteger iter) { return SQInteger(uint32_t(iter) + 1u); }

bool VM::foreachNext(Value* slots) {
  Value& container = slots[0];
  // slots[3] carries state between steps. For tables and classes it is the position returned by
  // next, for arrays and strings an index, and otherwise a step count.
  SQInteger iter = slots[3].i();
  switch (container.type) {
    case OT_TABLE: {
      Value k, v;
      SQInteger next = container.table()->next(iter, k, v);
      // A negative position from next means no entries remain.
      if (next < 0) return false;
      slots[1] = std::move(k);
      slots[2] = deref(v);
      slots[3].setInt(next);
      return true;
    }
    case OT_ARRAY: {
      Array* a = container.array();
      if (!a->validIndex(iter)) return false;
      slots[1].setInt(iter);
      slots[2] = deref(a->items[size_t(iter)]);
      slots[3].setInt(iter + 1);
      return true;
    }
    case OT_STRING: {
      String* s = container.str();
      if (iter >= s->length) return false;
      slots[1].setInt(iter);
      slots[2].setInt(static_cast<signed char>(s->data[iter]));
      slots[3].setInt(iter + 1);
      return true;
    }
    case OT_CLASS: {
      Class* c = container.cls();
      Value k, idx;
      SQInteger next = c->members->next(iter, k, idx);
      if (next < 0) return false;
      // Each member entry stores an index tagged with kFieldFlag, which picks field defaults or
      // methods. kIndexMask strips the tag.
      const auto& list = (idx.i() & Class::kFieldFlag) ? c->defaults : c->methods;
      slots[1] = std::move(k);
      slots[2] = deref(list[size_t(idx.i() & Class::kIndexMask)].val);
      slots[3].setInt(next);
      return true;
    }
    case OT_INSTANCE:
    case OT_USERDATA: {
      // The first step passes null to `_nexti`; each later step passes the previous key.
      Value prev = iter == 0 ? Value() : slots[1];
      Value key;
      // A missing `_nexti` is an error, not an empty loop.
      if (!findDelegateSlot(container, MT_NEXTI)) raise("_nexti failed");
      if (!callMetamethod(container, MT_NEXTI, &prev, 1, key)) raiseValue(lastError);
      if (key.isNull()) return false;
      Value val;
      // Each key is read back through get, so `_get` and default delegates apply. A key that reads
      // nothing is an error.
      if (!get(container, key, val)) raise("_nexti returned an invalid idx");
      slots[1] = std::move(key);
      slots[2] = std::move(val);
      slots[3].setInt(unboundedNext(iter));
      return true;
    }
    case OT_GENERATOR: {
      Value g = container;
      // A finished generator ends the loop without being resumed.
      if (g.generator()->state == Generator::kDead) return false;
      Value out;
      resumeGenerator(g.generator(), out);
      // If this resume finished the generator, its return value is dropped and the loop ends.
      // Otherwise the yielded value becomes the loop value, and the step count becomes the key.
      if (g.generator()->state == Generator::kDead) return false;
      slots[1].setInt(iter);
      slots[2] = std::move(out);
      slots[3].setInt(unboundedNext(iter));
      return true;
    }
    default: raise("cannot iterate %s", typeName(container.type));
  }
}

}  // namespace sq
