/*
 * Checks what CACTGame sets up when it is constructed from the process arguments, config.ini and
 * data/MainData.bin in the test folder, and how its render targets and back buffer clear and draw.
 * Each test writes its files and calls useArguments before it constructs the game, because the
 * constructor reads them. Notes logged during construction are read from log.txt after logAfterRun
 * has driven one pass of the loop with a scripted clock and events. The ScreenQuad fixture builds
 * one game per test and draws render target 0 onto the back buffer to check which pixels a quad
 * covers.
 */
#include "app/CACTGame.h"

#include "GameFixture.h"
#include "ScriptedPlatform.h"
#include "data/ArchiveWriter.h"

#include <memory>
#include <vector>

namespace {

// Builds a config.ini with CRLF line ends in which the caller picks the ten-character values of
// Full, Music and Sound, while ReplayCheck and Font Use stay fixed. In the tests below, Music
// "3200000032" reads as 0.5, "6400000064" as 1.0, and Full "0100000001" as full screen.
std::string configIni(const std::string& full, const std::string& music, const std::string& sound)
{
    return "[Screen]\r\nFull=" + full + "\r\n[Volume]\r\nMusic=" + music + "\r\nSound=" + sound +
           "\r\n[System]\r\nReplayCheck=0100000001\r\n[Font]\r\nUse=0000000000\r\n";
}

class ACTGame : public GameFixture {
protected:
    // Runs the loop once so that the startup notes land in log.txt.
    std::string logAfterRun(CACTGame& game)
    {
        // The clock has a single counter reading. Once the loop has taken it, the clock reports
        // exhausted and ScriptedEvents answers with the quit message, so run() returns after one
        // pass.
        ScriptedClock clock({0});
        ScriptedEvents events(clock);
        game.useClock(clock);
        game.useEventSource(events);
        game.run();
        return folder.read("log.txt");
    }
};

// confirmExit comes out false both with no options and with "-nce".
TEST_F(ACTGame, NeverConfirmsClosingWithOrWithoutTheOption)
{
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{}, {"-nce"}}) {
        useArguments(arguments);
        // The argument count tells which of the two cases failed.
        EXPECT_FALSE(CACTGame().confirmExit) << arguments.size();
    }
}

// With no options and no config.ini the game has a fixed title, no frame skip, pausing when
// inactive, 60 frames a second, an 800 by 600 back buffer and empty texture slots.
TEST_F(ACTGame, IsTheGameWindowWithoutFrameSkip)
{
    const auto game = std::make_unique<CACTGame>();
    EXPECT_STREQ(SDL_GetWindowTitle(game->window->handle()), "SorvaneVer.1.00");
    EXPECT_FALSE(game->frameSkip);
    EXPECT_TRUE(game->pauseWhenInactive);
    EXPECT_EQ(game->fps, 60.0);
    EXPECT_EQ(game->graphics->width, 800);
    EXPECT_EQ(game->graphics->height, 600);
    EXPECT_EQ(game->textures[0], nullptr);
    // Checking the last font slot covers the end of the array.
    EXPECT_EQ(game->fontTextures[CACTGame::fontTextureSlots - 1], nullptr);
}

TEST_F(ACTGame, TheCommandLineSizesTheWindowAndBackBuffer)
{
    // "-w" sets both the window width and the full-screen width, and "-h" sets both heights; the
    // back buffer takes the same 640 by 480.
    useArguments({"-w", "640", "-h", "480"});
    const auto game = std::make_unique<CACTGame>();
    EXPECT_EQ(game->windowWidth, 640);
    EXPECT_EQ(game->fullHeight, 480);
    EXPECT_EQ(game->graphics->width, 640);
    EXPECT_EQ(game->graphics->height, 480);
}

TEST_F(ACTGame, CentresTheClientSizeOnTheScreen)
{
    useArguments({"-ww", "641", "-wh", "481"});
    const auto game = std::make_unique<CACTGame>();
    const platform::Size screen = platform::screenSize();
    int x = 0;
    int y = 0;
    SDL_GetWindowPosition(game->window->handle(), &x, &y);
    // The window is offset by half its client size in integer division: 641 / 2 = 320 and 481 / 2
    // = 240, so on a 1920 by 1080 screen it sits at 640, 300.
    EXPECT_EQ(x, screen.width / 2 - 320);
    EXPECT_EQ(y, screen.height / 2 - 240);
    EXPECT_EQ(game->window->clientSize().width, 641);
    EXPECT_EQ(game->window->clientSize().height, 481);
}

