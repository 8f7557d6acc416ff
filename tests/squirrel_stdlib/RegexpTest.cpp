/*
 * Checks the regexp engine's five public operations: whole-text `match`, `search` from an offset,
 * `capture` of groups, `subexpCount` and the messages of compile errors. It also checks how it
 * behaves at its size limits. Each operation has one parameterized test that compiles a fresh
 * `Regexp` per case, fed by tables of cases grouped into suites. Separate plain tests cover the
 * start-offset error, absolute capture offsets and the nesting, repetition and search-time limits.
 */
#include "regexp_engine.h"

#include <gtest/gtest.h>

#include <string>

using sqstd::Regexp;
using sqstd::RegexpError;
using sqstd::RegexpSpan;

namespace {

// One `match` case: the pattern, the text, and whether the pattern must consume the whole text.
struct MatchCase {
  const char* pattern;
  const char* text;
  bool matches;
};

class RegexpMatch : public testing::TestWithParam<MatchCase> {};

// `match` succeeds only when the whole text is consumed, so "a+b" against "aaabc" is false because
// of the trailing c.
TEST_P(RegexpMatch, WholeText) {
  Regexp re(GetParam().pattern);
  EXPECT_EQ(re.match(GetParam().text), GetParam().matches);
}

// Example: "a{2,3}" accepts "aa" but not "aaaa", since the fourth a is left over and `match` needs
// the whole text.
INSTANTIATE_TEST_SUITE_P(
    Transcript, RegexpMatch,
    testing::Values(
        MatchCase{"a+b", "aaab", true}, MatchCase{"a+b", "aaabc", false}, MatchCase{"a+b", "b", false},
        MatchCase{"^\\d+$", "12345", true}, MatchCase{"^\\d+$", "12a45", false},
        MatchCase{"\\w+", "word_1", true}, MatchCase{"\\w+", "two words", false},
        MatchCase{"[a-c]+", "abcabc", true}, MatchCase{"[a-c]+", "abcd", false},
        MatchCase{"[^0-9]+", "letters", true}, MatchCase{"[^0-9]+", "l3tters", false},
        MatchCase{"colou?r", "color", true}, MatchCase{"colou?r", "colour", true},
        MatchCase{"ab*c", "ac", true}, MatchCase{"ab*c", "abbbc", true},
        MatchCase{"a{2,3}", "aa", true}, MatchCase{"a{2,3}", "aaaa", false}, MatchCase{"a{2}", "aa", true},
        MatchCase{"cat|dog", "dog", true}, MatchCase{"cat|dog", "cow", false},
        MatchCase{"x.z", "x-z", true}, MatchCase{"x.z", "xz", false},
        MatchCase{"a\\.b", "a.b", true}, MatchCase{"a\\.b", "axb", false}));

// Repetition stops as soon as what follows can match, with no backtracking.
INSTANTIATE_TEST_SUITE_P(
    Quirks, RegexpMatch,
    testing::Values(MatchCase{"a.*b", "ab", false}, MatchCase{"a.*b", "axb", true},
                    MatchCase{"a.*b", "axbxb", false}, MatchCase{"a.", "a", false},
                    MatchCase{"a*?", "aa?", true}, MatchCase{"*a", "*a", true},
                    MatchCase{"|a", "|a", true}, MatchCase{"())", ")", true},
                    MatchCase{"a{0}", "", true}, MatchCase{"x{3,2}", "xx", false},
                    MatchCase{"[\\b]", "b", true}, MatchCase{"\\q", "q", true},
                    MatchCase{"[+\\-]+", "+-+", true}, MatchCase{"\\x+\\X", "aF9g", true},
                    MatchCase{"\\l\\u", "aB", true}, MatchCase{"\\l\\u", "Ab", false},
                    MatchCase{"\\p\\P", "!a", true}, MatchCase{"\\c\\C", "\tx", true},
                    MatchCase{"\\a\\A", "z1", true}, MatchCase{"\\s\\S", " x", true},
                    MatchCase{"\\w\\W", "_-", true}, MatchCase{"\\d\\D", "5d", true},
                    MatchCase{"\\n\\t\\r\\f\\v", "\n\t\r\f\v", true}));

// Zero-width repetitions settle instead of spinning.
INSTANTIATE_TEST_SUITE_P(
    EmptyRepetition, RegexpMatch,
    testing::Values(MatchCase{"$*", "", true}, MatchCase{"a$*", "a", true},
                    MatchCase{"(a*)*b", "aab", true}, MatchCase{"(?:\\b)+x", "x", true},
                    MatchCase{"(?:\\B){2,5}x", " x", false}, MatchCase{"(?:a?){3}", "a", false}, MatchCase{"(?:a?){3}b", "ab", true}));

// One `search` case; `begin` and `end` are offsets into the whole `text`, counted from its first
// byte and not from `start`.
struct SearchCase {
  const char* pattern;
  std::string text;
  size_t start;
  // When `begin` is negative the case expects no match, and `end` is not looked at.
  int32_t begin;  // -1: no match
  int32_t end;
};

class RegexpSearch : public testing::TestWithParam<SearchCase> {};

TEST_P(RegexpSearch, FirstMatch) {
  const SearchCase& c = GetParam();
  Regexp re(c.pattern);
  std::optional<RegexpSpan> found = re.search(c.text, c.start);
  if (c.begin < 0) {
    EXPECT_FALSE(found.has_value());
  } else {
    // ASSERT rather than EXPECT, so a missing match stops the case before the empty optional is
    // dereferenced.
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, (RegexpSpan{c.begin, c.end}));
  }
}

