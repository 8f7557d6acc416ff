// Turns a pattern into a RegexpProgram. Sequences and alternatives are parsed
// iteratively; only parentheses recurse, and their depth is capped, so no
// pattern can exhaust the stack.
#pragma once

#include "regexp_program.h"

#include <optional>
#include <string_view>

namespace sqstd {

class RegexpCompiler {
 public:
  static constexpr int32_t kMaxGroupNesting = 200;

  // Throws RegexpError with the language's compile error text.
  static RegexpProgram compile(std::string_view pattern);

 private:
  struct ClassItem {
    bool isClass;
    uint8_t ch;
  };

  explicit RegexpCompiler(std::string_view pattern);

  bool atEnd() const { return pos_ >= pattern_.size(); }
  uint8_t peek() const { return atEnd() ? 0 : static_cast<uint8_t>(pattern_[pos_]); }
  bool peekIs(char c) const { return !atEnd() && pattern_[pos_] == c; }
  void expect(char c);
  int32_t newNode(RegexpNodeKind kind);
  int32_t newClassNode(const RegexpCharSet& set);

  int32_t parseAlternatives(int32_t depth);
  int32_t parseBranch(int32_t depth);
  int32_t parseSequence(int32_t depth);
  bool endsSequence() const;
  int32_t parseElement(int32_t depth);
  int32_t parseAtom(int32_t depth);
  int32_t parseGroup(int32_t depth);
  int32_t parseClass();
  void addClassRange(RegexpCharSet& set, const ClassItem& first);
  int32_t parseCharNode();
  ClassItem parseClassItem();
  std::optional<RegexpNodeKind> parseBoundary();
  int32_t applyQuantifier(int32_t operand);
  uint32_t parseCount();

  std::string_view pattern_;
  size_t pos_ = 0;
  RegexpProgram program_;
};

}  // namespace sqstd