TEST_F(ACTGame, FullScreenComesFromConfigIniOrIsForcedByTheOption)
{
    struct Case {
        const char* full;
        std::vector<std::string> arguments;
        bool fullScreen;
    };
    // Full "0100000001" turns full screen on, "-f" turns it on over a "0000000000" value, and "-r
    // 75" alone leaves it off.
    for (const Case& c : {Case{"0000000000", {}, false}, Case{"0100000001", {}, true},
                          Case{"0000000000", {"-f"}, true}, Case{"0000000000", {"-r", "75"}, false}}) {
        folder.write("config.ini", configIni(c.full, "6400000064", "6400000064"));
        useArguments(c.arguments);
        const auto game = std::make_unique<CACTGame>();
        // The game's flag and the graphics object's flag must both agree with the case.
        EXPECT_EQ(game->fullScreen, c.fullScreen) << c.full << " " << c.arguments.size();
        EXPECT_EQ(game->graphics->fullScreen, c.fullScreen) << c.full << " " << c.arguments.size();
    }
}

TEST_F(ACTGame, ReadsTheVolumesAndFlagsFromConfigIni)
{
    // ReplayCheck and Font Use keep the fixed values that configIni writes.
    folder.write("config.ini", configIni("0000000000", "3200000032", "6400000064"));
    const auto game = std::make_unique<CACTGame>();
    EXPECT_FALSE(game->fullScreen);
    EXPECT_FLOAT_EQ(game->musicVolume, 0.5f);
    EXPECT_FLOAT_EQ(game->soundVolume, 1.0f);
    EXPECT_TRUE(game->replayCheck);
    EXPECT_FALSE(game->fontUse);
}

