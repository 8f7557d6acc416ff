/*
 * Reads two option sets from one argument vector. parseCommandLine writes the game's size, rate
 * and mode options through the references in CommandLineSettings, and never fails.
 * parseEngineOptions fills an EngineOptions value and throws on a bad value. Each parser skips
 * what it does not know, so both can run over the whole vector.
 */
#include "app/CommandLine.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <stdexcept>

namespace {

// The size options, tried in this order; the first match takes the value.
bool applySizeOption(const std::string& option, int32_t value, const CommandLineSettings& settings)
{
    // "-w" and "-h" set the window and the full-screen size together; the longer options set only
    // one of the two.
    if (option == "-w") {
        settings.windowWidth = value;
        settings.fullWidth = value;
    } else if (option == "-h") {
        settings.windowHeight = value;
        settings.fullHeight = value;
    } else if (option == "-ww") {
        settings.windowWidth = value;
    } else if (option == "-wh") {
        settings.windowHeight = value;
    } else if (option == "-fw") {
        settings.fullWidth = value;
    } else if (option == "-fh") {
        settings.fullHeight = value;
    } else {
        return false;
    }
    return true;
}

const std::string& valueOf(std::span<const std::string> arguments, size_t& i)
{
    // A value-taking option given as the last argument has nothing to read. On success i is moved
    // onto the value, so the caller's loop steps past it.
    if (i + 1 >= arguments.size())
        throw std::invalid_argument(arguments[i] + " needs a value");
    return arguments[++i];
}

int64_t positiveCount(const std::string& option, const std::string& text)
{
    // strtoll reports overflow only through errno, so it is cleared first. The checks reject no
    // digits ("x"), trailing text ("5x"), overflow and "0", while leading blanks (" 5") pass.
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || end == text.c_str() || *end != '\0' || value < 1)
        throw std::invalid_argument(option + " needs a whole number of at least 1, not \"" + text + "\"");
    return value;
}

}

const char* const engineOptionsUsage =
    "  --base DIR         the game folder (default: the executable's folder)\n"
    "  --frames N         leave after N update frames\n"
    "  --unpaced          run a frame at every idle moment instead of waiting for the clock\n"
    "  --screenshot FILE  write the last presented frame as a PNG when the game ends\n"
    "                     (exit status 3 when it cannot be written)\n";

int32_t decimalValue(const std::string& text)
{
    const long value = std::strtol(text.c_str(), nullptr, 10);
    // Where long is 64 bits, "3000000000" converts whole and is clamped to INT32_MAX here.
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

void parseCommandLine(std::span<const std::string> arguments, const CommandLineSettings& settings)
{
    for (size_t i = 1; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        // A size option takes the next argument as its value whatever it holds: "-w -f" sets the
        // width to 0 and consumes "-f".
        const bool hasValue = i + 1 < arguments.size();
        if (hasValue && applySizeOption(option, decimalValue(arguments[i + 1]), settings)) {
            ++i;
            continue;
        }
        // A trailing "-r", like a trailing size option, is ignored.
        if (option == "-r" && hasValue)
            settings.refreshRate = decimalValue(arguments[++i]);
        else if (option == "-f")
            settings.fullScreen = true;
        else if (option == "-nce")
            settings.confirmExit = false;
    }
}

EngineOptions parseEngineOptions(std::span<const std::string> arguments)
{
    EngineOptions options;
    for (size_t i = 1; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        // A value is taken even when it starts with "--", so "--base --unpaced" sets the base
        // directory to "--unpaced".
        if (option == "--base")
            options.baseDir = valueOf(arguments, i);
        else if (option == "--frames")
            options.frameLimit = positiveCount(option, valueOf(arguments, i));
        else if (option == "--unpaced")
            options.unpaced = true;
        else if (option == "--screenshot")
            options.screenshotPath = valueOf(arguments, i);
    }
    return options;
}