// Example: "a+b" in "xxaabyy aab" from offset 5 skips the first "aab" and reports 8..11, counted
// from the start of the text.
INSTANTIATE_TEST_SUITE_P(
    Transcript, RegexpSearch,
    testing::Values(SearchCase{"a+b", "xxaabyy", 0, 2, 5}, SearchCase{"a+b", "xxaabyy aab", 5, 8, 11},
                    SearchCase{"a+b", "nothing", 0, -1, 0}, SearchCase{"\\d+", "abc 2024 x", 0, 4, 8},
                    SearchCase{"\\s+", "no-space here", 0, 8, 9}, SearchCase{"end$", "the end", 0, 4, 7},
                    SearchCase{"^the", "at the", 0, -1, 0}, SearchCase{"\\w+", "one two  three", 3, 4, 7},
                    SearchCase{"\\w+", "one two  three", 7, 9, 14}));

// "a*" finds no match in "" but gives the empty span 0..0 in "b". A start equal to the text
// length, as in "x" at 3, gives no match rather than an error.
INSTANTIATE_TEST_SUITE_P(
    Edges, RegexpSearch,
    testing::Values(SearchCase{"a.*b", "axbxb", 0, 0, 3},
                    // Negated classes and '.' take the NUL just past the text.
                    SearchCase{"a[^b]", "a", 0, 0, 2}, SearchCase{"a\\D", "xa", 0, 1, 3},
                    SearchCase{"a..", "a", 0, -1, 0},
                    // The remainder after `start` is the text ^ and \b see.
                    SearchCase{"^b", "ab", 1, 1, 2}, SearchCase{"a*", "", 0, -1, 0},
                    SearchCase{"a*", "b", 0, 0, 0}, SearchCase{"x", "abx", 3, -1, 0},
                    SearchCase{"b", std::string("a\0b", 3), 0, 2, 3},
                    SearchCase{"\\bw", "a word", 0, -1, 0},
                    SearchCase{"a\\b w", "a word", 0, 0, 3}, SearchCase{"o\\b", "two words", 0, 2, 3},
                    SearchCase{"\\Bo", "two words", 0, 5, 6}));

// Only a start past the length throws, for both `search` and `capture`; 4 is one past "abc", while
// 3 is allowed as the Edges suite shows.
TEST(RegexpSearchStart, PastTheEndIsAnError) {
  Regexp re("a");
  EXPECT_THROW(re.search("abc", 4), RegexpError);
  EXPECT_THROW(re.capture("abc", 4), RegexpError);
}

