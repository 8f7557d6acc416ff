/*
 * Checks `sqstd::strip`, `lstrip` and `rstrip`, which trim space, tab, newline, carriage return,
 * vertical tab and form feed but keep NUL. It also checks `forEachPiece`, which calls back once
 * for each non-empty run between separator characters. The strip functions return views whose
 * position into the original text is also checked.
 */
#include "string_strip.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// For one input: the expected result from each side's strip function.
struct StripCase {
  std::string text;
  std::string stripped;
  std::string left;
  std::string right;
};

class StringStrip : public testing::TestWithParam<StripCase> {};

TEST_P(StringStrip, EachSide) {
  const StripCase& c = GetParam();
  EXPECT_EQ(sqstd::strip(c.text), c.stripped);
  EXPECT_EQ(sqstd::lstrip(c.text), c.left);
  EXPECT_EQ(sqstd::rstrip(c.text), c.right);
}

// The last case shows that NUL is not whitespace: " \0 " strips to the single NUL byte.
INSTANTIATE_TEST_SUITE_P(
    All, StringStrip,
    testing::Values(StripCase{"  padded \t\n", "padded", "padded \t\n", "  padded"},
                    StripCase{"  padded  ", "padded", "padded  ", "  padded"},
                    StripCase{"", "", "", ""}, StripCase{"   ", "", "", ""},
                    StripCase{" a ", "a", "a ", " a"}, StripCase{"none", "none", "none", "none"},
                    StripCase{"\r\n\tx y\v\f ", "x y", "x y\v\f ", "\r\n\tx y"},
                    StripCase{std::string(" \0 ", 3), std::string("\0", 1), std::string("\0 ", 2),
                              std::string(" \0", 2)}));

// For all-space text the results are empty but keep a position: `strip` points at the end (offset
// 3) and `rstrip` at the start.
TEST(StringStripEmpty, KeepsAPointerIntoTheText) {
  std::string text = "   ";
  EXPECT_EQ(sqstd::strip(text).data(), text.data() + 3);
  EXPECT_EQ(sqstd::rstrip(text).data(), text.data());
}

// `seps` is a set of single characters, and any one of them splits the text.
struct SplitCase {
  std::string text;
  std::string seps;
  std::vector<std::string> pieces;
};

class StringSplit : public testing::TestWithParam<SplitCase> {};

TEST_P(StringSplit, NonEmptyPieces) {
  std::vector<std::string> pieces;
  // Each piece is copied into a `std::string`, since the callback only receives a view into the
  // text.
  sqstd::forEachPiece(GetParam().text, GetParam().seps,
                      [&](std::string_view piece) { pieces.emplace_back(piece); });
  EXPECT_EQ(pieces, GetParam().pieces);
}

// "a,,b," gives only "a" and "b" because empty pieces are dropped. ";=" splits at either
// character, and a NUL separator works on text holding NULs.
INSTANTIATE_TEST_SUITE_P(
    All, StringSplit,
    testing::Values(SplitCase{"a,b,c", ",", {"a", "b", "c"}}, SplitCase{"a,,b,", ",", {"a", "b"}},
                    SplitCase{",,", ",", {}}, SplitCase{"", ",", {}},
                    SplitCase{"one two  three", " ", {"one", "two", "three"}},
                    SplitCase{"k1=v1;k2=v2", ";=", {"k1", "v1", "k2", "v2"}},
                    SplitCase{"no separators here", "|", {"no separators here"}},
                    SplitCase{"x", "x", {}},
                    SplitCase{std::string("a\0b", 3), std::string("\0", 1), {"a", "b"}}));

}  // namespace
