// Zero-based vector of values.
#pragma once

#include <vector>

#include "collectable.h"

namespace sq {

// Holds size default-constructed Values. validIndex rejects negatives before the size_t cast, so
// -1 cannot wrap to a huge index. clearReferences swaps with an empty vector to drop the capacity
// as well as the values.
class Array : public Collectable {
 public:
  Array(SharedState* ss, SQInteger size) : Collectable(ss), items(size_t(size)) {}
  void markChildren(Marker& m) override {
    for (const Value& v : items) m.mark(v);
  }
  void clearReferences() override { std::vector<Value>().swap(items); }
  SQObjectType objectType() const override { return OT_ARRAY; }
  SQInteger size() const { return SQInteger(items.size()); }
  bool validIndex(SQInteger i) const { return i >= 0 && size_t(i) < items.size(); }

  std::vector<Value> items;
};

}  // namespace sq
