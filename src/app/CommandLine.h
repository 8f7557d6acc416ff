#pragma once
// The game's command-line options, and the engine's own options for game
// developers and tests, both read from the process's argument vector
// (argument 0, the program, is skipped).

#include <cstdint>
#include <span>
#include <string>

// The game object's fields that the game's options set.
struct CommandLineSettings {
    int32_t& windowWidth;
    int32_t& windowHeight;
    int32_t& fullWidth;
    int32_t& fullHeight;
    int32_t& refreshRate;
    bool& fullScreen;
    bool& confirmExit;
};

// "-w", "-h", "-ww", "-wh", "-fw", "-fh", "-r" N, "-f", "-nce": matched
// exactly and case-sensitively; a later option wins; anything else is ignored.
void parseCommandLine(std::span<const std::string> arguments, const CommandLineSettings& settings);

// The C library's decimal conversion: leading blanks, a sign, digits; what
// follows is ignored and no digits give 0. Out-of-range values saturate.
int32_t decimalValue(const std::string& text);

struct EngineOptions {
    std::string baseDir;        // empty: the executable's directory
    int64_t frameLimit = 0;     // 0: no limit
    bool unpaced = false;
    std::string screenshotPath; // empty: no screenshot
};

// "--base DIR", "--frames N" (N >= 1), "--unpaced", "--screenshot FILE".
// Throws std::invalid_argument naming the option when a value is missing or
// not usable; other arguments are left to the game's parser.
EngineOptions parseEngineOptions(std::span<const std::string> arguments);

// One line per engine option, for the message of a bad command line.
extern const char* const engineOptionsUsage;
