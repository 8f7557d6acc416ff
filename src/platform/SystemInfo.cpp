/*
 * Builds the system report's descriptions. Each public getter reads its file, or uname, and hands
 * the text to a parser that takes plain text. The parsers share forEachField, which splits each
 * line at its first separator and trims both sides.
 */
#include "platform/SystemInfo.h"

#include <charconv>
#include <fstream>
#include <sstream>
#include <sys/utsname.h>

namespace platform {

namespace {

// A file that cannot be opened gives empty text. The parsers turn that into std::nullopt, or, for
// the operating system, into the kernel part alone.
std::string fileText(const char* path)
{
    std::ifstream file(path);
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

std::string_view trimmed(std::string_view text)
{
    // Quotes are stripped too, so os-release's PRETTY_NAME="My Linux 1" gives My Linux 1; a
    // trailing carriage return is also removed.
    const size_t first = text.find_first_not_of(" \t\"'");
    if (first == std::string_view::npos)
        return {};
    const size_t last = text.find_last_not_of(" \t\"'\r");
    return text.substr(first, last - first + 1);
}

// Calls visit(name, value) for every "name<separator>value" line.
template <typename Visit>
void forEachField(std::string_view text, char separator, Visit visit)
{
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        // Only the first separator splits, so values may contain it. Lines without a separator are
        // skipped, and a last line without a newline is still visited.
        const size_t split = line.find(separator);
        if (split != std::string_view::npos)
            visit(trimmed(line.substr(0, split)), trimmed(line.substr(split + 1)));
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
}

std::string kernelDescription()
{
    utsname names{};
    if (uname(&names) != 0)
        return {};
    // Gives "sysname release, machine"; if uname fails, the kernel part is empty.
    return std::string(names.sysname) + " " + names.release + ", " + names.machine;
}

}

std::optional<std::string> describeOperatingSystem(std::string_view osReleaseText, std::string_view kernel)
{
    std::string prettyName;
    forEachField(osReleaseText, '=', [&](std::string_view name, std::string_view value) {
        if (name == "PRETTY_NAME")
            prettyName = value;
    });
    // With both parts missing there is no description; with one missing, the other stands alone.
    if (prettyName.empty() && kernel.empty())
        return std::nullopt;
    if (prettyName.empty())
        return std::string(kernel);
    if (kernel.empty())
        return prettyName;
    return prettyName + " (" + std::string(kernel) + ")";
}

std::optional<std::string> describeProcessor(std::string_view cpuInfoText)
{
    std::string model;
    int processors = 0;
    forEachField(cpuInfoText, ':', [&](std::string_view name, std::string_view value) {
        // Counts "processor" lines, so two such lines give "(2 CPUs)"; only the first model name
        // is kept.
        if (name == "processor")
            ++processors;
        else if (name == "model name" && model.empty())
            model = value;
    });
    // Without a model name there is no description, even when processors were counted.
    if (model.empty())
        return std::nullopt;
    return model + " (" + std::to_string(processors) + " CPUs)";
}

std::optional<std::string> describePhysicalMemory(std::string_view memInfoText)
{
    std::optional<std::string> description;
    forEachField(memInfoText, ':', [&](std::string_view name, std::string_view value) {
        unsigned long long kilobytes = 0;
        // from_chars stops at the space before "kB": "MemTotal: 16318944 kB" gives 16318944 / 1024
        // = 15936, so "15936MB RAM". A value that does not parse leaves no description.
        if (name == "MemTotal" && std::from_chars(value.data(), value.data() + value.size(), kilobytes).ec == std::errc())
            description = std::to_string(kilobytes / 1024) + "MB RAM";
    });
    return description;
}

std::optional<std::string> operatingSystemDescription()
{
    return describeOperatingSystem(fileText("/etc/os-release"), kernelDescription());
}

std::optional<std::string> processorDescription()
{
    return describeProcessor(fileText("/proc/cpuinfo"));
}

std::optional<std::string> physicalMemoryDescription()
{
    return describePhysicalMemory(fileText("/proc/meminfo"));
}

}
