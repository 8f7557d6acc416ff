/*
 * Tests profile parsing in three steps. decodeProfileStruct turns hex text into a fixed byte
 * buffer checked by a trailing checksum byte, and findProfileValue finds a key within a named
 * section. readProfileStruct joins file reading, lookup and decoding, and reports which step
 * failed.
 */
#include "platform/PrivateProfile.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>

using platform::ProfileReadStatus;

namespace {

struct DecodeCase {
    const char* text;
    ProfileReadStatus status;
    std::array<uint8_t, 4> bytes;  // after the read; 0xEE marks "left unchanged"
};

// Lets gtest name a failing case by its text rather than dumping raw bytes.
void PrintTo(const DecodeCase& c, std::ostream* out)
{
    *out << '"' << c.text << '"';
}

class DecodeProfileStruct : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeProfileStruct, DecodesOrLeavesTheDestinationUnchanged)
{
    const DecodeCase& c = GetParam();
    // Filling with 0xEE lets each case tell untouched bytes from written ones. Every failing case
    // expects all four still 0xEE, so a failed decode must not write partially.
    std::array<uint8_t, 4> destination{0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(platform::decodeProfileStruct(c.text, destination), c.status);
    EXPECT_EQ(destination, c.bytes);
}

// Each text has two hex digits per destination byte, in order, plus two for the low byte of their
// sum. For example, FF+FF+FF+FF = 0x3FC gives FC, and 00+01+00+00 gives 01. Either letter case
// decodes, a space counts as a bad digit, and any length other than ten is refused.
INSTANTIATE_TEST_SUITE_P(Values, DecodeProfileStruct, testing::Values(
    DecodeCase{"6400000064", ProfileReadStatus::ok, {0x64, 0, 0, 0}},
    DecodeCase{"3200000032", ProfileReadStatus::ok, {0x32, 0, 0, 0}},
    DecodeCase{"0000000000", ProfileReadStatus::ok, {0, 0, 0, 0}},
    DecodeCase{"FFFFFFFFFC", ProfileReadStatus::ok, {0xFF, 0xFF, 0xFF, 0xFF}},
    DecodeCase{"fffffffffc", ProfileReadStatus::ok, {0xFF, 0xFF, 0xFF, 0xFF}},
    DecodeCase{"0001000001", ProfileReadStatus::ok, {0, 1, 0, 0}},
    DecodeCase{"6400000065", ProfileReadStatus::badChecksum, {0xEE, 0xEE, 0xEE, 0xEE}},
    DecodeCase{"64000000G4", ProfileReadStatus::badDigit, {0xEE, 0xEE, 0xEE, 0xEE}},
    DecodeCase{"6400 00064", ProfileReadStatus::badDigit, {0xEE, 0xEE, 0xEE, 0xEE}},
    DecodeCase{"64000064", ProfileReadStatus::wrongLength, {0xEE, 0xEE, 0xEE, 0xEE}},
    DecodeCase{"640000006400", ProfileReadStatus::wrongLength, {0xEE, 0xEE, 0xEE, 0xEE}},
    DecodeCase{"100", ProfileReadStatus::wrongLength, {0xEE, 0xEE, 0xEE, 0xEE}},
    DecodeCase{"", ProfileReadStatus::wrongLength, {0xEE, 0xEE, 0xEE, 0xEE}}),
    [](const testing::TestParamInfo<DecodeCase>& info) { return "case" + std::to_string(info.index); });

TEST(FindProfileValue, FindsTheKeyOnlyInItsSectionIgnoringCaseAndBlanks)
{
    const char* text = "; comment\r\n[Volume]\r\nSound=1\r\n[screen]\r\n  FULL = 0100000001 \r\nMusic=2\r\n";
    // Section and key match regardless of case and surrounding spaces, and CRLF endings are
    // accepted. Music appears only after [screen], so it is not found under Volume.
    EXPECT_EQ(platform::findProfileValue(text, "Screen", "Full"), "0100000001");
    EXPECT_EQ(platform::findProfileValue(text, "Volume", "Sound"), "1");
    EXPECT_EQ(platform::findProfileValue(text, "Volume", "Music"), std::nullopt);
    EXPECT_EQ(platform::findProfileValue(text, "System", "ReplayCheck"), std::nullopt);
}

TEST(ReadProfileStruct, ReportsAMissingFileAndAMissingKey)
{
    // The process id keeps parallel runs apart. The file is written only after the first call, so
    // that call sees it missing.
    const auto path = std::filesystem::temp_directory_path() / ("profile-" + std::to_string(::getpid()) + ".ini");
    std::array<uint8_t, 4> destination{};
    EXPECT_EQ(platform::readProfileStruct(path.string(), "Screen", "Full", destination), ProfileReadStatus::fileMissing);
    std::ofstream(path) << "[Screen]\nFull=0100000001\n";
    EXPECT_EQ(platform::readProfileStruct(path.string(), "Screen", "Window", destination), ProfileReadStatus::keyMissing);
    EXPECT_EQ(platform::readProfileStruct(path.string(), "Screen", "Full", destination), ProfileReadStatus::ok);
    EXPECT_EQ(destination[0], 1);
    std::filesystem::remove(path);
}

}
