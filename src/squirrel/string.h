// Interned immutable byte strings. Invariant: for any byte sequence at most one
// live String exists per shared state, so string equality is pointer equality.
// The bytes are followed by a NUL for C callers (the length is authoritative).
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "value.h"

namespace sq {

class StringTable;

class String : public RefCounted {
 public:
  void destroy() override;
  std::string_view view() const { return {data, size_t(length)}; }
  const char* c_str() const { return data; }

  SQHash hash;
  StringTable* owner;
  String* chainNext;
  SQInteger length;
  char data[1];
};

SQHash hashString(const char* s, size_t len);
SQHash hashConcat(std::string_view a, std::string_view b);

class StringTable {
 public:
  StringTable();
  ~StringTable();
  String* intern(const char* s, size_t len);
  String* intern(std::string_view s) { return intern(s.data(), s.size()); }
  // Interns the concatenation a + b without building it first.
  String* internConcat(std::string_view a, std::string_view b);
  void remove(String* s);

 private:
  void grow();
  String* find(SQHash h, std::string_view a, std::string_view b) const;
  String* add(SQHash h, std::string_view a, std::string_view b);
  std::vector<String*> buckets_;
  size_t count_ = 0;
};

}  // namespace sq
