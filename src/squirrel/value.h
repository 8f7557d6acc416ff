// Tagged value: a type word plus one payload word (16 bytes). Reference-counted
// payloads are owned: copying a Value adds a reference, destroying it drops one.
// Invariant: a Value whose type has SQOBJECT_REF_COUNTED holds a live object.
#pragma once

#include <cstring>
#include <utility>

#include "squirrel.h"

#define SQ_INLINE inline __attribute__((always_inline))

namespace sq {

class RefCounted;
class String;
class Table;
class Array;
class Closure;
class NativeClosure;
class Generator;
class Class;
class Instance;
class UserData;
class WeakRef;
class FuncProto;
class VM;

void releaseObject(RefCounted* o);

class RefCounted {
 public:
  RefCounted() = default;
  RefCounted(const RefCounted&) = delete;
  RefCounted& operator=(const RefCounted&) = delete;
  virtual ~RefCounted();
  // Called when the last reference goes; frees the object.
  virtual void destroy() { delete this; }

  WeakRef* weak = nullptr;
  // Last, so a derived class's first 4-byte field shares its 8 bytes (a
  // string's hash is read right after its count is touched).
  uint32_t refs = 0;
};

inline bool isRefCounted(SQObjectType t) { return (t & SQOBJECT_REF_COUNTED) != 0; }

class Value {
 public:
  SQObjectType type;
  // Spare bits in the padding before the payload; copying a Value leaves them
  // alone. Table nodes keep their chain link here so a node is 32 bytes.
  int32_t link;
  SQObjectValue u;

  Value() : type(OT_NULL) { u.pUserPointer = nullptr; }
  SQ_INLINE Value(const Value& o) : type(o.type), u(o.u) { addRef(); }
  SQ_INLINE Value(Value&& o) noexcept : type(o.type), u(o.u) {
    o.type = OT_NULL;
    o.u.pUserPointer = nullptr;
  }
  explicit Value(SQInteger i) : type(OT_INTEGER) { u.pUserPointer = nullptr; u.nInteger = i; }
  explicit Value(SQFloat f) : type(OT_FLOAT) { u.pUserPointer = nullptr; u.fFloat = f; }
  explicit Value(bool b) : type(OT_BOOL) { u.pUserPointer = nullptr; u.nInteger = b ? 1 : 0; }
  Value(SQObjectType t, RefCounted* r) : type(t) {
    u.pRefCounted = r;
    addRef();
  }
  static Value userPointer(SQUserPointer p) {
    Value v;
    v.type = OT_USERPOINTER;
    v.u.pUserPointer = p;
    return v;
  }
  static Value fromObject(const SQObject& o) {
    Value v;
    v.type = o._type;
    v.u = o._unVal;
    v.addRef();
    return v;
  }
  SQ_INLINE ~Value() { dropRef(); }

  SQ_INLINE Value& operator=(const Value& o) {
    if (isRefCounted(o.type)) o.u.pRefCounted->refs++;
    SQObjectType ot = type;
    SQObjectValue ou = u;
    type = o.type;
    u = o.u;
    if (isRefCounted(ot) && --ou.pRefCounted->refs == 0) releaseObject(ou.pRefCounted);
    return *this;
  }
  SQ_INLINE Value& operator=(Value&& o) noexcept {
    if (this != &o) {
      SQObjectType ot = type;
      SQObjectValue ou = u;
      type = o.type;
      u = o.u;
      o.type = OT_NULL;
      o.u.pUserPointer = nullptr;
      if (isRefCounted(ot) && --ou.pRefCounted->refs == 0) releaseObject(ou.pRefCounted);
    }
    return *this;
  }
  SQ_INLINE void setInt(SQInteger i) {
    if (isRefCounted(type)) {
      *this = Value(i);
      return;
    }
    type = OT_INTEGER;
    u.pUserPointer = nullptr;
    u.nInteger = i;
  }
  SQ_INLINE void setFloat(SQFloat f) {
    if (isRefCounted(type)) {
      *this = Value(f);
      return;
    }
    type = OT_FLOAT;
    u.pUserPointer = nullptr;
    u.fFloat = f;
  }
  SQ_INLINE void setNull() {
    if (isRefCounted(type)) {
      *this = Value();
      return;
    }
    type = OT_NULL;
    u.pUserPointer = nullptr;
  }
  SQObject raw() const { return SQObject{type, u}; }

  bool isNull() const { return type == OT_NULL; }
  bool isNumber() const { return (type & SQOBJECT_NUMERIC) != 0; }
  SQInteger i() const { return u.nInteger; }
  SQFloat f() const { return u.fFloat; }
  SQFloat toFloat() const { return type == OT_INTEGER ? SQFloat(u.nInteger) : u.fFloat; }
  SQInteger toInt() const;
  RefCounted* ref() const { return u.pRefCounted; }
  String* str() const { return reinterpret_cast<String*>(u.pRefCounted); }
  Table* table() const { return reinterpret_cast<Table*>(u.pRefCounted); }
  Array* array() const { return reinterpret_cast<Array*>(u.pRefCounted); }
  Closure* closure() const { return reinterpret_cast<Closure*>(u.pRefCounted); }
  NativeClosure* native() const { return reinterpret_cast<NativeClosure*>(u.pRefCounted); }
  Generator* generator() const { return reinterpret_cast<Generator*>(u.pRefCounted); }
  Class* cls() const { return reinterpret_cast<Class*>(u.pRefCounted); }
  Instance* instance() const { return reinterpret_cast<Instance*>(u.pRefCounted); }
  UserData* userData() const { return reinterpret_cast<UserData*>(u.pRefCounted); }
  WeakRef* weakRef() const { return reinterpret_cast<WeakRef*>(u.pRefCounted); }
  VM* thread() const { return reinterpret_cast<VM*>(u.pRefCounted); }
  FuncProto* proto() const { return reinterpret_cast<FuncProto*>(u.pRefCounted); }

  bool sameIdentity(const Value& o) const {
    return type == o.type && u.pUserPointer == o.u.pUserPointer;
  }

 private:
  SQ_INLINE void addRef() const {
    if (isRefCounted(type)) u.pRefCounted->refs++;
  }
  SQ_INLINE void dropRef() {
    if (isRefCounted(type) && --u.pRefCounted->refs == 0) releaseObject(u.pRefCounted);
  }
};

// True for the values the language treats as false.
inline bool isFalse(const Value& v) {
  if (!(v.type & SQOBJECT_CANBEFALSE) && v.type != OT_USERPOINTER) return false;
  switch (v.type) {
    case OT_NULL: return true;
    case OT_INTEGER:
    case OT_BOOL: return v.u.nInteger == 0;
    case OT_FLOAT: return v.u.fFloat == 0.0f;
    case OT_USERPOINTER: return v.u.pUserPointer == nullptr;
    default: return false;
  }
}

// Float to integer as the x86 conversion does: truncation, INT_MIN when out of range.
inline SQInteger floatToInt(SQFloat f) {
  if (!(f > -2147483904.0f && f < 2147483648.0f)) return INT32_MIN;
  return SQInteger(f);
}

inline SQInteger Value::toInt() const {
  return type == OT_FLOAT ? floatToInt(u.fFloat) : u.nInteger;
}

const char* typeName(SQObjectType t);

}  // namespace sq
