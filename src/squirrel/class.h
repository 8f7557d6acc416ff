// Classes and their instances. A class maps member names to slots: fields
// (per-instance values, defaults held by the class) or methods (shared; also
// every static member). Metamethods live in their own slots and are not
// members. Invariant: once locked (first instance of it or of a subclass),
// a class gets no new members.
#pragma once

#include <vector>

#include "table.h"

namespace sq {

enum Metamethod {
  MT_ADD, MT_SUB, MT_MUL, MT_DIV, MT_MODULO, MT_UNM, MT_TYPEOF, MT_SET, MT_GET,
  MT_NEWSLOT, MT_DELSLOT, MT_CMP, MT_CALL, MT_CLONED, MT_NEXTI, MT_TOSTRING,
  MT_INHERITED, MT_NEWMEMBER, MT_COUNT
};
extern const char* const kMetamethodNames[MT_COUNT];

struct ClassMember {
  Value val;
  Value attrs;
};

class Class : public Collectable {
 public:
  static constexpr SQInteger kFieldFlag = 0x01000000;
  static constexpr SQInteger kMethodFlag = 0x02000000;
  static constexpr SQInteger kIndexMask = 0x00FFFFFF;

  Class(SharedState* ss, Class* baseClass);
  ~Class() override;
  void markChildren(Marker& m) override;
  void clearReferences() override;
  SQObjectType objectType() const override { return OT_CLASS; }

  // Adds or replaces a member; metamethod names with function values go to
  // their slot. Fails only when the class is locked.
  bool newMember(const Value& key, const Value& val, const Value& attrs, bool isStatic);
  // Reads a member's value (field default or method).
  bool get(const Value& key, Value& out) const;
  void lock();
  Value* memberAttrs(const Value& key);

  Class* base = nullptr;
  Table* members;
  std::vector<ClassMember> defaults;
  std::vector<ClassMember> methods;
  Value metamethods[MT_COUNT];
  Value attrs;
  SQUserPointer typetag = nullptr;
  SQRELEASEHOOK hook = nullptr;
  bool locked = false;
};

class Instance : public Collectable {
 public:
  static Instance* create(SharedState* ss, Class* c);
  void destroy() override;
  ~Instance() override;
  void markChildren(Marker& m) override;
  void clearReferences() override;
  SQObjectType objectType() const override { return OT_INSTANCE; }
  bool get(const Value& key, Value& out) const;
  // Sets an existing field; false for methods and unknown names.
  bool setField(const Value& key, const Value& val);
  bool instanceOf(const Class* c) const;
  // The slot of field `key`, or null for methods and unknown names.
  Value* fieldSlot(const String* key) const {
    if (!cls) return nullptr;
    Value* idx = cls->members->findString(key);
    if (!idx || !(idx->i() & Class::kFieldFlag)) return nullptr;
    SQInteger i = idx->i() & Class::kIndexMask;
    return i < nfields ? &fields[i] : nullptr;
  }
  Instance* clone() const;

  Class* cls;
  SQUserPointer up = nullptr;
  SQRELEASEHOOK hook = nullptr;
  SQInteger nfields;
  Value* fields;

 private:
  Instance(SharedState* ss, Class* c);
};

}  // namespace sq
