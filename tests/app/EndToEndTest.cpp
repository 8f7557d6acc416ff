// Runs the sorvane executable with no display (SDL's offscreen driver).

#include "TempDirectory.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <sys/wait.h>
#include <vector>

namespace {

struct Picture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgb;
};

// Any libpng failure yields an empty Picture, so a missing or unreadable file fails the size and
// emptiness checks.
Picture readPng(const std::string& path)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return {};
    // libpng converts whatever the file holds to three bytes per pixel, so rgb holds width *
    // height * 3 bytes.
    image.format = PNG_FORMAT_RGB;
    Picture picture{image.width, image.height, std::vector<uint8_t>(PNG_IMAGE_SIZE(image))};
    if (!png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr))
        return {};
    return picture;
}

class Engine : public testing::Test {
protected:
    int run(const std::string& arguments, const std::string& environment = "")
    {
        // The child starts in the test folder, so log.txt and a relative screenshot path land
        // there. It gets the same folder as --base, takes the environment prefix for its own run
        // only, and writes stderr to stderr.txt.
        const std::string command = "cd '" + folder.path.string() + "' && " + environment + " '" SORVANE_EXECUTABLE "' --base '" +
                                    folder.path.string() + "' " + arguments + " 2>stderr.txt";
        const int status = std::system(command.c_str());
        // A child ended by a signal gives -1 instead of an exit code.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    TempDirectory folder{false};
};

TEST_F(Engine, RunsFramesAndWritesTheLogAndAScreenshotOfTheClearedBackBuffer)
{
    ASSERT_EQ(run("--frames 30 --screenshot shot.png"), 0) << folder.read("stderr.txt");
    const std::string log = folder.read("log.txt");
    // rfind with position 0 matches only at the start, so this checks that log.txt begins with the
    // report header.
    EXPECT_EQ(log.rfind("--- \x83\x56\x83\x58\x83\x65\x83\x80 ---\r\n", 0), 0u);
    EXPECT_NE(log.find(std::string(35, '=') + "\r\n"), std::string::npos);
    const Picture shot = readPng(folder.file("shot.png"));
    EXPECT_EQ(shot.width, 800u);
    EXPECT_EQ(shot.height, 600u);
    ASSERT_FALSE(shot.rgb.empty());
    // Every byte is zero, meaning the back buffer was cleared to black.
    EXPECT_EQ(shot.rgb, std::vector<uint8_t>(shot.rgb.size(), 0));
}

TEST_F(Engine, TheSizeOptionsSizeTheScreenshot)
{
    ASSERT_EQ(run("-w 640 -h 480 --frames 3 --unpaced --screenshot shot.png"), 0) << folder.read("stderr.txt");
    const Picture shot = readPng(folder.file("shot.png"));
    EXPECT_EQ(shot.width, 640u);
    EXPECT_EQ(shot.height, 480u);
}

TEST_F(Engine, AScreenshotThatCannotBeWrittenIsAnError)
{
    // The exit code is 3, and the log is still closed by its '=' line.
    EXPECT_EQ(run("--frames 1 --unpaced --screenshot no-such-folder/shot.png"), 3);
    EXPECT_NE(folder.read("stderr.txt").find("screenshot no-such-folder/shot.png not written: "), std::string::npos);
    EXPECT_NE(folder.read("log.txt").find(std::string(35, '=')), std::string::npos);
}

TEST_F(Engine, WithoutADeviceSaysSoAndExitsWithOne)
{
    // An unknown video driver gives exit code 1.
    EXPECT_EQ(run("--frames 1", "SDL_VIDEODRIVER=no-such-driver"), 1);
    EXPECT_NE(folder.read("stderr.txt").find("sorvane: cannot start: "), std::string::npos);
}

TEST_F(Engine, ABadEngineOptionIsRefusedBeforeAnythingStarts)
{
    // An unusable --frames value gives exit code 2.
    EXPECT_EQ(run("--frames none"), 2);
    EXPECT_NE(folder.read("stderr.txt").find("--frames needs a whole number"), std::string::npos);
}

}
