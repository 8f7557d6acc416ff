#pragma once
// Builds archive bytes that CArchive::open accepts: entries in the order
// added, each entry's bytes followed by one zero byte so text entries can be
// read in place as zero-terminated text.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class ArchiveWriter {
public:
    // Throws std::invalid_argument for a name holding a zero byte.
    void add(std::string name, std::vector<uint8_t> bytes);
    // Throws std::length_error when the archive would not fit 32-bit offsets.
    std::vector<uint8_t> build(std::string_view key) const;

private:
    struct File {
        std::string name;
        std::vector<uint8_t> bytes;
    };
    std::vector<File> files;
};
