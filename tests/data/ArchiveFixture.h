#pragma once
// Builds deciphered archive images by hand and enciphers them the way the
// format says, so tests can damage any byte they like.

#include "data/CRandMT.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace archive_fixture {

inline void putWord(std::vector<uint8_t>& bytes, size_t at, uint32_t w)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<uint8_t>(w >> (8 * i));
}

inline uint32_t getWord(const std::vector<uint8_t>& bytes, size_t at)
{
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | uint32_t(bytes[at + 3]) << 24;
}

// "M-Orvel" and its zero byte as two little-endian words.
inline std::vector<uint32_t> keyWords(std::string_view key)
{
    std::string padded(key);
    padded.push_back('\0');
    std::vector<uint32_t> words;
    for (size_t i = 0; i + 4 <= padded.size(); i += 4)
        words.push_back(uint8_t(padded[i]) | uint8_t(padded[i + 1]) << 8 | uint8_t(padded[i + 2]) << 16
            | uint32_t(uint8_t(padded[i + 3])) << 24);
    return words;
}

// Sets the checksum word and XORs every complete word with next() outputs.
inline std::vector<uint8_t> seal(std::vector<uint8_t> plain, std::string_view key = "M-Orvel")
{
    uint32_t sum = 0;
    for (size_t at = 4; at + 4 <= plain.size(); at += 4)
        sum += getWord(plain, at);
    putWord(plain, 0, sum);
    const std::vector<uint32_t> words = keyWords(key);
    CRandMT keystream;
    keystream.seedByArray(words.data(), static_cast<int32_t>(words.size()));
    for (size_t at = 0; at + 4 <= plain.size(); at += 4)
        putWord(plain, at, getWord(plain, at) ^ keystream.next());
    return plain;
}

struct RawEntry {
    std::string name;
    uint32_t size;
    uint32_t offset;
};

// Header and directory only; data goes after, at the offsets given.
inline std::vector<uint8_t> directoryImage(const std::vector<RawEntry>& entries, uint32_t count)
{
    std::vector<uint8_t> bytes(8, 0);
    putWord(bytes, 4, count);
    for (const RawEntry& e : entries) {
        bytes.insert(bytes.end(), e.name.begin(), e.name.end());
        bytes.push_back(0);
        const size_t at = bytes.size();
        bytes.resize(at + 8);
        putWord(bytes, at, e.size);
        putWord(bytes, at + 4, e.offset);
    }
    return bytes;
}

inline void writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

inline std::vector<uint8_t> readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

class TempDir {
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "sorvane-test-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::filesystem::path path;
};

} // namespace archive_fixture
