/*
 * Checks three parsers. parseCommandLine writes the game's single-dash options into the settings
 * it is handed and skips what it does not know. decimalValue converts text like the C library
 * does, with saturation. parseEngineOptions reads only the double-dash engine options and throws
 * std::invalid_argument on a missing or unusable value. parsed() prepends the program name, so
 * each case lists only options.
 */
#include "app/CommandLine.h"

#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <vector>

namespace {

struct Settings {
    // These are the start values of each case; the defaulted == lets EXPECT_EQ compare every field
    // at once.
    int32_t windowWidth = 800, windowHeight = 600, fullWidth = 800, fullHeight = 600, refreshRate = 60;
    bool fullScreen = false, confirmExit = true;

    bool operator==(const Settings&) const = default;
};

Settings parsed(std::vector<std::string> arguments, Settings start = {})
{
    // The program name is prepended as in argv.
    arguments.insert(arguments.begin(), "sorvane");
    // start's fields are handed over so the parser can overwrite them, and start is then returned
    // as the result.
    parseCommandLine(arguments, {start.windowWidth, start.windowHeight, start.fullWidth, start.fullHeight,
                                 start.refreshRate, start.fullScreen, start.confirmExit});
    return start;
}

struct CommandLineCase {
    std::vector<std::string> arguments;
    Settings expected;
};

// Lets gtest print a failing case as its arguments.
void PrintTo(const CommandLineCase& c, std::ostream* out)
{
    for (const std::string& argument : c.arguments)
        *out << argument << ' ';
}

class GameCommandLine : public testing::TestWithParam<CommandLineCase> {};

TEST_P(GameCommandLine, SetsTheFieldsItNames)
{
    EXPECT_EQ(parsed(GetParam().arguments), GetParam().expected);
}

// "-w -f" takes "-f" as the width, giving 0 and leaving fullScreen off. "-W" is unknown and
// skipped, so a "-f" after it still counts. An option that lacks its value changes nothing. Later
// options win, so "-w 1024 -ww 640" keeps the full width at 1024. Double-dash engine options are
// ignored.
INSTANTIATE_TEST_SUITE_P(Cases, GameCommandLine, testing::Values(
    CommandLineCase{{}, {}},
    CommandLineCase{{"-w", "1024", "-h", "768"}, {1024, 768, 1024, 768, 60, false, true}},
    CommandLineCase{{"-ww", "640", "-fw", "1280"}, {640, 600, 1280, 600, 60, false, true}},
    CommandLineCase{{"-wh", "480", "-fh", "720"}, {800, 480, 800, 720, 60, false, true}},
    CommandLineCase{{"-w"}, {}},
    CommandLineCase{{"-r"}, {}},
    CommandLineCase{{"-W", "1024"}, {}},
    CommandLineCase{{"-W", "-f"}, {800, 600, 800, 600, 60, true, true}},
    CommandLineCase{{"-w", "-f"}, {0, 600, 0, 600, 60, false, true}},
    CommandLineCase{{"-r", "75"}, {800, 600, 800, 600, 75, false, true}},
    CommandLineCase{{"-r", "-f"}, {800, 600, 800, 600, 0, false, true}},
    CommandLineCase{{"-w", "1024", "-w"}, {1024, 600, 1024, 600, 60, false, true}},
    CommandLineCase{{"-fh", "-nce", "-nce"}, {800, 600, 800, 0, 60, false, false}},
    CommandLineCase{{"-f", "-nce"}, {800, 600, 800, 600, 60, true, false}},
    CommandLineCase{{"-w", "1024", "-ww", "640"}, {640, 600, 1024, 600, 60, false, true}},
    CommandLineCase{{"-ww", "640", "-w", "1024"}, {1024, 600, 1024, 600, 60, false, true}},
    CommandLineCase{{"-w", "abc", "-h", "-5"}, {0, -5, 0, -5, 60, false, true}},
    CommandLineCase{{"-w", " 12px"}, {12, 600, 12, 600, 60, false, true}},
    CommandLineCase{{"--base", "/g", "--frames", "3"}, {}}),
    [](const testing::TestParamInfo<CommandLineCase>& info) { return "case" + std::to_string(info.index); });

TEST(DecimalValue, ConvertsAsTheCLibraryDoesAndSaturates)
{
    // Leading spaces and a sign are accepted, and conversion stops at the first non-digit. Empty
    // text gives 0, and out-of-range values clamp to the int32 limits.
    EXPECT_EQ(decimalValue("  +42x"), 42);
    EXPECT_EQ(decimalValue("-7"), -7);
    EXPECT_EQ(decimalValue(""), 0);
    EXPECT_EQ(decimalValue("99999999999"), INT32_MAX);
    EXPECT_EQ(decimalValue("-99999999999"), INT32_MIN);
}

TEST(EngineOptions, ReadsTheEngineOwnOptionsAndLeavesTheGameOnes)
{
    // The game's "-w 640" is left alone.
    const std::vector<std::string> arguments{"sorvane", "-w", "640", "--base", "/game", "--frames", "30",
                                             "--unpaced", "--screenshot", "shot.png"};
    const EngineOptions options = parseEngineOptions(arguments);
    EXPECT_EQ(options.baseDir, "/game");
    EXPECT_EQ(options.frameLimit, 30);
    EXPECT_TRUE(options.unpaced);
    EXPECT_EQ(options.screenshotPath, "shot.png");

    // Absent engine options give an empty path, a frame limit of 0 and paced running.
    const EngineOptions none = parseEngineOptions(std::vector<std::string>{"sorvane", "-f"});
    EXPECT_EQ(none.baseDir, "");
    EXPECT_EQ(none.frameLimit, 0);
    EXPECT_FALSE(none.unpaced);
    EXPECT_EQ(none.screenshotPath, "");
}

TEST(EngineOptions, RejectsMissingAndUnusableValues)
{
    // Unlike decimalValue, "--frames" refuses a trailing non-digit, zero and negative values.
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"sorvane", "--base"}, {"sorvane", "--frames"}, {"sorvane", "--frames", "0"},
             {"sorvane", "--frames", "-3"}, {"sorvane", "--frames", "3x"}, {"sorvane", "--screenshot"}})
        EXPECT_THROW(parseEngineOptions(arguments), std::invalid_argument) << arguments.back();
}

}