// `groups[0]` is the whole match and the rest are the capturing groups in order; a group that took
// no part is expected as "".
struct CaptureCase {
  const char* pattern;
  const char* text;
  std::vector<std::string> groups;  // empty: no match
};

class RegexpCapture : public testing::TestWithParam<CaptureCase> {};

// The group strings are rebuilt with `substr`, so a group that did not take part must come back as
// a span with `end` equal to `begin` inside the text.
TEST_P(RegexpCapture, Groups) {
  const CaptureCase& c = GetParam();
  Regexp re(c.pattern);
  std::string text = c.text;
  auto spans = re.capture(text, 0);
  if (c.groups.empty()) {
    EXPECT_FALSE(spans.has_value());
    return;
  }
  ASSERT_TRUE(spans.has_value());
  std::vector<std::string> groups;
  for (const RegexpSpan& s : *spans) groups.push_back(text.substr(s.begin, s.end - s.begin));
  EXPECT_EQ(groups, c.groups);
}

// "(a)|(b)" on "b" gives "b" as the whole match, "" for the unused first group and "b" for the
// second.
INSTANTIATE_TEST_SUITE_P(
    Transcript, RegexpCapture,
    testing::Values(
        CaptureCase{"(\\d+)-(\\d+)-(\\d+)", "on 2009-11-15 ok", {"2009-11-15", "2009", "11", "15"}},
        CaptureCase{"(\\w+)@(\\w+)\\.com", "mail joe@example.com now", {"joe@example.com", "joe", "example"}},
        CaptureCase{"(a)|(b)", "b", {"b", "", "b"}},
        CaptureCase{"(\\d+)-(\\d+)-(\\d+)", "no date", {}}));

// A group inside a repetition keeps its first pass; a failed group or
// alternative leaves nothing behind, and later groups still record.
INSTANTIATE_TEST_SUITE_P(
    Groups, RegexpCapture,
    testing::Values(CaptureCase{"(\\w)+", "abc", {"abc", "a"}},
                    CaptureCase{"(?:c|(a)b)", "ad c", {"c", ""}},
                    CaptureCase{"(?:q(x)|(z))", "z", {"z", "", "z"}},
                    CaptureCase{"(?:(a)b)*c", "ac", {"c", ""}},
                    CaptureCase{"x(a*)y", "xy", {"xy", ""}},
                    CaptureCase{"(?:(a)(b)|(a)(c))", "ac", {"ac", "", "", "a", "c"}}));

// Searching "aabbb" from offset 1 gives spans 2..5 for both the whole match and group 1, counted
// from the start of the text and not from the offset.
TEST(RegexpCaptureOffsets, AreAbsolute) {
  Regexp re("(b+)");
  auto spans = re.capture("aabbb", 1);
  ASSERT_TRUE(spans.has_value());
  EXPECT_EQ((*spans)[0], (RegexpSpan{2, 5}));
  EXPECT_EQ((*spans)[1], (RegexpSpan{2, 5}));
}

struct CountCase {
  const char* pattern;
  int32_t count;
};

class RegexpSubexpCount : public testing::TestWithParam<CountCase> {};

// The count includes one for the whole match, so "abc" gives 1 and "(?:a)(b)" gives 2;
// non-capturing groups are not counted.
TEST_P(RegexpSubexpCount, CountsCapturingGroupsAndTheWhole) {
  EXPECT_EQ(Regexp(GetParam().pattern).subexpCount(), GetParam().count);
}

INSTANTIATE_TEST_SUITE_P(All, RegexpSubexpCount,
                         testing::Values(CountCase{"(\\d+)-(\\d+)-(\\d+)", 4}, CountCase{"(x)(y)?", 3},
                                         CountCase{"abc", 1}, CountCase{"(?:a)(b)", 2}));

// `pattern` is a `std::string` so that embedded NUL bytes and generated, deeply nested patterns
// fit.
struct ErrorCase {
  std::string pattern;
  const char* message;
};

class RegexpCompileError : public testing::TestWithParam<ErrorCase> {};

