// State shared by a main VM and all its threads: interned strings, the list of
// collectable objects, registry, constant table, default delegates, host hooks.
#pragma once

#include <vector>

#include "class.h"
#include "string.h"
#include "table.h"

namespace sq {

enum DefaultDelegate {
  DD_TABLE, DD_ARRAY, DD_STRING, DD_NUMBER, DD_CLOSURE, DD_GENERATOR, DD_THREAD,
  DD_CLASS, DD_INSTANCE, DD_WEAKREF, DD_COUNT
};

class SharedState {
 public:
  SharedState();
  ~SharedState();
  Value str(std::string_view s) { return Value(OT_STRING, strings.intern(s)); }
  void link(Collectable* c);
  void unlink(Collectable* c);
  SQInteger collectGarbage(VM* rootVm);
  void releaseAll();

  StringTable strings;
  Collectable* gcList = nullptr;
  Value registry;
  Value constTable;
  Value hostRefs;  // table object -> count of sq_addref references
  Value delegates[DD_COUNT];
  Value metaNames[MT_COUNT];
  Value constructorName;
  Value thisName;
  SQPRINTFUNCTION printFn = nullptr;
  SQCOMPILERERROR compilerErrorFn = nullptr;
  SQInteger nativeNesting = 0;
  VM* mainVm = nullptr;
  bool closing = false;
};

}  // namespace sq
