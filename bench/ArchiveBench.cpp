// Opening a 64 MiB archive of 10,000 entries (read, decipher, checksum,
// directory) beside a plain memcpy of the same size.

#include "data/ArchiveWriter.h"
#include "data/CArchive.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The image is sized to about this many bytes, shared equally among entryCount entries.
constexpr size_t archiveBytes = 64u << 20;
constexpr size_t entryCount = 10000;

struct BenchArchive {
    std::string path;
    size_t size = 0;

    BenchArchive()
    {
        ArchiveWriter writer;
        // Each entry's payload is its integer share less 32 bytes: 67108864 / 10000 is 6710, so
        // each entry holds 6678 bytes. The built image, not this sum, sets size.
        const size_t perEntry = archiveBytes / entryCount - 32;
        for (size_t i = 0; i < entryCount; ++i) {
            // Entry i is filled with the low byte of i, so neighbouring entries differ in content.
            std::vector<uint8_t> bytes(perEntry, static_cast<uint8_t>(i));
            writer.add("data\\entry" + std::to_string(i) + ".bin", std::move(bytes));
        }
        const std::vector<uint8_t> image = writer.build(CArchive::gameKey);
        size = image.size();
        // The process id in the file name keeps benchmark runs that overlap from writing the same
        // temporary file.
        path = (std::filesystem::temp_directory_path() / ("sorvane-bench-" + std::to_string(getpid()) + ".bin")).string();
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), image.size());
    }
    ~BenchArchive() { std::remove(path.c_str()); }
};

// The function-local static builds the file once, on first use by either benchmark, and its
// destructor removes the file at program exit.
BenchArchive& benchArchive()
{
    static BenchArchive archive;
    return archive;
}

void BM_OpenArchive(benchmark::State& state)
{
    BenchArchive& file = benchArchive();
    // The archive and its key are set up outside the timed loop, so each iteration times one full
    // open of the file plus one lookup.
    CArchive archive;
    archive.setKey(CArchive::gameKey);
    for (auto _ : state) {
        if (!archive.open(file.path)) {
            state.SkipWithError(archive.lastError().c_str());
            break;
        }
        // Finding the last entry and passing the result to DoNotOptimize keeps the open and lookup
        // from being optimised away.
        benchmark::DoNotOptimize(archive.find("data\\entry9999.bin"));
    }
    // Bytes are counted as the whole image per iteration, so both benchmarks report comparable
    // throughput.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.size));
}
BENCHMARK(BM_OpenArchive)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Memcpy(benchmark::State& state)
{
    const size_t size = benchArchive().size;
    std::vector<uint8_t> from(size, 1), to(size, 0);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), size);
        // ClobberMemory makes each copy count as observed, so repeated copies are not merged or
        // dropped.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
