/*
 * Runs `StringFormatter::format` over printf-style format strings, with arguments supplied by
 * `VariantArguments`. `format` returns null and leaves the text in `out`, or returns an error
 * message. The tables cover flags, width, precision, each conversion, embedded NULs and every
 * error message; a last test checks that `out` is replaced on each call.
 */
#include "VariantArguments.h"
#include "string_format.h"

#include <gtest/gtest.h>

using sqstd::FormatValue;
using sqstd::OtherValue;
using sqstd::StringFormatter;
using sqstd::VariantArguments;

namespace {

// `expected` holds the output text, or the exact error message when `fails` is true.
struct FormatCase {
  std::string fmt;
  std::vector<FormatValue> args;
  std::string expected;  // the text, or the error message when failing
  bool fails = false;
};

class StringFormat : public testing::TestWithParam<FormatCase> {};

TEST_P(StringFormat, Output) {
  const FormatCase& c = GetParam();
  StringFormatter formatter;
  std::string out;
  const char* error = formatter.format(c.fmt, VariantArguments(c.args), out);
  if (c.fails) {
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error, c.expected.c_str());
  } else {
    // The error is streamed after the assertion so that an unexpected failure shows its message.
    ASSERT_EQ(error, nullptr) << error;
    EXPECT_EQ(out, c.expected);
  }
}

// A float, so "%10.4f" formats the float's value, giving "3.1416".
const float kPi = 3.14159265358979323846f;

// "%d" with 3.99f gives 3 and with -3.99f gives -3, because `VariantArguments` truncates toward
// zero. "%x" of -1 gives eight f's, a 32-bit value. "%5.1f" of 99.95f gives " 99.9", since the
// float lies just below 99.95.
INSTANTIATE_TEST_SUITE_P(
    Transcript, StringFormat,
    testing::Values(
        FormatCase{"plain text", {}, "plain text"},
        FormatCase{"%d|%i|%d", {42, -7, 0}, "42|-7|0"},
        FormatCase{"[%5d][%-5d][%05d][%+d][% d]", {42, 42, 42, 42, 42}, "[   42][42   ][00042][+42][ 42]"},
        FormatCase{"%d", {3.99f}, "3"}, FormatCase{"%d", {-3.99f}, "-3"},
        FormatCase{"%s and %s", {"this", "that"}, "this and that"},
        FormatCase{"[%8s][%-8s][%.2s]", {"abc", "abc", "abcdef"}, "[     abc][abc     ][ab]"},
        FormatCase{"%f|%.2f|%.0f|%8.3f|%-8.1f|", {3.14159f, 3.14159f, 2.7f, -1.5f, 1.3f},
                   "3.141590|3.14|3|  -1.500|1.3     |"},
        FormatCase{"%f", {7}, "7.000000"},
        FormatCase{"%g|%g|%g", {0.5f, 100.0f, 1.0f / 3}, "0.5|100|0.333333"},
        FormatCase{"%x|%X|%08x|%#x|%o", {255, 255, 48879, 255, 8}, "ff|FF|0000beef|0xff|10"},
        FormatCase{"%x", {-1}, "ffffffff"}, FormatCase{"%c%c%c", {72, 105, 33}, "Hi!"},
        FormatCase{"100%%", {}, "100%"}, FormatCase{"%d%%", {50}, "50%"},
        FormatCase{"%s=%d (%.1f%%)", {"ratio", 3, 37.5f}, "ratio=3 (37.5%)"},
        FormatCase{"%5.1f", {99.95f}, " 99.9"}, FormatCase{"%s", {""}, ""},
        FormatCase{"tab\t%d\n", {1}, "tab\t1\n"}, FormatCase{"%10.4f|", {kPi}, "    3.1416|"},
        FormatCase{"%-+6d|", {5}, "+5    |"},
        FormatCase{"%d %s", {1, "extra args are ignored", 3}, "1 extra args are ignored"},
        FormatCase{"%e", {1234.5f}, "1.234500e+03"}, FormatCase{"%g", {0.00001f}, "1e-05"}));

// "%s" stops at an embedded NUL ("a\0b" prints "a"), but a NUL inside the format itself is copied
// through. 20 dashes are accepted, while 21 give "format too long" in Errors; "%99.99f" is within
// the width and precision limits.
INSTANTIATE_TEST_SUITE_P(
    Edges, StringFormat,
    testing::Values(FormatCase{"%c", {0}, std::string(1, '\0')},
                    FormatCase{"%s", {std::string("a\0b", 3)}, "a"},
                    FormatCase{std::string("a\0%d", 4), {5}, std::string("a\0" "5", 3)},
                    FormatCase{"%u", {-1}, "4294967295"},
                    FormatCase{"%--------------------d", {1}, "1"},
                    FormatCase{"%99.99f", {1.0f}, "1." + std::string(99, '0')},
                    FormatCase{"%.9G", {1e20f}, "1.00000002E+20"}, FormatCase{"%G", {1e20f}, "1E+20"},
                    FormatCase{"%d", {OtherValue{}}, "integer expected for the specified format", true}));

// A lone "%" with no arguments reports the missing argument, but with one argument it reports
// "invalid format"; the argument count is checked before the conversion is parsed.
INSTANTIATE_TEST_SUITE_P(
    Errors, StringFormat,
    testing::Values(
        FormatCase{"%d", {}, "not enough paramters for the given format string", true},
        FormatCase{"%s", {5}, "string expected for the specified format", true},
        FormatCase{"%d", {"5"}, "integer expected for the specified format", true},
        FormatCase{"%f", {"x"}, "float expected for the specified format", true},
        FormatCase{"%z", {1}, "invalid format", true},
        FormatCase{"%1234d", {1}, "width format too long", true},
        FormatCase{"%.1234f", {1.0f}, "precision format too long", true},
        FormatCase{"%", {}, "not enough paramters for the given format string", true},
        FormatCase{"%", {1}, "invalid format", true}, FormatCase{"%5", {1}, "invalid format", true},
        FormatCase{"%ld", {1}, "invalid format", true}, FormatCase{"%*d", {1}, "invalid format", true},
        FormatCase{"%---------------------d", {1}, "format too long", true},
        FormatCase{"%d %d", {1}, "not enough paramters for the given format string", true}));

// `out` starts as "stale" and is formatted twice; ending as "2" shows that each call replaces the
// text instead of appending to it.
TEST(StringFormatReuse, ClearsTheOutputEachTime) {
  StringFormatter formatter;
  std::string out = "stale";
  ASSERT_EQ(formatter.format("%d", VariantArguments({1}), out), nullptr);
  ASSERT_EQ(formatter.format("%d", VariantArguments({2}), out), nullptr);
  EXPECT_EQ(out, "2");
}

}  // namespace
