// Objects that can hold references to other objects. Every collectable object
// is linked into its shared state's list so the cycle collector can find the
// unreachable ones: mark from the roots, then empty and free the rest.
#pragma once

#include <vector>

#include "value.h"

namespace sq {

class SharedState;

class Marker {
 public:
  void mark(const Value& v);
  void markObject(class Collectable* c);
  std::vector<Collectable*> pending;
};

class Collectable : public RefCounted {
 public:
  explicit Collectable(SharedState* ss);
  ~Collectable() override;
  // Pushes the objects this one references.
  virtual void markChildren(Marker& m) = 0;
  // Drops every reference this object holds (breaks cycles).
  virtual void clearReferences() = 0;
  virtual SQObjectType objectType() const = 0;

  SharedState* shared;
  Collectable* gcPrev = nullptr;
  Collectable* gcNext = nullptr;
  bool marked = false;
};

// Weak reference object: the unique weak handle of one referenced object.
class WeakRef : public RefCounted {
 public:
  ~WeakRef() override {
    if (isRefCounted(target._type)) target._unVal.pRefCounted->weak = nullptr;
  }
  SQObject target;  // not counted; reset to null when the target dies
};

}  // namespace sq
