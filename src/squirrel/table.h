// Hash table with chained nodes inside one node array and a free pointer that
// moves downward. Invariant: the layout (main positions, collision moves,
// rebuild sizes) follows the reference exactly, because iteration order is
// node order and scripts observe it.
#pragma once

#include "collectable.h"
#include "string.h"

namespace sq {

SQHash hashKey(const Value& key);

class Table : public Collectable {
 public:
  // Aligned so no node straddles two cache lines: a lookup costs one miss.
  struct alignas(32) Node {
    Node() { key.link = kNoLink; }
    Value key;  // key.link: index of the next node of the chain
    Value val;
  };
  static constexpr int32_t kNoLink = -1;

  Table(SharedState* ss, SQInteger sizeHint);
  ~Table() override;
  void markChildren(Marker& m) override;
  void clearReferences() override;
  SQObjectType objectType() const override { return OT_TABLE; }

  // Own-slot lookup; null when the key is absent.
  Value* find(const Value& key) const;
  Value* findString(const String* key) const {
    for (Node* n = &nodes_[key->hash & (size_ - 1)]; n; n = nextOf(n)) {
      if (n->key.type == OT_STRING && n->key.str() == key) return &n->val;
    }
    return nullptr;
  }
  bool get(const Value& key, Value& out) const;
  bool setExisting(const Value& key, const Value& val);
  // Creates or overwrites the own slot. The key must not be null.
  void newSlot(const Value& key, const Value& val);
  bool remove(const Value& key);
  void clear();
  SQInteger count() const { return count_; }
  // Iteration: iterator 0 starts; returns the next iterator or -1 at the end.
  SQInteger next(SQInteger iter, Value& key, Value& val) const;
  Table* clone() const;

  Table* delegate = nullptr;  // counted reference

 private:
  Node* mainPosition(const Value& key) const { return &nodes_[hashKey(key) & (size_ - 1)]; }
  Node* nextOf(const Node* n) const { return n->key.link == kNoLink ? nullptr : &nodes_[n->key.link]; }
  void setNext(Node* n, const Node* next) { n->key.link = next ? int32_t(next - nodes_) : kNoLink; }
  void allocNodes(SQInteger size);
  Node* insertKey(const Value& key);
  void rehash(bool force);

  Node* nodes_ = nullptr;
  SQInteger size_ = 0;
  SQInteger count_ = 0;
  Node* firstFree_ = nullptr;
};

}  // namespace sq
