/*
 * Runs a compiled node tree over one text by recursive descent, where every node visit passes
 * through matchNode, which charges one level of depth and one step of a budget and throws when
 * either limit is passed. A caller must call begin once per text, then attempt for each start
 * position; the budget set by begin is shared by every attempt until the next begin. Each node
 * gets a follower, the node that comes after it, so a repetition can look ahead and stop early.
 * Group spans live in spans_ and recorded_, and journal_ lists which groups were recorded, so a
 * failed branch can undo them with rollback.
 */
#include "regexp_matcher.h"

#include "regexp_error.h"

#include <algorithm>
#include <cctype>

namespace sqstd {

namespace {

constexpr const char* kTooComplex = "regexp too complex";

// A max of kUnboundedRepeat means there is no upper limit; for {2,3} the counts 2 and 3 fit and 1
// does not.
bool countFits(const RegexpNode& repeat, uint32_t count) {
  return count >= repeat.min && (repeat.max == kUnboundedRepeat || count <= repeat.max);
}

// Stack guard for the recursive matcher: one level per nested node visit.
class DepthScope {
 public:
  // The increment is undone before throwing because a constructor that throws never runs its
  // destructor, which would otherwise keep depth_ balanced.
  explicit DepthScope(int32_t& depth) : depth_(depth) {
    if (++depth_ > RegexpMatcher::kMaxDepth) {
      --depth_;
      throw RegexpError(kTooComplex);
    }
  }
  ~DepthScope() { --depth_; }
  DepthScope(const DepthScope&) = delete;
  DepthScope& operator=(const DepthScope&) = delete;

