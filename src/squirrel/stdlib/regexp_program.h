// The compiled form of a pattern: a tree of nodes in one array. Siblings of a
// sequence are chained through `next`; indices instead of pointers keep the
// program copyable and bounds-checkable.
#pragma once

#include <bitset>
#include <cstdint>
#include <vector>

namespace sqstd {

enum class RegexpNodeKind : uint8_t {
  Char,
  Any,
  Class,
  StartOfText,
  EndOfText,
  WordBoundary,
  NotWordBoundary,
  Group,
  Alternation,
  Repeat,
};

inline constexpr int32_t kNoNode = -1;
inline constexpr int32_t kNoCapture = -1;
inline constexpr uint32_t kUnboundedRepeat = 0xFFFF;

using RegexpCharSet = std::bitset<256>;

struct RegexpNode {
  RegexpNodeKind kind = RegexpNodeKind::Char;
  uint8_t ch = 0;
  int32_t next = kNoNode;
  // Group: first child; Alternation: left chain; Repeat: operand.
  int32_t left = kNoNode;
  // Alternation: right chain.
  int32_t right = kNoNode;
  // Group: capture number or kNoCapture; Class: index into the class sets.
  int32_t index = kNoCapture;
  uint32_t min = 0;
  uint32_t max = 0;
};

struct RegexpProgram {
  std::vector<RegexpNode> nodes;
  std::vector<RegexpCharSet> classes;
  int32_t groupCount = 0;
  int32_t root = kNoNode;
};

}  // namespace sqstd
