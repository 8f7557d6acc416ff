#pragma once
// The enciphered, checksummed data archive. The whole file is read once into
// one buffer; directory entries point into it and are valid until the next
// successful open() (a failed open leaves both the directory and the bytes it
// points to untouched).
//
// Deciphered layout, all integers unsigned 32-bit little-endian:
//   0: checksum  sum mod 2^32 of every complete word from offset 4 on
//   4: count     directory entries
//   8: entries   name bytes, zero byte, size, offset (from file start)
// Every complete word is XOR'ed with an MT19937 keystream seeded from the key;
// a trailing partial word is stored in the clear.

#include "data/CRandMT.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class CArchive {
public:
    struct Entry {
        std::string_view name;
        uint32_t size;
        uint32_t offset;
        const uint8_t* data;
    };

    static constexpr std::string_view gameKey = "M-Orvel";
    static constexpr size_t headerSize = 8;

    void setKey(std::string_view k) { key = k; }
    bool open(const std::string& path);
    const Entry* find(std::string_view name) const;

    const std::vector<Entry>& directory() const { return entries; }
    // Why the last open() returned false, in one line; empty after success.
    const std::string& lastError() const { return error; }

    // Applies (or removes: XOR is its own inverse) the key's keystream to
    // every complete word of bytes, from the first on.
    static void applyKeystream(CRandMT& keystream, std::string_view key, std::span<uint8_t> bytes);
    static uint32_t checksumFrom(std::span<const uint8_t> bytes, size_t offset);

private:
    bool fail(std::string message);
    // Reads the file into staging, deciphering it and summing every
    // complete word (the checksum word included) as it goes.
    bool readAndDecipher(const std::string& path, uint32_t& sum);
    bool buildDirectory(std::span<const uint8_t> bytes, std::vector<Entry>& out);

    std::string key;
    std::vector<Entry> entries;
    CRandMT keystream;
    std::unique_ptr<uint8_t[]> buffer;
    uint32_t bufferCapacity = 0;
    // The block the next open() reads into, so a failed open cannot pull the
    // bytes out from under the current directory.
    std::unique_ptr<uint8_t[]> staging;
    uint32_t stagingCapacity = 0;
    uint32_t stagingSize = 0;
    std::string error;
};
