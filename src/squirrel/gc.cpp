// Reference release, the collectable-object list and the cycle collector.
// Releases are queued and drained iteratively so that freeing a long chain of
// objects never recurses deeply on the C stack.
#include <sys/mman.h>

#include "vm.h"

namespace sq {

// When the dying object has a weak reference object, that reference's target is set to null in
// place, so holders of the weak reference read null afterwards; the link is then dropped.
RefCounted::~RefCounted() {
  if (weak) {
    weak->target._type = OT_NULL;
    weak->target._unVal.pUserPointer = nullptr;
    weak = nullptr;
  }
}

// Only the outermost call on a thread drains the queue. A release made inside some destroy() on
// that thread only queues and returns, and the running loop pops it next. A chain A then B then C
// is therefore freed one object per loop turn, not through nested destroy calls.
void releaseObject(RefCounted* o) {
  thread_local std::vector<RefCounted*> pending;
  thread_local bool draining = false;
  pending.push_back(o);
  if (draining) return;
  draining = true;
  while (!pending.empty()) {
    RefCounted* x = pending.back();
    pending.pop_back();
    x->destroy();
  }
  draining = false;
}

const char* typeName(SQObjectType t) {
  switch (t) {
    case OT_NULL: return "null";
    case OT_INTEGER: return "integer";
    case OT_FLOAT: return "float";
    case OT_BOOL: return "bool";
    case OT_STRING: return "string";
    case OT_TABLE: return "table";
    case OT_ARRAY: return "array";
    case OT_USERDATA:
    case OT_USERPOINTER: return "userdata";
    case OT_CLOSURE:
    case OT_NATIVECLOSURE: return "function";
    case OT_GENERATOR: return "generator";
    case OT_THREAD: return "thread";
    case OT_FUNCPROTO: return "function";
    case OT_CLASS: return "class";
    case OT_INSTANCE: return "instance";
    case OT_WEAKREF: return "weakref";
  }
  return "unknown";
}

Collectable::Collectable(SharedState* ss) : shared(ss) { ss->link(this); }

Collectable::~Collectable() { shared->unlink(this); }

// Strings, function prototypes and weak references are counted but never traced, so only
// Collectable objects reach the cast and the worklist.
void Marker::mark(const Value& v) {
  if (!isRefCounted(v.type)) return;
  switch (v.type) {
    case OT_STRING:
    case OT_FUNCPROTO:
    case OT_WEAKREF: return;
    default: markObject(static_cast<Collectable*>(v.ref()));
  }
}

// The mark is set before queuing, so each object enters the worklist at most once per collection
// and cycles cannot loop.
void Marker::markObject(Collectable* c) {
  if (!c || c->marked) return;
  c->marked = true;
  pending.push_back(c);
}

void SharedState::link(Collectable* c) {
  c->gcNext = gcList;
  if (gcList) gcList->gcPrev = c;
  gcList = c;
}

// Both links are cleared after removal, so unlinking the same object again changes nothing.
void SharedState::unlink(Collectable* c) {
  if (c->gcPrev) c->gcPrev->gcNext = c->gcNext;
  else if (gcList == c) gcList = c->gcNext;
  if (c->gcNext) c->gcNext->gcPrev = c->gcPrev;
  c->gcPrev = c->gcNext = nullptr;
}

// Marks from the VMs and root tables through an explicit worklist; anything left unmarked on the
// list is unreachable. Returns how many such objects were found.
SQInteger SharedState::collectGarbage(VM* rootVm) {
  Marker m;
  m.markObject(mainVm ? mainVm : rootVm);
  m.markObject(rootVm);
  m.mark(registry);
  m.mark(constTable);
  m.mark(hostRefs);
  for (const Value& d : delegates) m.mark(d);
  while (!m.pending.empty()) {
    Collectable* c = m.pending.back();
    m.pending.pop_back();
    c->markChildren(m);
  }
  std::vector<Collectable*> dead;
  for (Collectable* c = gcList; c; c = c->gcNext) {
    if (c->marked) c->marked = false;
    else dead.push_back(c);
  }
  // Every dead object gets an extra reference first, so clearing one cannot free another during
  // the pass. Clearing then breaks the cycles, and dropping the extra reference frees those that
  // reach zero.
  for (Collectable* c : dead) c->refs++;
  for (Collectable* c : dead) c->clearReferences();
  for (Collectable* c : dead) {
    if (--c->refs == 0) releaseObject(c);
  }
  return SQInteger(dead.size());
}

// Empties every object so all cycles break, then lets reference counting free them.
void SharedState::releaseAll() {
  closing = true;
  std::vector<Collectable*> all;
  for (Collectable* c = gcList; c; c = c->gcNext) all.push_back(c);
  for (Collectable* c : all) c->refs++;
  for (Collectable* c : all) c->clearReferences();
  registry.setNull();
  constTable.setNull();
  hostRefs.setNull();
  for (Value& d : delegates) d.setNull();
  for (Collectable* c : all) {
    if (--c->refs == 0) releaseObject(c);
  }
}

SharedState::SharedState() {
  for (int i = 0; i < MT_COUNT; i++) metaNames[i] = str(kMetamethodNames[i]);
  constructorName = str("constructor");
  thisName = str("this");
  registry = Value(OT_TABLE, new Table(this, 0));
  constTable = Value(OT_TABLE, new Table(this, 0));
  hostRefs = Value(OT_TABLE, new Table(this, 0));
}

SharedState::~SharedState() {
  for (Value& v : metaNames) v.setNull();
  constructorName.setNull();
  thisName.setNull();
}

}  // namespace sq
