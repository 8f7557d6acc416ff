/*
 * Opens in three steps. readAndDecipher reads the file into the staging block, deciphering and
 * summing it chunk by chunk. open checks the header and the checksum, and buildDirectory checks
 * each entry against the file's end. Only when all pass does open swap staging with the live
 * buffer and replace the directory. The old buffer then becomes the next staging block and is
 * reused when large enough.
 */
#include "data/CArchive.h"

#include "data/LittleEndian.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

namespace {

constexpr size_t wordSize = 4;
constexpr size_t checksumOffset = 0;
constexpr size_t countOffset = 4;
// A name's zero byte plus the size and offset words.
constexpr size_t smallestEntry = 1 + 2 * wordSize;
// A multiple of the word size, small enough to stay in L2.
constexpr size_t readChunkBytes = 256 * 1024;

// The sum wraps mod 2^32. target_clones builds an AVX2 and a default version, and one is picked at
// load time.
[[gnu::target_clones("avx2", "default")]] uint32_t sumWords(const uint8_t* p, size_t words)
{
    uint32_t sum = 0;
    for (size_t i = 0; i < words; ++i)
        sum += loadLittleEndian(p + i * wordSize);
    return sum;
}

std::vector<uint32_t> keyWords(std::string_view key)
{
    // The key's bytes and its terminating zero, four at a time, little-endian;
    // a last incomplete group is dropped.
    std::vector<uint8_t> bytes(key.begin(), key.end());
    bytes.push_back(0);
    // Example: a 5-byte key gives 6 bytes and one word; the last two bytes are dropped.
    std::vector<uint32_t> words(bytes.size() / wordSize);
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = loadLittleEndian(bytes.data() + i * wordSize);
    return words;
}

void seedKeystream(CRandMT& keystream, std::string_view key)
{
    const std::vector<uint32_t> words = keyWords(key);
    keystream.seedByArray(words.data(), static_cast<int32_t>(words.size()));
}

} // namespace

void CArchive::applyKeystream(CRandMT& keystream, std::string_view key, std::span<uint8_t> bytes)
{
    seedKeystream(keystream, key);
    keystream.xorKeystream(bytes);
}

uint32_t CArchive::checksumFrom(std::span<const uint8_t> bytes, size_t offset)
{
    // Only complete words count, and an offset past the end sums nothing.
    if (bytes.size() < offset)
        return 0;
    return sumWords(bytes.data() + offset, (bytes.size() - offset) / wordSize);
}

bool CArchive::fail(std::string message)
{
    error = std::move(message);
    return false;
}

bool CArchive::readAndDecipher(const std::string& path, uint32_t& sum)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return fail("cannot open " + path + ": " + std::strerror(errno));
    long size = -1;
    if (std::fseek(file, 0, SEEK_END) == 0)
        size = std::ftell(file);
    std::rewind(file);
    // Sizes of 2^32 - 1 and up are refused so that fileSize + 1 below cannot wrap to 0.
    if (size < 0 || static_cast<unsigned long>(size) >= std::numeric_limits<uint32_t>::max()) {
        std::fclose(file);
        return fail(path + ": cannot take its size, or it is 4 GiB or larger");
    }
    const uint32_t fileSize = static_cast<uint32_t>(size);
    // One byte more than the file, kept zero, so text read in place from the
    // last entry always ends.
    if (stagingCapacity < fileSize + 1) {
        staging = std::make_unique_for_overwrite<uint8_t[]>(fileSize + 1);
        stagingCapacity = fileSize + 1;
    }
    // The block is left uninitialised; only this guard byte is set here, and the reads fill the
    // rest.
    staging[fileSize] = 0;
    stagingSize = fileSize;

    // Each chunk is deciphered and summed right after it is read, while it
    // is still in cache: one trip through memory instead of three.
    seedKeystream(keystream, key);
    sum = 0;
    size_t got = 0;
    while (got < fileSize) {
        // Chunks are whole words, so each chunk after the first starts on a word boundary and the
        // keystream stays aligned with the file. Only the file's trailing partial word is left as
        // read and unsummed.
        const size_t want = std::min(readChunkBytes, fileSize - got);
        const size_t n = std::fread(staging.get() + got, 1, want, file);
        std::span<uint8_t> chunk(staging.get() + got, n);
        got += n;
        sum += sumWords(chunk.data(), keystream.xorKeystream(chunk));
        // A short read ends the loop; the file is closed before the size check reports it.
        if (n != want)
            break;
    }
    std::fclose(file);
    if (got != fileSize)
        return fail(path + ": short read (" + std::to_string(got) + " of " + std::to_string(fileSize) + " bytes)");
    return true;
}

