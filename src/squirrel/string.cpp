#include "string.h"

#include <new>

namespace sq {

SQHash hashString(const char* s, size_t len) {
  SQHash h = SQHash(len);
  size_t step = (len >> 5) | 1;
  for (size_t l1 = len; l1 >= step; l1 -= step) {
    SQHash w = uint16_t(int16_t(static_cast<signed char>(*s++)));
    h = h ^ ((h << 5) + (h >> 2) + w);
  }
  return h;
}

void String::destroy() {
  owner->remove(this);
  this->~String();
  ::operator delete(static_cast<void*>(this));
}

StringTable::StringTable() : buckets_(256, nullptr) {}

StringTable::~StringTable() {
  for (String* s : buckets_) {
    while (s) {
      String* next = s->chainNext;
      s->owner = nullptr;
      s = next;
    }
  }
}

String* StringTable::intern(const char* s, size_t len) {
  SQHash h = hashString(s, len);
  size_t mask = buckets_.size() - 1;
  for (String* e = buckets_[h & mask]; e; e = e->chainNext) {
    if (e->hash == h && size_t(e->length) == len && std::memcmp(e->data, s, len) == 0) return e;
  }
  void* mem = ::operator new(sizeof(String) + len);
  String* str = new (mem) String();
  str->owner = this;
  str->hash = h;
  str->length = SQInteger(len);
  if (len) std::memcpy(str->data, s, len);
  str->data[len] = 0;
  str->chainNext = buckets_[h & mask];
  buckets_[h & mask] = str;
  if (++count_ > buckets_.size()) grow();
  return str;
}

void StringTable::remove(String* s) {
  if (!s->owner) return;
  String** link = &buckets_[s->hash & (buckets_.size() - 1)];
  while (*link != s) link = &(*link)->chainNext;
  *link = s->chainNext;
  count_--;
}

void StringTable::grow() {
  std::vector<String*> fresh(buckets_.size() * 2, nullptr);
  size_t mask = fresh.size() - 1;
  for (String* s : buckets_) {
    while (s) {
      String* next = s->chainNext;
      s->chainNext = fresh[s->hash & mask];
      fresh[s->hash & mask] = s;
      s = next;
    }
  }
  buckets_.swap(fresh);
}

}  // namespace sq
