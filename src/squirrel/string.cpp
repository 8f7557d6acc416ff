/*
 * Interns strings in a chained hash table so that each byte sequence maps to a single String
 * object. internConcat hashes the would-be concatenation and searches the bucket chain. Only on a
 * miss does it allocate a String whose bytes and trailing NUL share one block, and link it at the
 * head of its bucket. destroy unlinks a string from its owner before freeing it. The table's
 * destructor clears owner on strings still chained, which makes a later remove return at once.
 */
#include "string.h"

#include <new>

namespace sq {

namespace {
SQHash mixByte(SQHash h, char c) {
  // The byte is sign-extended through signed char and int16_t, then kept as 16 bits, so byte 0x80
  // mixes in as 0xFF80 rather than 128.
  SQHash w = uint16_t(int16_t(static_cast<signed char>(c)));
  return h ^ ((h << 5) + (h >> 2) + w);
}
}  // namespace

SQHash hashString(const char* s, size_t len) { return hashConcat(std::string_view(s, len), {}); }

// The reference's string hash of a + b: long strings mix only a prefix.
SQHash hashConcat(std::string_view a, std::string_view b) {
  size_t len = a.size() + b.size();
  SQHash h = SQHash(len);
  // step is len/32 made odd, at least 1. i advances by one while l1 counts down by step, so only a
  // prefix is mixed. A 100-byte string has step 3 and mixes its first 33 bytes; strings under 64
  // bytes have step 1 and mix every byte.
  size_t step = (len >> 5) | 1;
  size_t i = 0;
  // Index i runs across a and then b, so the concatenation is hashed without being built.
  for (size_t l1 = len; l1 >= step; l1 -= step, i++) h = mixByte(h, i < a.size() ? a[i] : b[i - a.size()]);
  return h;
}

// The unlink comes first because remove reads hash and chainNext. The object was built with
// placement new on raw operator new memory in add, so it is destroyed and freed the same way.
void String::destroy() {
  owner->remove(this);
  this->~String();
  ::operator delete(static_cast<void*>(this));
}

StringTable::StringTable() : buckets_(256, nullptr) {}

// Only clears owner on strings still chained; the strings themselves are not freed here.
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
  return internConcat(std::string_view(s, len), {});
}

String* StringTable::internConcat(std::string_view a, std::string_view b) {
  SQHash h = hashConcat(a, b);
  if (String* found = find(h, a, b)) return found;
  return add(h, a, b);
}

String* StringTable::find(SQHash h, std::string_view a, std::string_view b) const {
  size_t len = a.size() + b.size();
  // Masking the hash needs a power-of-two bucket count: 256 at the start, doubled by grow. Hash
  // and length are compared before any memcmp, and an empty part skips its memcmp.
  for (String* e = buckets_[h & (buckets_.size() - 1)]; e; e = e->chainNext) {
    if (e->hash == h && size_t(e->length) == len && (a.empty() || std::memcmp(e->data, a.data(), a.size()) == 0) &&
        (b.empty() || std::memcmp(e->data + a.size(), b.data(), b.size()) == 0)) {
      return e;
    }
  }
  return nullptr;
}

String* StringTable::add(SQHash h, std::string_view a, std::string_view b) {
  size_t len = a.size() + b.size();
  void* mem = ::operator new(sizeof(String) + len);
  String* str = new (mem) String();
  str->owner = this;
  str->hash = h;
  str->length = SQInteger(len);
  if (!a.empty()) std::memcpy(str->data, a.data(), a.size());
  if (!b.empty()) std::memcpy(str->data + a.size(), b.data(), b.size());
  str->data[len] = 0;
  size_t bucket = h & (buckets_.size() - 1);
  str->chainNext = buckets_[bucket];
  buckets_[bucket] = str;
  // The table grows once the count exceeds the bucket count, so the 257th string doubles 256
  // buckets to 512.
  if (++count_ > buckets_.size()) grow();
  return str;
}

// Walks from the bucket head to the link that points at s and splices s out. A string whose owner
// is null is skipped.
void StringTable::remove(String* s) {
  if (!s->owner) return;
  String** link = &buckets_[s->hash & (buckets_.size() - 1)];
  while (*link != s) link = &(*link)->chainNext;
  *link = s->chainNext;
  count_--;
}

// Relinks the existing nodes into twice as many buckets without copying any string. Each chain is
// rebuilt by head insertion, which can reverse the relative order of entries that share a bucket.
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
