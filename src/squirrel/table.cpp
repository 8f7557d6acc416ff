/*
 * Implements a hash table whose collision chains are links stored inside one node array. find
 * follows a chain from the key's main position, which is the hash masked by the power-of-two size.
 * insertKey puts a new key in its main position, or, on a collision, uses the node at firstFree_,
 * moving the occupant out when it came from another chain. firstFree_ only moves downward; when it
 * passes node 0, rehash rebuilds the array sized from the live count. Removal nulls the key but
 * keeps its link, so chains through that node stay reachable.
 */
#include "table.h"

#include "string.h"

namespace sq {

namespace {
// This is the smallest node array. Sizes stay powers of two from here, so masking yields a valid
// index.
constexpr SQInteger kMinNodes = 4;

// Compares type and payload word. Strings compare by pointer, and integer 1 and float 1.0 differ
// by type.
bool sameKey(const Value& a, const Value& b) {
  return a.type == b.type && a.u.pUserPointer == b.u.pUserPointer;
}
}  // namespace

// Integers and bools hash by value, and floats by their truncated integer, so 2.5 shares a main
// position with 2 but is a different key. Other objects hash by address, with the low 3 bits
// dropped and the high bits folded in.
SQHash hashKey(const Value& key) {
  switch (key.type) {
    case OT_STRING: return key.str()->hash;
    case OT_INTEGER:
    case OT_BOOL: return SQHash(key.u.nInteger);
    case OT_FLOAT: return SQHash(floatToInt(key.u.fFloat));
    default: {
      auto addr = reinterpret_cast<uintptr_t>(key.u.pUserPointer);
      return SQHash(addr >> 3) ^ SQHash(addr >> 35);
    }
  }
}

Table::Table(SharedState* ss, SQInteger sizeHint) : Collectable(ss) {
  // The hint is rounded up to a power of two of at least 4: a hint of 5 gives 8.
  SQInteger size = kMinNodes;
  while (size < sizeHint) size <<= 1;
  allocNodes(size);
}

Table::~Table() {
  delete[] nodes_;
  if (delegate && --delegate->refs == 0) releaseObject(delegate);
}

void Table::allocNodes(SQInteger size) {
  nodes_ = new Node[size_t(size)];
  size_ = size;
  // Searching for a free node starts at the last node. Every node starts with a null key and no
  // link. count_ is not reset here.
  firstFree_ = &nodes_[size - 1];
}

void Table::markChildren(Marker& m) {
  for (SQInteger i = 0; i < size_; i++) {
    if (nodes_[i].key.isNull()) continue;
    m.mark(nodes_[i].key);
    m.mark(nodes_[i].val);
  }
  if (delegate) m.markObject(delegate);
}

// A fresh minimum array is installed before the old one is deleted, and the delegate count is
// dropped last. Old keys and values are therefore released while the table already refers only to
// valid empty storage.
void Table::clearReferences() {
  Node* old = nodes_;
  Table* d = delegate;
  delegate = nullptr;
  allocNodes(kMinNodes);
  count_ = 0;
  delete[] old;
  if (d && --d->refs == 0) releaseObject(d);
}

Value* Table::find(const Value& key) const {
  // A null key is never stored, so looking one up finds nothing.
  if (key.type == OT_STRING) return findString(key.str());
  if (key.isNull()) return nullptr;
  for (Node* n = mainPosition(key); n; n = nextOf(n)) {
    if (sameKey(n->key, key)) return &n->val;
  }
  return nullptr;
}

bool Table::get(const Value& key, Value& out) const {
  Value* v = find(key);
  if (!v) return false;
  out = *v;
  return true;
}

bool Table::setExisting(const Value& key, const Value& val) {
  Value* v = find(key);
  if (!v) return false;
  *v = val;
  return true;
}

void Table::newSlot(const Value& key, const Value& val) {
  if (Value* v = find(key)) {
    *v = val;
    return;
  }
  Node* n = insertKey(key);
  n->val = val;
}

// Places a new key (absent from the table) and returns its node.
Table::Node* Table::insertKey(const Value& key) {
  for (;;) {
    Node* mp = mainPosition(key);
    Node* placed = nullptr;
    if (mp->key.isNull()) {
      placed = mp;
    } else {
      // On a collision, the occupant moves to the free node only if it is not at its own main
      // position and mp lies above the free node. Otherwise the new key takes the free node and is
      // linked right after mp.
      Node* f = firstFree_;
      Node* othermp = mainPosition(mp->key);
      if (mp > f && othermp != mp) {
        // Walks the occupant's own chain to the node linking to mp, then relinks that node to f so
        // the chain stays whole.
        Node* prev = othermp;
        while (nextOf(prev) != mp) prev = nextOf(prev);
        setNext(prev, f);
        f->key = std::move(mp->key);
        f->val = std::move(mp->val);
        setNext(f, nextOf(mp));
        mp->key.setNull();
        mp->val.setNull();
        setNext(mp, nullptr);
        placed = mp;
      } else {
        setNext(f, nextOf(mp));
        setNext(mp, f);
        placed = f;
      }
    }
    // Copy assignment leaves the link field untouched, so the links set above survive.
    placed->key = key;
    count_++;
    // Moves firstFree_ down past nodes that are occupied or still carry a link, such as deleted
    // chain members. This may skip the node just used.
    for (;;) {
      if (firstFree_->key.isNull() && firstFree_->key.link == kNoLink) return placed;
      if (firstFree_ == nodes_) break;
      firstFree_--;
    }
    // No free node left: rebuild with the new key in it, then find it again.
    rehash(true);
    Value* v = find(key);
    for (SQInteger i = 0; i < size_; i++) {
      if (&nodes_[i].val == v) return &nodes_[i];
    }
    return nullptr;
  }
}

// Picks the size from the live count. At least three quarters full doubles the array: 8 nodes with
// count 6 become 16. At most a quarter full with size above 4 halves it: 16 with count 4 become 8.
// Otherwise a forced rebuild keeps the size and an unforced one returns.
void Table::rehash(bool force) {
  SQInteger oldSize = size_;
  SQInteger size = oldSize < kMinNodes ? kMinNodes : oldSize;
  SQInteger newSize;
  if (count_ >= size - size / 4) newSize = size * 2;
  else if (count_ <= size / 4 && size > kMinNodes) newSize = size / 2;
  else if (force) newSize = size;
  else return;
  Node* old = nodes_;
  allocNodes(newSize);
  // insertKey recounts the keys from zero while the old ones are reinserted, with keys copied and
  // values moved.
  count_ = 0;
  for (SQInteger i = 0; i < oldSize; i++) {
    if (old[i].key.isNull()) continue;
    Node* n = insertKey(old[i].key);
    n->val = std::move(old[i].val);
  }
  delete[] old;
}

bool Table::remove(const Value& key) {
  if (key.isNull()) return false;
  for (Node* n = mainPosition(key); n; n = nextOf(n)) {
    if (sameKey(n->key, key)) {
      // The key and value are moved into locals, so the objects they hold are released only at
      // return, after the slot is cleared and the table possibly shrunk.
      Value oldKey = std::move(n->key);
      Value oldVal = std::move(n->val);
      // The link is kept so that later chain members stay reachable, and the node is not taken as
      // free while it is linked.
      n->key.setNull();
      count_--;
      rehash(false);
      return true;
    }
  }
  return false;
}

void Table::clear() {
  Node* old = nodes_;
  SQInteger oldSize = size_;
  // Installs an empty array of the same size. rehash(true) with count 0 then halves it if it is
  // above 4, or rebuilds it at 4. The old nodes are deleted last.
  nodes_ = new Node[size_t(oldSize)];
  firstFree_ = &nodes_[oldSize - 1];
  count_ = 0;
  rehash(true);
  delete[] old;
}

// The iterator is the index just past the node last returned. Deleted and empty slots are skipped,
// so the order is node order.
SQInteger Table::next(SQInteger iter, Value& key, Value& val) const {
  for (SQInteger i = iter; i < size_; i++) {
    if (!nodes_[i].key.isNull()) {
      key = nodes_[i].key;
      val = nodes_[i].val;
      return i + 1;
    }
  }
  return -1;
}

Table* Table::clone() const {
  // Keys are reinserted one by one into a table sized from this table's node count. The delegate
  // is shared, so its count goes up.
  Table* t = new Table(shared, size_);
  for (SQInteger i = 0; i < size_; i++) {
    if (!nodes_[i].key.isNull()) t->newSlot(nodes_[i].key, nodes_[i].val);
  }
  if (delegate) {
    t->delegate = delegate;
    delegate->refs++;
  }
  return t;
}

}  // namespace sq