bool CArchive::buildDirectory(std::span<const uint8_t> bytes, std::vector<Entry>& out)
{
    const uint8_t* base = bytes.data();
    const size_t end = bytes.size();
    const uint32_t count = loadLittleEndian(base + countOffset);
    // Requires bytes to hold at least the header. Each entry takes at least 9 bytes, so a 26-byte
    // file allows (26 - 8) / 9 = 2 entries. A larger count fails before reserve is asked for that
    // much memory.
    if (count > (end - headerSize) / smallestEntry)
        return fail("directory count " + std::to_string(count) + " runs past the end of the file");
    out.reserve(count);
    size_t p = headerSize;
    for (uint32_t i = 0; i < count; ++i) {
        const void* zero = std::memchr(base + p, 0, end - p);
        if (!zero)
            return fail("name of entry " + std::to_string(i) + " has no zero byte before the end of the file");
        const size_t nameEnd = static_cast<const uint8_t*>(zero) - base;
        // The size and offset words must fit after the name's zero byte.
        if (nameEnd + 1 + 2 * wordSize > end)
            return fail("entry " + std::to_string(i) + " runs past the end of the file");
        std::string_view name(reinterpret_cast<const char*>(base + p), nameEnd - p);
        p = nameEnd + 1;
        const uint32_t size = loadLittleEndian(base + p);
        const uint32_t offset = loadLittleEndian(base + p + wordSize);
        p += 2 * wordSize;
        // The sum is widened to 64 bits so offset + size cannot wrap. An entry ending exactly at
        // the file's end passes and is still followed by the guard zero.
        if (static_cast<uint64_t>(offset) + size > end)
            return fail("entry \"" + std::string(name) + "\" (offset " + std::to_string(offset) + ", size "
                + std::to_string(size) + ") reaches past the end of the file");
        // Name and data point into the staging block. Swapping the unique_ptrs in open moves
        // ownership without moving the block, so these pointers stay valid.
        out.push_back(Entry { name, size, offset, base + offset });
    }
    return true;
}

bool CArchive::open(const std::string& path)
{
    uint32_t sum = 0;
    if (!readAndDecipher(path, sum))
        return false;
    std::span<uint8_t> bytes(staging.get(), stagingSize);
    if (bytes.size() < headerSize)
        return fail(path + ": " + std::to_string(bytes.size()) + " bytes, shorter than the 8-byte header");
    // The checksum covers the words from offset 4 on, not itself.
    sum -= loadLittleEndian(bytes.data() + checksumOffset);
    if (sum != loadLittleEndian(bytes.data() + checksumOffset))
        return fail(path + ": checksum mismatch (damaged file, not an archive, or another key)");
    std::vector<Entry> directory;
    if (!buildDirectory(bytes, directory)) {
        error = path + ": " + error;
        return false;
    }
    std::swap(buffer, staging);
    std::swap(bufferCapacity, stagingCapacity);
    entries = std::move(directory);
    error.clear();
    return true;
}

const CArchive::Entry* CArchive::find(std::string_view name) const
{
    // A linear search: with duplicate names the first entry wins, and nullptr means no match.
    auto it = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.name == name; });
    return it == entries.end() ? nullptr : &*it;
}
