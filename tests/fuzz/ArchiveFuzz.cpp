// Feeds arbitrary bytes to CArchive::open. Inputs whose first byte is odd are
// first given a correct checksum and enciphered with the game key, so the
// fuzzer also reaches the directory parser instead of stopping at the sum.

#include "data/ArchiveWriter.h"
#include "data/CArchive.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

volatile unsigned touchedBytesSink;

const std::string& scratchPath()
{
    static const std::string path = "/tmp/sorvane-archive-fuzz-" + std::to_string(getpid()) + ".bin";
    return path;
}

void seal(std::vector<uint8_t>& bytes)
{
    if (bytes.size() < 4)
        return;
    const uint32_t sum = CArchive::checksumFrom(bytes, 4);
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<uint8_t>(sum >> (8 * i));
    CRandMT keystream;
    CArchive::applyKeystream(keystream, CArchive::gameKey, bytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    std::vector<uint8_t> bytes(data + 1, data + size);
    if (data[0] & 1)
        seal(bytes);
    FILE* f = std::fopen(scratchPath().c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);

    CArchive archive;
    archive.setKey(CArchive::gameKey);
    if (archive.open(scratchPath())) {
        // Touch every byte every entry claims, so a bad bound shows up.
        unsigned sum = 0;
        for (const CArchive::Entry& e : archive.directory()) {
            for (uint32_t i = 0; i < e.size; ++i)
                sum += e.data[i];
            sum += e.data[e.size] == 0;
        }
        touchedBytesSink = sum;
    }
    return 0;
}
