/*
 * Implements the pack tool's operations: mapping folder paths to backslash-separated entry names
 * and back, building an archive from a folder with `ArchiveWriter`, and listing, extracting or
 * verifying one through `CArchive`. Every failure surfaces as a `PackError` carrying its message.
 * Output files go through `writeFileAtomically`, so a failed write leaves any existing file at the
 * target unchanged.
 */
#include "PackTool.h"

#include "data/ArchiveWriter.h"
#include "data/CArchive.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr char separator = '\\';

// Reads the whole file as bytes; an open failure reports `strerror(errno)`, and a stream error
// during reading throws "read failed".
std::vector<uint8_t> readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw PackError(path.string() + ": cannot read: " + std::strerror(errno));
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        throw PackError(path.string() + ": read failed");
    return bytes;
}

// Uses the `error_code` overloads, so a failure anywhere in the walk stops it and becomes a
// `PackError`. Only regular files are collected.
std::vector<fs::path> regularFilesBelow(const fs::path& dir)
{
    std::vector<fs::path> files;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file())
            files.push_back(it->path());
    }
    if (ec)
        throw PackError(dir.string() + ": " + ec.message());
    return files;
}

// The key is set before `open` because opening uses it: with a wrong key, verify reports a
// checksum problem.
CArchive openOrThrow(const fs::path& archivePath, std::string_view key)
{
    CArchive archive;
    archive.setKey(key);
    if (!archive.open(archivePath.string()))
        throw PackError(archive.lastError());
    return archive;
}

// Errors are ignored, so cleanup on a failure path cannot replace the original error.
void removeQuietly(const fs::path& path)
{
    std::error_code ignored;
    fs::remove(path, ignored);
}

} // namespace

// Walks the path's components; "script/Main.nut" becomes "script\\Main.nut". A backslash inside a
// component throws, since it would read back as a folder separator.
std::string entryNameFor(const fs::path& relative)
{
    std::string name;
    for (const fs::path& part : relative) {
        const std::string text = part.string();
        if (text.find(separator) != std::string::npos)
            throw PackError("file name \"" + relative.string() + "\" holds a backslash, which archives use as the folder separator");
        if (!name.empty())
            name += separator;
        name += text;
    }
    return name;
}

// Splits `name` at backslashes and appends each part to `dir`. Empty, ".", ".." and slash-holding
// parts throw, which keeps every result below `dir`.
fs::path extractPathFor(const fs::path& dir, std::string_view name)
{
    fs::path out = dir;
    size_t start = 0;
    // The `<=` lets a trailing separator, or an empty name, produce a final empty part that
    // throws. For "a\\b": the first part is "a" and `start` becomes 2; then find returns npos,
    // which `min` clamps to 3, the part is "b" and `start` becomes 4, which ends the loop.
    while (start <= name.size()) {
        size_t end = std::min(name.find(separator, start), name.size());
        std::string_view part = name.substr(start, end - start);
        if (part.empty() || part == "." || part == ".." || part.find('/') != std::string_view::npos)
            throw PackError("entry \"" + std::string(name) + "\" does not name a path inside the folder");
        out /= std::string(part);
        start = end + 1;
    }
    return out;
}

void writeFileAtomically(const fs::path& path, const uint8_t* data, size_t size)
{
    // The temporary file sits next to the target so that the final `rename` replaces the target
    // within the same folder.
    std::string pattern = path.string() + ".tmp-XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        throw PackError(path.string() + ": cannot create: " + std::strerror(errno));
    const fs::path temporary = pattern;
    size_t written = 0;
    while (written < size) {
        const ssize_t n = ::write(fd, data + written, size - written);
        // A write interrupted by a signal is retried; a result of 0 is treated as a failure.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const std::string why = std::strerror(errno);
            ::close(fd);
            removeQuietly(temporary);
            throw PackError(path.string() + ": write failed: " + why);
        }
        written += static_cast<size_t>(n);
    }
    // `mkstemp` creates the file with owner-only access, so `fchmod` widens it to 0644 first. The
    // steps run in order and the `||` stops at the first failure; on any failure the temporary
    // file is removed.
    if (::fchmod(fd, 0644) != 0 || ::close(fd) != 0 || std::rename(temporary.c_str(), path.c_str()) != 0) {
        const std::string why = std::strerror(errno);
        removeQuietly(temporary);
        throw PackError(path.string() + ": cannot finish writing: " + why);
    }
}

// Names are computed and sorted before any file is read, so a bad name fails before anything is
// read or written. The pairs sort by entry name first.
void packFolder(const fs::path& dir, const fs::path& archivePath, std::string_view key)
{
    if (!fs::is_directory(dir))
        throw PackError(dir.string() + ": no such folder");
    std::vector<std::pair<std::string, fs::path>> named;
    for (const fs::path& file : regularFilesBelow(dir))
        named.emplace_back(entryNameFor(file.lexically_relative(dir)), file);
    std::sort(named.begin(), named.end());

    ArchiveWriter writer;
    for (const auto& [name, file] : named)
        writer.add(name, readFile(file));
    std::vector<uint8_t> bytes;
    try {
        // A `std::length_error` from `build` is rethrown as a `PackError` naming the folder.
        bytes = writer.build(key);
    } catch (const std::length_error& e) {
        throw PackError(dir.string() + ": " + e.what());
    }
    writeFileAtomically(archivePath, bytes.data(), bytes.size());
}

// Prints one line per directory entry: the name, a tab, then the size in bytes.
void listArchive(const fs::path& archivePath, std::string_view key, std::ostream& out)
{
    const CArchive archive = openOrThrow(archivePath, key);
    for (const CArchive::Entry& e : archive.directory())
        out << e.name << '\t' << e.size << '\n';
}

void extractArchive(const fs::path& archivePath, const fs::path& dir, std::string_view key)
{
    const CArchive archive = openOrThrow(archivePath, key);
    // Check every name before writing anything; a repeated name extracts the
    // entry find() would return, the first.
    std::vector<std::pair<fs::path, const CArchive::Entry*>> targets;
    // `seen` holds views into the archive's entry names, which stay valid while `archive` lives;
    // for a repeated name only its first entry is kept.
    std::set<std::string_view> seen;
    for (const CArchive::Entry& e : archive.directory()) {
        if (seen.insert(e.name).second)
            targets.emplace_back(extractPathFor(dir, e.name), &e);
    }
    // `filesystem_error` from creating folders becomes a `PackError`, and a `PackError` from
    // `writeFileAtomically` passes through as is.
    try {
        fs::create_directories(dir);
        for (const auto& [path, entry] : targets) {
            fs::create_directories(path.parent_path());
            writeFileAtomically(path, entry->data, entry->size);
        }
    } catch (const fs::filesystem_error& e) {
        throw PackError(e.what());
    }
}

// A successful open is the check itself; on success the line gives the path and the entry count.
void verifyArchive(const fs::path& archivePath, std::string_view key, std::ostream& out)
{
    const CArchive archive = openOrThrow(archivePath, key);
    out << archivePath.string() << ": ok, " << archive.directory().size() << " entries\n";
}
