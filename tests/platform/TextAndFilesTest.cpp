/*
 * Checks the platform text and file helpers against fixed expectations: UTF-8 to Shift-JIS
 * conversion, rewriting game paths as file-system paths, the executable's directory, and writing
 * RGB pictures as PNG files that libpng reads back. The round-trip test writes into the temporary
 * directory and removes its file afterward.
 */
#include "platform/FilePaths.h"
#include "platform/PngWriter.h"
#include "platform/ShiftJis.h"

#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <vector>

namespace {

TEST(ShiftJis, ConvertsJapaneseTextByteForByte)
{
    EXPECT_EQ(platform::toShiftJis("OS： 使用可能"), "OS\x81\x46 \x8E\x67\x97\x70\x89\xC2\x94\x5C");
    EXPECT_EQ(platform::toShiftJis("無効"), "\x96\xB3\x8C\xF8");
    EXPECT_EQ(platform::toShiftJis("plain"), "plain");
}

TEST(ShiftJis, ReplacesWhatTheCodePageLacks)
{
    // A sequence with no Shift-JIS equivalent and a byte that is invalid in UTF-8 are each
    // replaced by one '?', and the surrounding ASCII is kept.
    EXPECT_EQ(platform::toShiftJis("a\xF0\x9F\x98\x80" "b"), "a?b");
    EXPECT_EQ(platform::toShiftJis("a\xFF" "b"), "a?b");
}

TEST(FilePaths, TurnsGamePathsIntoFileSystemPaths)
{
    // Each backslash becomes a slash, and the resulting doubled separator is kept rather than
    // collapsed.
    EXPECT_EQ(platform::toFileSystemPath("/game/\\data\\MainData.bin"), "/game//data/MainData.bin");
    EXPECT_EQ(platform::withTrailingSeparator("/game"), "/game/");
    EXPECT_EQ(platform::withTrailingSeparator("/game/"), "/game/");
    // An empty path stays empty rather than becoming the root.
    EXPECT_EQ(platform::withTrailingSeparator(""), "");
    const std::string directory = platform::executableDirectory();
    ASSERT_FALSE(directory.empty());
    EXPECT_EQ(directory.back(), '/');
    EXPECT_TRUE(std::filesystem::is_directory(directory));
}

TEST(PngWriter, WritesRowsTopFirstThatLibpngReadsBack)
{
    // The process id keeps concurrent runs of the suite from sharing a file name.
    const auto path = std::filesystem::temp_directory_path() / ("png-" + std::to_string(::getpid()) + ".png");
    // Twelve bytes are two rows of two three-byte pixels. Reading them back packed as
    // PNG_FORMAT_RGB must give the same order, so the first row given is the top row.
    const std::vector<uint8_t> rgb{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};  // 2 x 2
    std::string error;
    ASSERT_TRUE(platform::writeRgbPng(path.string(), 2, 2, rgb, error)) << error;

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str()));
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> read(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, read.data(), 0, nullptr));
    EXPECT_EQ(read, rgb);
    std::filesystem::remove(path);
}

TEST(PngWriter, RefusesAShortPictureAndAnUnwritablePath)
{
    std::string error;
    // Three bytes cannot fill a 2 by 2 RGB picture, which needs twelve.
    EXPECT_FALSE(platform::writeRgbPng("/tmp/never.png", 2, 2, std::vector<uint8_t>(3), error));
    EXPECT_FALSE(error.empty());
    error.clear();
    EXPECT_FALSE(platform::writeRgbPng("/nonexistent-dir/x.png", 1, 1, std::vector<uint8_t>(3), error));
    EXPECT_FALSE(error.empty());
}

}
