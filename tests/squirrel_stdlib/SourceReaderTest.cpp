/*
 * Writes each case's bytes to a temporary file, lets `SourceReader` detect the encoding, and then
 * reads back the characters the compiler would receive. `detectEncoding` is called first and
 * returns null on success or an error message. The static `read` is then called with the reader's
 * address until it returns 0, which marks the end.
 */
#include "source_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using sqstd::SourceReader;

namespace {

// When `error` is set, detection must fail with exactly that message and `characters` is not
// checked.
struct ReaderCase {
  const char* name;
  std::string bytes;
  std::vector<SQInteger> characters;  // what the compiler receives before the end
  const char* error = nullptr;
};

class SourceReaderDecoding : public testing::TestWithParam<ReaderCase> {};

TEST_P(SourceReaderDecoding, Characters) {
  const ReaderCase& c = GetParam();
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  std::fwrite(c.bytes.data(), 1, c.bytes.size(), file);
  // Rewinding is needed after writing; without it the reader would start at the end of the file
  // and see no bytes.
  std::rewind(file);
  SourceReader reader(file);
  const char* error = reader.detectEncoding();
  if (c.error) {
    EXPECT_STREQ(error, c.error);
  } else {
    EXPECT_EQ(error, nullptr);
    std::vector<SQInteger> got;
    // A 0 from `read` ends the loop, so `got` holds only the characters before the end.
    for (SQInteger ch = SourceReader::read(&reader); ch != 0; ch = SourceReader::read(&reader)) got.push_back(ch);
    EXPECT_EQ(got, c.characters);
  }
  std::fclose(file);
}

// Uses each case's `name` as its test name, so names must be valid gtest identifiers.
std::string caseName(const testing::TestParamInfo<ReaderCase>& info) { return info.param.name; }

// Utf16OddTail yields nothing because the lone byte after the mark cannot form a unit.
// Utf8StrayContinuationEnds stops after 'a' instead of skipping the bad byte. A short mark gives
// "io error", while a wrong third mark byte gives the encoding message.
INSTANTIATE_TEST_SUITE_P(
    All, SourceReaderDecoding,
    testing::Values(
        ReaderCase{"PlainBytes", "ab\xE9", {'a', 'b', 0xE9}}, ReaderCase{"OneByte", "a", {'a'}},
        ReaderCase{"Empty", "", {}},
        ReaderCase{"Utf16LittleEndian", std::string("\xFF\xFE" "a\0\xE9\x01", 6), {'a', 0xE9}},
        ReaderCase{"Utf16BigEndian", std::string("\xFE\xFF\0a\x01\xE9", 6), {'a', 0xE9}},
        ReaderCase{"Utf16OddTail", "\xFF\xFE" "a", {}},
        ReaderCase{"Utf8Latin1", "\xEF\xBB\xBF" "a\xC3\xA9", {'a', 0xE9}},
        ReaderCase{"Utf8BeyondLatin1", "\xEF\xBB\xBF\xE2\x82\xAC", {0x20AC}},
        ReaderCase{"Utf8FourBytes", "\xEF\xBB\xBF\xF0\x9F\x98\x80", {0x1F600}},
        ReaderCase{"Utf8StrayContinuationEnds", "\xEF\xBB\xBF" "a\x80" "b", {'a'}},
        ReaderCase{"Utf8Truncated", "\xEF\xBB\xBF" "a\xE2\x82", {'a'}},
        ReaderCase{"Utf8BadMark", "\xEF\xBBx", {}, "Unrecognozed ecoding"},
        ReaderCase{"Utf8ShortMark", "\xEF\xBB", {}, "io error"}),
    caseName);

}  // namespace