TEST_F(ACTGame, RejectedOrMissingKeysGiveTheDefaultsAndOneLogLineEach)
{
    // Music differs from the accepted "3200000032" only in its last digit, and Sound has eight
    // characters instead of ten; the Screen, System and Font sections are missing.
    folder.write("config.ini", "[Volume]\r\nMusic=3200000033\r\nSound=32000000\r\n");
    const auto game = std::make_unique<CACTGame>();
    EXPECT_FALSE(game->fullScreen);
    // Each rejected or missing value falls back to its default: volume 100, which reads as 1.0,
    // and 0 for the flags.
    EXPECT_FLOAT_EQ(game->musicVolume, 1.0f);
    EXPECT_FLOAT_EQ(game->soundVolume, 1.0f);
    EXPECT_FALSE(game->replayCheck);
    const std::string log = logAfterRun(*game);
    for (const char* line : {"config.ini [Screen] Full not used (the key is missing); using 0\r\n",
                             "config.ini [Volume] Music not used (the value's checksum does not match); using 100\r\n",
                             "config.ini [Volume] Sound not used (the value has the wrong length); using 100\r\n",
                             "config.ini [System] ReplayCheck not used (the key is missing); using 0\r\n",
                             "config.ini [Font] Use not used (the key is missing); using 0\r\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
    // The config notes must follow the 35-character line of '=' that ends the system report.
    // Writing the report truncates log.txt, so anything logged before it would be lost.
    EXPECT_LT(log.find(std::string(35, '=')), log.find("config.ini"));
}

TEST_F(ACTGame, OpensTheArchiveWithTheGameKey)
{
    ArchiveWriter writer;
    // Entry names use backslashes; the five content bytes give the expected size of 5.
    writer.add("script\\Main.nut", {'p', 'r', 'i', 'n', 't'});
    // The archive is built with CArchive::gameKey, the key the game has to open it with for the
    // entry to be found.
    const std::vector<uint8_t> bytes = writer.build(CArchive::gameKey);
    folder.write("data/MainData.bin", std::string(bytes.begin(), bytes.end()));
    const auto game = std::make_unique<CACTGame>();
    const CArchive::Entry* entry = game->archive->find("script\\Main.nut");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->size, 5u);
}

TEST_F(ACTGame, AMissingArchiveIsOneLogLine)
{
    const auto game = std::make_unique<CACTGame>();
    EXPECT_EQ(game->archive->find("script\\Main.nut"), nullptr);
    const std::string log = logAfterRun(*game);
    // The expected path is the base folder, then "/", then the backslash-separated
    // "\data\MainData.bin", followed by the reason the open failed.
    EXPECT_NE(log.find("archive " + folder.path.string() + "/\\data\\MainData.bin not opened: "), std::string::npos);
}

TEST_F(ACTGame, ClearRenderTargetsClearsTheTwoTrailTargetsToOpaqueBlack)
{
    const auto game = std::make_unique<CACTGame>();
    // Every slot is first filled with 0xFF204060, which reads back as 20 40 60, so any slot that
    // clearRenderTargets leaves alone keeps that colour.
    for (int32_t i = 0; i < CACTGame::renderTargetSlots; ++i) {
        game->setRenderTarget(i);
        game->graphics->clear(0xFF204060u);
    }
    game->clearRenderTargets();
    std::vector<uint8_t> rgb(800 * 600 * 3);
    const auto centrePixel = [&](int32_t index) {
        game->setRenderTarget(index);
        // glReadPixels reads whichever target is set, so each read selects its target first; only
        // the centre pixel at 400, 300 is taken.
        glReadPixels(400, 300, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
        return std::vector<uint8_t>(rgb.begin(), rgb.begin() + 3);
    };
    // Only targets 0 and 1 turn black; targets 2 and 6 keep the earlier colour.
    EXPECT_EQ(centrePixel(0), (std::vector<uint8_t>{0, 0, 0}));
    EXPECT_EQ(centrePixel(1), (std::vector<uint8_t>{0, 0, 0}));
    EXPECT_EQ(centrePixel(2), (std::vector<uint8_t>{0x20, 0x40, 0x60}));
    EXPECT_EQ(centrePixel(6), (std::vector<uint8_t>{0x20, 0x40, 0x60}));
}

TEST_F(ACTGame, BackBufferClearsToTheGivenColourEverywhere)
{
    const auto game = std::make_unique<CACTGame>();
    game->setBackBuffer();
    game->graphics->clear(0xFF0A141Eu);
    std::vector<uint8_t> rgb(800 * 600 * 3);
    game->graphics->readBackBuffer(rgb);
    // ASSERT_EQ stops at the first wrong pixel instead of reporting up to 480000 of them, and the
    // byte offset i locates that pixel.
    for (size_t i = 0; i < rgb.size(); i += 3)
        ASSERT_EQ((std::vector<uint8_t>{rgb[i], rgb[i + 1], rgb[i + 2]}), (std::vector<uint8_t>{0x0A, 0x14, 0x1E})) << i;
}

}

namespace {

class ScreenQuad : public ACTGame {
protected:
    // Draws target 0 (cleared white) through the colour, corners in the
    // Direct3D 9 pixel convention, onto the back buffer cleared black.
    std::vector<uint8_t> drawn(float left, float top, float right, float bottom, uint32_t colour)
    {
        game->setRenderTarget(0);
        game->graphics->clear(0xFFFFFFFFu);
        game->setBackBuffer();
        game->graphics->clear(0xFF000000u);
        // Corners go top-left, top-right, bottom-left, bottom-right with texture coordinates 0 to
        // 1. Since the texture is white, the covered pixels take exactly the given colour.
        game->graphics->drawTexturedQuad(game->renderTargets[0]->texture(), left, top, right, top, left, bottom, right,
                                         bottom, 0.0f, 0.0f, 1.0f, 1.0f, colour);
        std::vector<uint8_t> rgb(800 * 600 * 3);
        game->graphics->readBackBuffer(rgb);
        return rgb;
    }

    static std::vector<uint8_t> pixel(const std::vector<uint8_t>& rgb, int x, int y)
    {
        // Pixels are three bytes in rows of 800, so pixel 10, 20 starts at (20 * 800 + 10) * 3 =
        // 48030.
        const auto at = rgb.begin() + (y * 800 + x) * 3;
        return {at, at + 3};
    }

    // A new game is built for each test when the fixture is constructed.
    std::unique_ptr<CACTGame> game = std::make_unique<CACTGame>();
};

const std::vector<uint8_t> black{0, 0, 0};
const std::vector<uint8_t> green{0, 0xFF, 0};

TEST_F(ScreenQuad, APixelSquareAroundAWholeCoordinateFillsExactlyThatPixel)
{
    // The square from -0.5 to 0.5 around pixel 0, 0 lights only that pixel, in green from the
    // white texture times 0xFF00FF00.
    const auto rgb = drawn(-0.5f, -0.5f, 0.5f, 0.5f, 0xFF00FF00u);
    EXPECT_EQ(pixel(rgb, 0, 0), green);
    EXPECT_EQ(pixel(rgb, 1, 0), black);
    EXPECT_EQ(pixel(rgb, 0, 1), black);

    // Moved to centre on 10, 20, the square again covers that pixel and none of its four
    // neighbours.
    const auto inner = drawn(9.5f, 19.5f, 10.5f, 20.5f, 0xFF00FF00u);
    EXPECT_EQ(pixel(inner, 10, 20), green);
    EXPECT_EQ(pixel(inner, 9, 20), black);
    EXPECT_EQ(pixel(inner, 10, 19), black);
    EXPECT_EQ(pixel(inner, 11, 20), black);
    EXPECT_EQ(pixel(inner, 10, 21), black);
}

TEST_F(ScreenQuad, TheFullScreenCornersCoverEveryPixelWithTheModulatedColour)
{
    // 0xFF336699 on the white texture gives 33 66 99.
    const auto rgb = drawn(-0.5f, -0.5f, 799.5f, 599.5f, 0xFF336699u);
    // Stepping by 599 and 799 visits just the four corner pixels; the centre is checked after the
    // loops.
    for (int y = 0; y < 600; y += 599)
        for (int x = 0; x < 800; x += 799)
            EXPECT_EQ(pixel(rgb, x, y), (std::vector<uint8_t>{0x33, 0x66, 0x99})) << x << "," << y;
    EXPECT_EQ(pixel(rgb, 400, 300), (std::vector<uint8_t>{0x33, 0x66, 0x99}));
}

}
