// What reading a recorded match costs: the whole check of one real file
// (both checksums, the header's properties, keyframes, tick marks, the
// match it describes) beside zlib's crc32 over the same bytes, the yardstick
// for a checksum pass done well. Goal: at most 1.5 times zlib's time.
//
// The file: $QUIPLARK_REPLAYS/colonelpanic8-...replay, else ../shared/replays
// beside the checkout.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "standin/replay/crc32.h"
#include "standin/replay/recorded_match.h"

namespace {

const char* const kSample = "colonelpanic8-double-tap-third-goal-2026-05-24.replay";

const std::string& sampleBytes() {
    static const std::string bytes = [] {
        const char* folder = std::getenv("QUIPLARK_REPLAYS");
        const std::filesystem::path path =
            (folder && *folder ? std::filesystem::path(folder)
                               : std::filesystem::path(QUIPLARK_SOURCE_DIR).parent_path() / "shared" / "replays") /
            kSample;
        std::ifstream in(path, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }();
    return bytes;
}

bool haveSample(benchmark::State& state) {
    if (!sampleBytes().empty()) return true;
    state.SkipWithError("the recorded match is not there (set QUIPLARK_REPLAYS to the folder that holds it)");
    return false;
}

void readRecordedMatch(benchmark::State& state) {
    if (!haveSample(state)) return;
    const std::string& bytes = sampleBytes();
    for (auto _ : state) {
        auto match = standin::replay::readRecordedMatch(bytes);
        if (!match) state.SkipWithError(match.error().c_str());
        benchmark::DoNotOptimize(match);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(readRecordedMatch)->Unit(benchmark::kMicrosecond);

// The file's own CRC-32 alone over the same bytes: the share of the checksums.
void fileChecksum(benchmark::State& state) {
    if (!haveSample(state)) return;
    const std::string& bytes = sampleBytes();
    for (auto _ : state) benchmark::DoNotOptimize(standin::replay::fileChecksum(bytes));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(fileChecksum)->Unit(benchmark::kMicrosecond);

void zlibCrc32(benchmark::State& state) {
    if (!haveSample(state)) return;
    const std::string& bytes = sampleBytes();
    for (auto _ : state) {
        uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(zlibCrc32)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