 private:
  int32_t& depth_;
};

}  // namespace

RegexpMatcher::RegexpMatcher(RegexpProgram program)
    : program_(std::move(program)),
      spans_(program_.groupCount),
      recorded_(program_.groupCount),
      journal_() {
  // A group records at most once per attempt (recorded_ guards it), so the journal never holds
  // more than groupCount entries.
  journal_.reserve(program_.groupCount);
}

void RegexpMatcher::begin(std::string_view text) {
  text_ = text;
  length_ = static_cast<int32_t>(text.size());
  // For a 100-byte text the budget is 10,000,000 + 64 * 100 = 10,006,400 steps, spent across all
  // attempts of one search.
  stepsLeft_ = kBaseStepBudget + kStepBudgetPerByte * static_cast<int64_t>(text.size());
}

int32_t RegexpMatcher::attempt(int32_t p) {
  // Clears every capture from the previous attempt so each group can record afresh.
  rollback(0);
  std::fill(spans_.begin(), spans_.end(), RegexpSpan{});
  std::fill(recorded_.begin(), recorded_.end(), 0);
  return matchNode(program_.root, p, kNoNode);
}

RegexpSpan RegexpMatcher::group(int32_t index) const { return spans_[index]; }

// Past the text the current character is NUL, as at a C string's end.
uint8_t RegexpMatcher::charAt(int32_t p) const {
  return p >= 0 && p < length_ ? static_cast<uint8_t>(text_[p]) : 0;
}

bool RegexpMatcher::isSpaceAt(int32_t p) const { return std::isspace(charAt(p)) != 0; }

// White space decides, not word characters, and the last character of a word
// counts as a boundary too.
bool RegexpMatcher::isBoundary(int32_t p) const {
  // For "ab c": p=0 is a boundary (word start), p=1 is one (its last character 'b' is followed by
  // a space), p=2 is one (a space before 'c'), and p=4, the end, is one because 'c' precedes it.
  return (p == 0 && !isSpaceAt(p)) || (p == length_ && p > 0 && !isSpaceAt(p - 1)) ||
         (!isSpaceAt(p) && isSpaceAt(p + 1)) || (isSpaceAt(p) && !isSpaceAt(p + 1));
}

// A consuming element may take the NUL just past the text, never more.
int32_t RegexpMatcher::consumeIf(int32_t p, bool matches) const {
  // For a 3-byte text, p=3 yields 4 and p=4 yields kFail.
  return matches && p <= length_ ? p + 1 : kFail;
}

int32_t RegexpMatcher::matchNode(int32_t node, int32_t p, int32_t follower) {
  DepthScope scope(depth_);
  if (--stepsLeft_ < 0) throw RegexpError(kTooComplex);
  return matchNodeOfKind(program_.nodes[node], p, follower);
}

int32_t RegexpMatcher::matchNodeOfKind(const RegexpNode& node, int32_t p, int32_t follower) {
  switch (node.kind) {
    case RegexpNodeKind::Char:
      // Past the text charAt gives 0, so a NUL Char node matches at length_.
      return consumeIf(p, charAt(p) == node.ch);
    case RegexpNodeKind::Any:
      return consumeIf(p, true);
    case RegexpNodeKind::Class:
      return consumeIf(p, program_.classes[node.index][charAt(p)]);
    case RegexpNodeKind::StartOfText:
      return p == 0 ? p : kFail;
    case RegexpNodeKind::EndOfText:
      return p == length_ ? p : kFail;
    case RegexpNodeKind::WordBoundary:
      return isBoundary(p) ? p : kFail;
    case RegexpNodeKind::NotWordBoundary:
      return isBoundary(p) ? kFail : p;
    case RegexpNodeKind::Group:
      return matchGroup(node, p, follower);
    case RegexpNodeKind::Alternation:
      return matchAlternation(node, p);
    case RegexpNodeKind::Repeat:
      return matchRepeat(node, p, follower);
  }
  // Reached only for a kind value outside the enumerators.
  return kFail;
}

int32_t RegexpMatcher::matchGroup(const RegexpNode& node, int32_t p, int32_t follower) {
  size_t mark = journal_.size();
  // recorded_ is set before the children run, so a nested or repeated pass of the same group
  // inside this one does not record again; a failure clears it through rollback.
  bool records = node.index != kNoCapture && !recorded_[node.index];
  if (records) {
    recorded_[node.index] = 1;
    journal_.push_back(node.index);
  }
  int32_t cur = p;
  for (int32_t child = node.left; child != kNoNode; child = program_.nodes[child].next) {
    int32_t next = program_.nodes[child].next;
    // The last child is followed by the group's own follower, so a repetition at the end of the
    // group can look beyond it.
    cur = matchNode(child, cur, next != kNoNode ? next : follower);
    if (cur == kFail) {
      // Takes back this group's record and everything recorded by its children.
      rollback(mark);
      return kFail;
    }
  }
  if (records) spans_[node.index] = {p, cur};
  return cur;
}

// Elements of an alternative have no follower beyond their own siblings.
int32_t RegexpMatcher::matchChain(int32_t first, int32_t p) {
  int32_t cur = p;
  // Stops at the first failing element; the chain's result is then kFail.
  for (int32_t e = first; e != kNoNode && cur != kFail; e = program_.nodes[e].next) {
    cur = matchNode(e, cur, kNoNode);
  }
  return cur;
}

// The right side of A|B|C is itself an alternation; walk it in a loop.
int32_t RegexpMatcher::matchAlternation(const RegexpNode& node, int32_t p) {
  const RegexpNode* alternation = &node;
  while (true) {
    size_t mark = journal_.size();
    // Each alternative starts from the same p; the first one that matches is kept and later ones
    // are never tried, even if what follows the alternation then fails.
    int32_t end = matchChain(alternation->left, p);
    if (end != kFail) return end;
    rollback(mark);
    const RegexpNode& right = program_.nodes[alternation->right];
    if (right.kind != RegexpNodeKind::Alternation) return matchChain(alternation->right, p);
    alternation = &right;
  }
}

// What the stop element itself is followed by while it is tried ahead.
int32_t RegexpMatcher::stopFollowerOf(int32_t stop, int32_t follower) const {
  int32_t next = program_.nodes[stop].next;
  if (next != kNoNode) return next;
  return follower != kNoNode ? program_.nodes[follower].next : kNoNode;
}

bool RegexpMatcher::probe(int32_t node, int32_t p, int32_t follower) {
  size_t mark = journal_.size();
  // The look-ahead spends steps and depth like any other match, and rollback keeps its captures
  // from being kept.
  bool matched = matchNode(node, p, follower) != kFail;
  rollback(mark);
  return matched;
}

int32_t RegexpMatcher::matchRepeat(const RegexpNode& node, int32_t p, int32_t follower) {
  int32_t stop = node.next != kNoNode ? node.next : follower;
  // A stop that is itself an optional repetition always matches, so probing it would end the loop
  // after one pass; it is not probed.
  bool probes = stop != kNoNode && !(program_.nodes[stop].kind == RegexpNodeKind::Repeat &&
                                     program_.nodes[stop].min == 0);
  int32_t stopFollower = probes ? stopFollowerOf(stop, follower) : kNoNode;
  bool unbounded = node.max == kUnboundedRepeat;
  uint32_t count = 0;
  int32_t good = p;
  while (unbounded || count < node.max) {
    // The operand gets the stop as its follower so repetitions inside it can probe too.
    int32_t end = matchNode(node.left, good, stop);
    if (end == kFail) break;
    ++count;
    bool advanced = end != good;
    good = end;
    bool stopMatches = probes && probe(stop, end, stopFollower);
    // For pattern a*a over "aa", the first pass ends at 1, the probe for 'a' at 1 succeeds and
    // count 1 fits, so the repetition takes one 'a' and leaves the other.
    if (stopMatches && countFits(node, count)) break;
    if (end >= length_) break;
    if (!advanced) {
      // Every further pass would end here too: settle the count the loop
      // would reach instead of spinning.
      uint32_t wanted = std::max(count, node.min);
      // For {3,} after one empty pass the count becomes 3; for a bounded {2,5} whose stop did not
      // match it becomes 5, the count the loop would have reached.
      count = unbounded ? wanted : (stopMatches ? std::min(wanted, node.max) : node.max);
      break;
    }
  }
  return countFits(node, count) ? good : kFail;
}

void RegexpMatcher::rollback(size_t mark) {
  // Undoes entries newest first, down to the journal size saved at mark.
  while (journal_.size() > mark) {
    int32_t index = journal_.back();
    journal_.pop_back();
    recorded_[index] = 0;
    spans_[index] = {};
  }
}

}  // namespace sqstd
