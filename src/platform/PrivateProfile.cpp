/*
 * Reads binary structures from Windows-style .ini files. readProfileStruct reads the whole file,
 * and findProfileValue scans it line by line for the key inside the named section.
 * decodeProfileStruct then turns the hexadecimal value into bytes after checking its trailing
 * checksum. Each stage reports its own failure status.
 */
#include "platform/PrivateProfile.h"

#include "platform/FilePaths.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <vector>

namespace platform {

namespace {

// Carriage returns count as blanks, so files with CRLF line ends trim the same as LF files.
constexpr std::string_view blanks = " \t\r";

std::string_view trimmed(std::string_view text)
{
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    const size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

// The four-iterator std::equal returns false when the lengths differ.
bool sameNameIgnoringCase(std::string_view a, std::string_view b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

// Takes an already trimmed line: "[ Game ] x" gives "Game", and text after the first ']' is
// ignored. A line without ']' is not a header.
std::optional<std::string_view> sectionHeaderName(std::string_view line)
{
    if (line.size() < 2 || line.front() != '[')
        return std::nullopt;
    const size_t close = line.find(']');
    if (close == std::string_view::npos)
        return std::nullopt;
    return trimmed(line.substr(1, close - 1));
}

int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Reads the digit pair at byteIndex × 2; no bounds are checked here, so the caller checks the text
// length first.
std::optional<uint8_t> hexByteAt(std::string_view text, size_t byteIndex)
{
    const int high = hexDigitValue(text[byteIndex * 2]);
    const int low = hexDigitValue(text[byteIndex * 2 + 1]);
    if (high < 0 || low < 0)
        return std::nullopt;
    return static_cast<uint8_t>(high * 16 + low);
}

std::optional<std::string> readWholeFile(const std::string& path)
{
    // Backslashes become '/' before opening, since profile paths arrive in Windows form.
    std::ifstream file(toFileSystemPath(path), std::ios::binary);
    if (!file)
        return std::nullopt;
    std::ostringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

}

const char* describeProfileStatus(ProfileReadStatus status)
{
    switch (status) {
    case ProfileReadStatus::ok: return "read";
    case ProfileReadStatus::fileMissing: return "the file cannot be read";
    case ProfileReadStatus::keyMissing: return "the key is missing";
    case ProfileReadStatus::wrongLength: return "the value has the wrong length";
    case ProfileReadStatus::badDigit: return "the value has a character that is not a hexadecimal digit";
    case ProfileReadStatus::badChecksum: return "the value's checksum does not match";
    }
    // Reached only for values outside the enumerators.
    return "unknown status";
}

std::optional<std::string> findProfileValue(std::string_view fileText, std::string_view section,
                                            std::string_view key)
{
    bool inSection = false;
    std::istringstream lines{std::string(fileText)};
    for (std::string rawLine; std::getline(lines, rawLine);) {
        const std::string_view line = trimmed(rawLine);
        if (line.empty() || line.front() == ';')
            continue;
        // A header switches the scan on or off, so a section that appears again later in the file
        // is searched again.
        if (const auto header = sectionHeaderName(line)) {
            inSection = sameNameIgnoringCase(*header, section);
            continue;
        }
        const size_t equals = line.find('=');
        // Splits at the first '=', so "a = b=c" gives key "a" and value "b=c". The first match in
        // the section wins, and lines before any header never match.
        if (inSection && equals != std::string_view::npos && sameNameIgnoringCase(trimmed(line.substr(0, equals)), key))
            return std::string(trimmed(line.substr(equals + 1)));
    }
    return std::nullopt;
}

ProfileReadStatus decodeProfileStruct(std::string_view text, std::span<uint8_t> destination)
{
    // Each byte takes two digits and the checksum two more: a 2-byte destination needs 6
    // characters, and an empty one needs exactly 2.
    if (text.size() != destination.size() * 2 + 2)
        return ProfileReadStatus::wrongLength;
    std::vector<uint8_t> bytes(destination.size() + 1);
    for (size_t i = 0; i < bytes.size(); ++i) {
        const auto byte = hexByteAt(text, i);
        if (!byte)
            return ProfileReadStatus::badDigit;
        bytes[i] = *byte;
    }
    uint8_t sum = 0;
    for (size_t i = 0; i < destination.size(); ++i)
        sum = static_cast<uint8_t>(sum + bytes[i]);
    // The sum wraps mod 256: for "01FF00" the bytes 0x01 and 0xFF add to 0x100, which wraps to
    // 0x00 and matches the last byte.
    if (sum != bytes.back())
        return ProfileReadStatus::badChecksum;
    // Copies only after every check has passed, which leaves destination unchanged on failure.
    std::copy(bytes.begin(), bytes.end() - 1, destination.begin());
    return ProfileReadStatus::ok;
}

ProfileReadStatus readProfileStruct(const std::string& path, std::string_view section, std::string_view key,
                                    std::span<uint8_t> destination)
{
    const auto fileText = readWholeFile(path);
    if (!fileText)
        return ProfileReadStatus::fileMissing;
    const auto value = findProfileValue(*fileText, section, key);
    if (!value)
        return ProfileReadStatus::keyMissing;
    return decodeProfileStruct(*value, destination);
}

}
