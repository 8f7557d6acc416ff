// Runs a RegexpProgram over a text. Repetition stops as soon as what follows
// it can match and never backtracks; scripts depend on those results.
//
// Captures: a group records its first successful pass of an attempt; every
// recording is journalled so that a group or alternative that fails, and a
// look-ahead of a repetition, take back what they recorded.
#pragma once

#include "regexp_program.h"

#include <string_view>

namespace sqstd {

struct RegexpSpan {
  int32_t begin = 0;
  int32_t end = 0;
  bool operator==(const RegexpSpan&) const = default;
};

class RegexpMatcher {
 public:
  static constexpr int32_t kFail = -1;
  static constexpr int32_t kMaxDepth = 2000;
  static constexpr int64_t kBaseStepBudget = 10'000'000;
  static constexpr int64_t kStepBudgetPerByte = 64;

  explicit RegexpMatcher(RegexpProgram program);
  int32_t groupCount() const { return program_.groupCount; }

  // Starts a run over text: resets the work budget.
  void begin(std::string_view text);
  // One attempt of the whole pattern at position p; returns its end or kFail.
  // Throws RegexpError when the depth or work limits are exceeded.
  int32_t attempt(int32_t p);
  // Per group: what the last attempt recorded; empty if nothing.
  RegexpSpan group(int32_t index) const;

 private:
  uint8_t charAt(int32_t p) const;
  bool isSpaceAt(int32_t p) const;
  bool isBoundary(int32_t p) const;
  int32_t consumeIf(int32_t p, bool matches) const;

  int32_t matchNode(int32_t node, int32_t p, int32_t follower);
  int32_t matchNodeOfKind(const RegexpNode& node, int32_t p, int32_t follower);
  int32_t matchGroup(const RegexpNode& node, int32_t p, int32_t follower);
  int32_t matchChain(int32_t first, int32_t p);
  int32_t matchAlternation(const RegexpNode& node, int32_t p);
  int32_t matchRepeat(const RegexpNode& node, int32_t p, int32_t follower);
  int32_t stopFollowerOf(int32_t stop, int32_t follower) const;
  bool probe(int32_t node, int32_t p, int32_t follower);
  void rollback(size_t mark);

  RegexpProgram program_;
  std::vector<RegexpSpan> spans_;
  std::vector<uint8_t> recorded_;
  std::vector<int32_t> journal_;
  std::string_view text_;
  int32_t length_ = 0;
  int32_t depth_ = 0;
  int64_t stepsLeft_ = 0;
};

}  // namespace sqstd
