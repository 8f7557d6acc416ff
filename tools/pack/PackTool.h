#pragma once
// The archive tool's commands. Each throws PackError with a one-line message
// for anything that should end the tool with status 1.

#include <filesystem>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct PackError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// "script\Main.nut" for DIR/script/Main.nut; throws for a file name that
// could not come back out of the archive as the same path.
std::string entryNameFor(const std::filesystem::path& relative);
// The path an entry extracts to below dir; throws for names that would
// escape it ("..", absolute, empty parts).
std::filesystem::path extractPathFor(const std::filesystem::path& dir, std::string_view name);

void packFolder(const std::filesystem::path& dir, const std::filesystem::path& archive, std::string_view key);
void listArchive(const std::filesystem::path& archive, std::string_view key, std::ostream& out);
void extractArchive(const std::filesystem::path& archive, const std::filesystem::path& dir, std::string_view key);
void verifyArchive(const std::filesystem::path& archive, std::string_view key, std::ostream& out);

// Writes beside path and renames over it, so a failure leaves nothing behind.
void writeFileAtomically(const std::filesystem::path& path, const uint8_t* data, size_t size);
