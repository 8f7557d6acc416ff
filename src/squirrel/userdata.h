// Host memory block with an optional delegate, type tag and release hook.
#pragma once

#include "table.h"

namespace sq {

class UserData : public Collectable {
 public:
  // A zero-size request still allocates one byte.
  UserData(SharedState* ss, SQUnsignedInteger sz) : Collectable(ss), size(sz), data(new char[sz ? sz : 1]) {}
  ~UserData() override {
    // The release hook runs with the block and its size before the block is freed.
    if (hook) hook(data, SQInteger(size));
    delete[] data;
    if (delegate && --delegate->refs == 0) releaseObject(delegate);
  }
  void markChildren(Marker& m) override {
    if (delegate) m.markObject(delegate);
  }
  void clearReferences() override {
    // The field is cleared before the count is dropped, so this object holds no pointer to a table
    // that may be released.
    Table* d = delegate;
    delegate = nullptr;
    if (d && --d->refs == 0) releaseObject(d);
  }
  SQObjectType objectType() const override { return OT_USERDATA; }

  Table* delegate = nullptr;
  SQUserPointer typetag = nullptr;
  SQRELEASEHOOK hook = nullptr;
  SQUnsignedInteger size;
  char* data;
};

}  // namespace sq
