/*
 * Lays out an archive in one buffer. The directory is sized first, so each entry's data offset is
 * known while the directory is written. The checksum is then stored, and last the whole buffer is
 * enciphered.
 */
#include "data/ArchiveWriter.h"

#include "data/CArchive.h"
#include "data/LittleEndian.h"

#include <cstring>
#include <limits>
#include <stdexcept>

namespace {

void putWord(std::vector<uint8_t>& out, size_t at, uint64_t value)
{
    // Header words are 32-bit, so a value above 2^32 - 1 is refused rather than truncated.
    if (value > std::numeric_limits<uint32_t>::max())
        throw std::length_error("archive larger than 4 GiB");
    storeLittleEndian(out.data() + at, static_cast<uint32_t>(value));
}

} // namespace

void ArchiveWriter::add(std::string name, std::vector<uint8_t> bytes)
{
    if (name.find('\0') != std::string::npos)
        throw std::invalid_argument("entry name holds a zero byte");
    files.push_back(File { std::move(name), std::move(bytes) });
}

std::vector<uint8_t> ArchiveWriter::build(std::string_view key) const
{
    uint64_t directoryEnd = CArchive::headerSize;
    uint64_t total = 0;
    for (const File& f : files) {
        // Example: one entry "a" of 3 bytes gives directoryEnd 8 + 2 + 8 = 18 and total 18 + 4 =
        // 22. Its data sits at 18 and its zero byte at 21.
        directoryEnd += f.name.size() + 1 + 8;
        total += f.bytes.size() + 1;
    }
    total += directoryEnd;
    if (total > std::numeric_limits<uint32_t>::max())
        throw std::length_error("archive larger than 4 GiB");

    // The buffer is zero-filled, so name terminators and the zero after each entry need no
    // writing.
    std::vector<uint8_t> out(total, 0);
    putWord(out, 4, files.size());
    size_t at = CArchive::headerSize;
    uint64_t dataAt = directoryEnd;
    for (const File& f : files) {
        std::memcpy(out.data() + at, f.name.data(), f.name.size());
        at += f.name.size() + 1;
        putWord(out, at, f.bytes.size());
        putWord(out, at + 4, dataAt);
        at += 8;
        if (!f.bytes.empty())
            std::memcpy(out.data() + dataAt, f.bytes.data(), f.bytes.size());
        dataAt += f.bytes.size() + 1;
    }
    // The sum is taken over plain bytes; for 22 bytes it covers the four words at offsets 4 to 19.
    putWord(out, 0, CArchive::checksumFrom(out, 4));
    CRandMT keystream;
    CArchive::applyKeystream(keystream, key, out);
    return out;
}
