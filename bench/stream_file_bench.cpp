// Decoding the frames of one stream file in each of the player's looks, frame
// after frame into a reused surface: the native figures that the web page's
// decoder (bench/web_bench.sh) is set beside, on the same frames.
//
//   stream_file_bench --stream=FILE [benchmark flags]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "decoder/frame_decode.h"

namespace {

using namespace kaz;

// One output look to time: its name becomes the suffix of the benchmark's name, and the other
// three fields go unchanged to choose_variant.
struct Look {
    const char* name;
    uint16_t mode;
    bool grey;
    bool doubled;
};
// Palette and grey share mode 0x101 and differ only in the grey flag; the _x2 rows repeat the
// first three with doubling on.
constexpr Look looks[] = {{"palette", 0x101, false, false},     {"grey", 0x101, true, false},
                          {"high_colour", 0x111, false, false}, {"palette_x2", 0x101, false, true},
                          {"grey_x2", 0x101, true, true},       {"high_colour_x2", 0x111, false, true}};

// Filled once by main before the benchmarks run and only read by them, so all looks decode the
// same records.
std::vector<uint8_t> file;
std::vector<decoder::StreamRecord> records;
uint8_t version = 0;

// The library may call this several times per look while it settles the iteration count; each call
// starts with a new decoder and surface at record 0.
void BM_DecodeStreamFile(benchmark::State& state, Look look) {
    decoder::FrameDecoder frames;
    frames.set_version(version);
    decoder::Surface surface;
    const decoder::OutputVariant variant = decoder::choose_variant(look.mode, look.grey, look.doubled);
    size_t index = 0;
    for (auto _ : state) {
        // The index wraps, so with 3 records the iterations take 0, 1, 2, 0 and so on; an empty
        // list would divide by zero here, which main rules out.
        const decoder::RecordBytes bytes = decoder::record_bytes(file, records[index++ % records.size()]);
        if (frames.decode(bytes, nullptr, nullptr, variant, &surface) != decoder::FrameStatus::decoded) {
            state.SkipWithError("decode failed");
            return;
        }
        // These two keep the compiler from dropping pixel writes that nothing reads.
        benchmark::DoNotOptimize(surface.bytes.data());
        benchmark::ClobberMemory();
    }
    // One iteration decodes one record, so the rate is frames per second: 500 iterations in 2
    // seconds give 250.
    state.counters["frames_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

int main(int argc, char** argv) {
    std::string name;
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--stream=", 9) == 0) {
            name = argv[i] + 9;
        } else {
            rest.push_back(argv[i]);
        }
    }
    if (name.empty()) {
        std::fputs("usage: stream_file_bench --stream=FILE [benchmark flags]\n", stderr);
        return 2;
    }
    std::ifstream in(name, std::ios::binary);
    file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::string error;
    // Reading through the buffer iterators leaves the stream's state alone at end of file, so !in
    // means the open failed, and error is then still empty.
    if (!in || !decoder::walk_stream(file, version, records, error) || records.empty()) {
        std::fprintf(stderr, "stream_file_bench: %s: %s\n", name.c_str(), error.empty() ? "cannot read" : error.c_str());
        return 1;
    }
    for (const Look& look : looks) {
        benchmark::RegisterBenchmark((std::string("BM_DecodeStreamFile/") + look.name).c_str(), BM_DecodeStreamFile,
                                     look);
    }
    int rest_count = static_cast<int>(rest.size());
    benchmark::Initialize(&rest_count, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