// If the constructor returns, FAIL ends the case; only `RegexpError` is caught, so any other
// exception type escapes the test.
TEST_P(RegexpCompileError, Message) {
  try {
    Regexp re(GetParam().pattern);
    FAIL() << "compiled: " << GetParam().pattern;
  } catch (const RegexpError& e) {
    EXPECT_STREQ(e.what(), GetParam().message);
  }
}

// The empty pattern and a lone "^" both report "letter expected". 201 nested groups go over the
// limit, while 200 compile (see DeepButAllowedNestingMatches).
INSTANTIATE_TEST_SUITE_P(
    All, RegexpCompileError,
    testing::Values(ErrorCase{"(abc", "expected paren"}, ErrorCase{"[abc", "letter expected"},
                    ErrorCase{"a{x}", "number expected"}, ErrorCase{"[]", "empty class"},
                    ErrorCase{"[^]", "empty class"}, ErrorCase{"a**", "unexpected character"},
                    ErrorCase{"a?+", "unexpected character"}, ErrorCase{"a)", "unexpected character"},
                    ErrorCase{"(a**)", "expected paren"}, ErrorCase{"[z-a]", "invalid range"},
                    ErrorCase{"[a-]", "unfinished range"}, ErrorCase{"[a-", "unfinished range"},
                    ErrorCase{"[a-\\d]", "cannot use character classes in ranges"},
                    ErrorCase{"[\\w-z]", "cannot use character classes in ranges"},
                    ErrorCase{"a{65536}", "overflow in numeric constant"},
                    ErrorCase{"a{1,99999999999}", "overflow in numeric constant"},
                    ErrorCase{"a{2x", ", or } expected"}, ErrorCase{"a{2,3", "expected paren"},
                    ErrorCase{"a{2,x}", "expected paren"}, ErrorCase{"(?x)", "expected paren"},
                    ErrorCase{"", "letter expected"}, ErrorCase{"^", "letter expected"},
                    ErrorCase{"a|", "letter expected"}, ErrorCase{"a\tb", "letter expected"},
                    ErrorCase{"a\\", "letter expected"}, ErrorCase{std::string("a\0b", 3), "letter expected"},
                    ErrorCase{"()", "expected paren"},
                    ErrorCase{std::string(201, '(') + "a" + std::string(201, ')'), "too many nested groups"}));

// 200 capturing groups plus the whole match give a `subexpCount` of 201.
TEST(RegexpLimits, DeepButAllowedNestingMatches) {
  std::string pattern = std::string(200, '(') + "a" + std::string(200, ')');
  Regexp re(pattern);
  EXPECT_TRUE(re.match("a"));
  EXPECT_EQ(re.subexpCount(), 201);
}

// A pattern of 20001 alternatives, "a|" repeated 20000 times then "b", must compile and match "b",
// the last alternative.
TEST(RegexpLimits, ManyAlternativesDoNotRecurse) {
  std::string pattern;
  for (int i = 0; i < 20000; ++i) pattern += "a|";
  pattern += "b";
  Regexp re(pattern);
  EXPECT_TRUE(re.match("b"));
}

// 5000 chained "a+" compile, but matching 6000 a's must throw `RegexpError` instead of failing
// some other way.
TEST(RegexpLimits, LongRepetitionChainIsRefusedNotOverflowed) {
  std::string pattern;
  for (int i = 0; i < 5000; ++i) pattern += "a+";
  Regexp re(pattern);
  EXPECT_THROW(re.match(std::string(6000, 'a')), RegexpError);
}

// `a{65536}` is a compile error, but an unbounded "+" must still count 70000 repetitions.
TEST(RegexpLimits, UnboundedRepetitionCountsPast65535) {
  Regexp re("a+");
  EXPECT_TRUE(re.match(std::string(70000, 'a')));
}

// Searching for "a+x" in 20000 a's scans to the end from every start position, so the work grows
// quadratically; the engine throws `RegexpError` instead of finishing.
TEST(RegexpLimits, QuadraticSearchOverLongTextIsCutOff) {
  Regexp re("a+x");
  EXPECT_THROW(re.search(std::string(20000, 'a'), 0), RegexpError);
}

}  // namespace
