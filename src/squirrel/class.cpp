/*
 * Implements classes and instances as a member table that maps each name to a flagged index into
 * one of two vectors: field defaults or methods. Metamethods are kept in a fixed array apart from
 * that table. A subclass starts as a copy of its base's table, vectors and metamethods, and keeps
 * a counted reference to the base. Creating an instance copies the current defaults into fields
 * stored right after the object and locks the class chain, so the field layout cannot change
 * afterwards.
 */
#include "class.h"

#include <new>

#include "state.h"
#include "string.h"

namespace sq {

const char* const kMetamethodNames[MT_COUNT] = {
    "_add", "_sub", "_mul", "_div", "_modulo", "_unm", "_typeof", "_set", "_get",
    "_newslot", "_delslot", "_cmp", "_call", "_cloned", "_nexti", "_tostring",
    "_inherited", "_newmember"};

Class::Class(SharedState* ss, Class* baseClass) : Collectable(ss), base(baseClass) {
  if (base) {
    base->refs++;
    // The member table is cloned rather than shared, so members added to the subclass never appear
    // in the base.
    members = base->members->clone();
    defaults = base->defaults;
    methods = base->methods;
    for (int i = 0; i < MT_COUNT; i++) metamethods[i] = base->metamethods[i];
  } else {
    members = new Table(ss, 0);
  }
  // The class holds one reference to its member table whether the table was cloned or new;
  // clearReferences drops it.
  members->refs++;
}

Class::~Class() {
  if (hook) hook(typetag, 0);
  clearReferences();
}

void Class::markChildren(Marker& m) {
  if (base) m.markObject(base);
  if (members) m.markObject(members);
  for (const ClassMember& cm : defaults) {
    m.mark(cm.val);
    m.mark(cm.attrs);
  }
  for (const ClassMember& cm : methods) {
    m.mark(cm.val);
    m.mark(cm.attrs);
  }
  for (const Value& v : metamethods) m.mark(v);
  m.mark(attrs);
}

// base and members are nulled before their counts drop, so a second call finds nothing left to
// release.
void Class::clearReferences() {
  Class* b = base;
  Table* t = members;
  base = nullptr;
  members = nullptr;
  std::vector<ClassMember>().swap(defaults);
  std::vector<ClassMember>().swap(methods);
  for (Value& v : metamethods) v.setNull();
  attrs.setNull();
  if (b && --b->refs == 0) releaseObject(b);
  if (t && --t->refs == 0) releaseObject(t);
}

// Non-string keys never name a metamethod; a match returns its position in metaNames.
static int metamethodIndex(SharedState* ss, const Value& key) {
  if (key.type != OT_STRING) return -1;
  for (int i = 0; i < MT_COUNT; i++) {
    if (ss->metaNames[i].str() == key.str()) return i;
  }
  return -1;
}

bool Class::newMember(const Value& key, const Value& val, const Value& memberAttrs, bool isStatic) {
  if (locked) return false;
  bool isFunction = val.type == OT_CLOSURE || val.type == OT_NATIVECLOSURE;
  int mm = isFunction ? metamethodIndex(shared, key) : -1;
  if (mm >= 0) {
    metamethods[mm] = val;
    return true;
  }
  Value* existing = members->find(key);
  // An existing field name given a plain non-static value only replaces that field's default, and
  // its index stays the same.
  if (existing && (existing->i() & kFieldFlag) && !isFunction && !isStatic) {
    defaults[existing->i() & kIndexMask] = ClassMember{val, memberAttrs};
    return true;
  }
  if (isFunction || isStatic) {
    if (existing && (existing->i() & kMethodFlag)) {
      methods[existing->i() & kIndexMask] = ClassMember{val, memberAttrs};
      return true;
    }
    // Each entry encodes the vector and the position: the third method is stored as kMethodFlag|2
    // = 0x02000002, and masking with kIndexMask gives back 2. A name that was a field is remapped
    // here, and its old default stays in defaults.
    members->newSlot(key, Value(SQInteger(kMethodFlag | SQInteger(methods.size()))));
    methods.push_back(ClassMember{val, memberAttrs});
    return true;
  }
  members->newSlot(key, Value(SQInteger(kFieldFlag | SQInteger(defaults.size()))));
  defaults.push_back(ClassMember{val, memberAttrs});
  return true;
}

bool Class::get(const Value& key, Value& out) const {
  Value* idx = members->find(key);
  if (!idx) return false;
  // Any index without kFieldFlag is read from methods.
  const std::vector<ClassMember>& v = (idx->i() & kFieldFlag) ? defaults : methods;
  out = v[size_t(idx->i() & kIndexMask)].val;
  return true;
}

Value* Class::memberAttrs(const Value& key) {
  Value* idx = members->find(key);
  if (!idx) return nullptr;
  std::vector<ClassMember>& v = (idx->i() & kFieldFlag) ? defaults : methods;
  return &v[size_t(idx->i() & kIndexMask)].attrs;
}

void Class::lock() {
  for (Class* c = this; c; c = c->base) c->locked = true;
}

// Only create calls this, after allocating room for exactly defaults.size() values right after the
// object.
Instance::Instance(SharedState* ss, Class* c) : Collectable(ss), cls(c) {
  c->refs++;
  nfields = SQInteger(c->defaults.size());
  fields = reinterpret_cast<Value*>(this + 1);
  for (SQInteger i = 0; i < nfields; i++) new (&fields[i]) Value(c->defaults[size_t(i)].val);
}

Instance* Instance::create(SharedState* ss, Class* c) {
  size_t n = c->defaults.size();
  void* mem = ::operator new(sizeof(Instance) + n * sizeof(Value));
  Instance* inst = new (mem) Instance(ss, c);
  // The whole chain is locked once the instance exists, so every base's layout stays fixed too.
  c->lock();
  return inst;
}

void Instance::destroy() {
  // The memory came from operator new in create, so it is freed with operator delete after the
  // explicit destructor call.
  this->~Instance();
  ::operator delete(static_cast<void*>(this));
}

Instance::~Instance() {
  if (hook) hook(up, 0);
  clearReferences();
}

void Instance::markChildren(Marker& m) {
  if (cls) m.markObject(cls);
  for (SQInteger i = 0; i < nfields; i++) m.mark(fields[i]);
}

void Instance::clearReferences() {
  for (SQInteger i = 0; i < nfields; i++) fields[i].~Value();
  nfields = 0;
  Class* c = cls;
  cls = nullptr;
  if (c && --c->refs == 0) releaseObject(c);
}

bool Instance::get(const Value& key, Value& out) const {
  if (!cls) return false;
  Value* idx = cls->members->find(key);
  if (!idx) return false;
  if (idx->i() & Class::kFieldFlag) {
    SQInteger i = idx->i() & Class::kIndexMask;
    // A field index at or beyond this instance's field count is reported as not found.
    if (i >= nfields) return false;
    out = fields[i];
  } else {
    out = cls->methods[size_t(idx->i() & Class::kIndexMask)].val;
  }
  return true;
}

bool Instance::setField(const Value& key, const Value& val) {
  if (!cls) return false;
  Value* idx = cls->members->find(key);
  if (!idx || !(idx->i() & Class::kFieldFlag)) return false;
  SQInteger i = idx->i() & Class::kIndexMask;
  if (i >= nfields) return false;
  fields[i] = val;
  return true;
}

bool Instance::instanceOf(const Class* c) const {
  for (const Class* k = cls; k; k = k->base) {
    if (k == c) return true;
  }
  return false;
}

Instance* Instance::clone() const {
  Instance* copy = Instance::create(shared, cls);
  // Both instances come from the same class, so the bound normally equals nfields.
  for (SQInteger i = 0; i < nfields && i < copy->nfields; i++) copy->fields[i] = fields[i];
  copy->up = up;
  return copy;
}

}  // namespace sq
