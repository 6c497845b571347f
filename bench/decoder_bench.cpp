// Decoding 640 x 480 frames into each of the six output variants, on streams
// of natural-looking content made by the project's own converter code at the
// default quality and at the finest step ("+++").  Every frame goes through
// the player's decoding (ring fills and refills, decode_strip per strip) into
// a surface that is reused, so nothing is allocated per frame.  The same
// frames parsed and rebuilt with nothing drawn show what the symbol reading
// alone costs.  The Paired forms decode two frames at a time, in one loop.
//
//   decoder_bench [benchmark flags]
//   decoder_bench --write_frames=DIR [--content=N] [--frames=N]
//       writes the frames of one content as 24-bit BMP files frame0001.bmp...
//       (for timing another decoder on the same pictures) and exits.
//   decoder_bench --decode_frames=N [--content=N] [--finer=0|3] [--variant=0..6]
//       [--paired=1]
//       decodes N frames in one variant (6: nothing drawn) and exits, for
//       counting instructions; with --paired=1 two at a time (decode_two).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "decoder/frame_decode.h"
#include "tests/decoder/sample_scenes.h"

namespace {

using namespace kaz;
using namespace kaz::decoder::testing;

const EncodedStream* stream_for(unsigned content, int finer_steps) {
    static std::unique_ptr<EncodedStream> cache[content_count][2];
    auto& slot = cache[content][finer_steps == 0 ? 0 : 1];
    if (!slot) {
        slot = std::make_unique<EncodedStream>();
        if (!encode_stream(content, finer_steps, *slot)) slot->records.clear();
    }
    return slot->records.empty() ? nullptr : slot.get();
}

// The stream of the benchmark's content and finer steps (its first two
// arguments), or nullptr with the benchmark skipped.
const EncodedStream* stream_or_skip(benchmark::State& state) {
    const EncodedStream* stream = stream_for(static_cast<unsigned>(state.range(0)), static_cast<int>(state.range(1)));
    if (stream == nullptr) state.SkipWithError("the encoder refused a frame");
    return stream;
}

const char* const variant_names[] = {"palette", "grey", "high_colour", "palette_x2", "grey_x2", "high_colour_x2"};

// Arguments: content, finer steps (0 or 3), output variant (0 to 5).
void BM_DecodeFrame(benchmark::State& state) {
    const unsigned content = static_cast<unsigned>(state.range(0));
    const int finer = static_cast<int>(state.range(1));
    const auto variant = static_cast<decoder::OutputVariant>(state.range(2));
    const EncodedStream* stream = stream_or_skip(state);
    if (stream == nullptr) return;
    decoder::FrameDecoder frames;
    frames.set_version(stream::version_3_0);
    decoder::Surface surface;
    unsigned index = 0;
    for (auto _ : state) {
        const auto& record = stream->records[index++ % stream->records.size()];
        if (frames.decode_record(record, nullptr, variant, &surface) != decoder::FrameStatus::decoded) {
            state.SkipWithError("decode failed");
            return;
        }
        benchmark::DoNotOptimize(surface.bytes.data());
        benchmark::ClobberMemory();
    }
    const double frames_done = static_cast<double>(state.iterations());
    state.counters["frames_per_second"] = benchmark::Counter(frames_done, benchmark::Counter::kIsRate);
    state.counters["output_MB_per_second"] =
        benchmark::Counter(frames_done * static_cast<double>(surface.bytes.size()) / 1e6, benchmark::Counter::kIsRate);
    state.counters["bits_per_pixel"] =
        8.0 * static_cast<double>(stream->bytes) / (double(stream->records.size()) * frame_width * frame_height);
    state.SetLabel(std::string(content_names[content]) + (finer ? ", +++, " : ", default, ") +
                   variant_names[state.range(2)]);
}
BENCHMARK(BM_DecodeFrame)
    ->ArgNames({"content", "finer", "variant"})
    ->ArgsProduct({{photograph_pan, gradients_with_detail, bars_and_text}, {0, 3}, {0, 1, 2, 3, 4, 5}})
    ->Unit(benchmark::kMicrosecond);

// Records i and i + 1 of the stream (wrapping) decoded together, each into
// its own surface when `surfaces` is given; false unless both decode.
bool decode_pair(decoder::FrameDecoder& frames, const EncodedStream& stream, unsigned i,
                 decoder::OutputVariant variant, decoder::Surface* surfaces) {
    const std::size_t records = stream.records.size();
    const auto status = frames.decode_two(
        {decoder::whole_record_bytes(stream.records[i % records]), nullptr, nullptr, variant,
         surfaces != nullptr ? &surfaces[0] : nullptr},
        {decoder::whole_record_bytes(stream.records[(i + 1) % records]), nullptr, nullptr, variant,
         surfaces != nullptr ? &surfaces[1] : nullptr});
    return status[0] == decoder::FrameStatus::decoded && status[1] == decoder::FrameStatus::decoded;
}

// The timed loop of the paired benchmarks: pairs from record `first` on,
// `step` records apart, each frame into its own surface when `surfaces` is
// given; frames per second count both frames of a pair.  False (the
// benchmark skipped) when a pair does not decode.
bool time_pairs(benchmark::State& state, decoder::FrameDecoder& frames, const EncodedStream& stream, unsigned first,
                unsigned step, decoder::OutputVariant variant, decoder::Surface* surfaces) {
    unsigned index = first;
    for (auto _ : state) {
        const bool decoded = decode_pair(frames, stream, index, variant, surfaces);
        index += step;
        if (!decoded) {
            state.SkipWithError("decode failed");
            return false;
        }
        if (surfaces != nullptr) {
            benchmark::DoNotOptimize(surfaces[0].bytes.data());
            benchmark::DoNotOptimize(surfaces[1].bytes.data());
        }
        benchmark::ClobberMemory();
    }
    state.counters["frames_per_second"] =
        benchmark::Counter(2.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    return true;
}

// Frames i and i + 1 decoded together (FrameDecoder::decode_two), each into
// a surface of its own: the two records' symbol chains run side by side.
// Frames per second count both.  Arguments as BM_DecodeFrame's.
void BM_DecodeFramePaired(benchmark::State& state) {
    const unsigned content = static_cast<unsigned>(state.range(0));
    const int finer = static_cast<int>(state.range(1));
    const auto variant = static_cast<decoder::OutputVariant>(state.range(2));
    const EncodedStream* stream = stream_or_skip(state);
    if (stream == nullptr) return;
    decoder::FrameDecoder frames;
    frames.set_version(stream::version_3_0);
    decoder::Surface surfaces[2];
    if (!time_pairs(state, frames, *stream, 0, 2, variant, surfaces)) return;
    state.SetLabel(std::string(content_names[content]) + (finer ? ", +++, " : ", default, ") +
                   variant_names[state.range(2)] + ", two at a time");
}
BENCHMARK(BM_DecodeFramePaired)
    ->ArgNames({"content", "finer", "variant"})
    ->ArgsProduct({{photograph_pan, gradients_with_detail, bars_and_text}, {0, 3}, {0, 1, 2, 3, 4, 5}})
    ->Unit(benchmark::kMicrosecond);

// The same frames with no surface: every block is parsed and rebuilt but no
// pixel is drawn, so this is the bound the symbol reading sets for every
// output variant.  Arguments: content, finer steps (0 or 3).
void BM_ParseAndRebuild(benchmark::State& state) {
    const unsigned content = static_cast<unsigned>(state.range(0));
    const int finer = static_cast<int>(state.range(1));
    const EncodedStream* stream = stream_or_skip(state);
    if (stream == nullptr) return;
    decoder::FrameDecoder frames;
    frames.set_version(stream::version_3_0);
    unsigned index = 0;
    for (auto _ : state) {
        const auto& record = stream->records[index++ % stream->records.size()];
        if (frames.decode_record(record, nullptr, decoder::OutputVariant::palette_colour, nullptr) !=
            decoder::FrameStatus::decoded) {
            state.SkipWithError("decode failed");
            return;
        }
        benchmark::ClobberMemory();
    }
    state.counters["frames_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.SetLabel(std::string(content_names[content]) + (finer ? ", +++" : ", default") + ", nothing drawn");
}
BENCHMARK(BM_ParseAndRebuild)
    ->ArgNames({"content", "finer"})
    ->ArgsProduct({{photograph_pan, gradients_with_detail, bars_and_text}, {0, 3}})
    ->Unit(benchmark::kMicrosecond);

// The same, two frames at a time: frames i and i + 1 parsed in one loop.
// Frames per second count both.  Arguments: content, finer steps.
void BM_ParseAndRebuildPaired(benchmark::State& state) {
    const unsigned content = static_cast<unsigned>(state.range(0));
    const int finer = static_cast<int>(state.range(1));
    const EncodedStream* stream = stream_or_skip(state);
    if (stream == nullptr) return;
    decoder::FrameDecoder frames;
    frames.set_version(stream::version_3_0);
    if (!time_pairs(state, frames, *stream, 0, 2, decoder::OutputVariant::palette_colour, nullptr)) return;
    state.SetLabel(std::string(content_names[content]) + (finer ? ", +++" : ", default") +
                   ", nothing drawn, two at a time");
}
BENCHMARK(BM_ParseAndRebuildPaired)
    ->ArgNames({"content", "finer"})
    ->ArgsProduct({{photograph_pan, gradients_with_detail, bars_and_text}, {0, 3}})
    ->Unit(benchmark::kMicrosecond);

// Frame-parallel decoding: each thread owns a FrameDecoder, all of them
// share one set of tables, and thread t decodes frames t, t + n, ...  The
// rate is frames of all threads per second of wall time.  Arguments:
// content, finer steps, output variant (6: nothing drawn).
void BM_DecodeFramesParallel(benchmark::State& state) {
    static const std::shared_ptr<const decoder::DecoderTables> tables = decoder::make_decoder_tables();
    const EncodedStream* stream = stream_or_skip(state);
    if (stream == nullptr) return;
    const bool drawn = state.range(2) < 6;
    const auto variant = drawn ? static_cast<decoder::OutputVariant>(state.range(2))
                               : decoder::OutputVariant::palette_colour;
    decoder::FrameDecoder frames(tables);
    frames.set_version(stream::version_3_0);
    decoder::Surface surface;
    unsigned index = static_cast<unsigned>(state.thread_index());
    const unsigned step = static_cast<unsigned>(state.threads());
    for (auto _ : state) {
        const auto& record = stream->records[index % stream->records.size()];
        index += step;
        if (frames.decode_record(record, nullptr, variant, drawn ? &surface : nullptr) !=
            decoder::FrameStatus::decoded) {
            state.SkipWithError("decode failed");
            return;
        }
        benchmark::DoNotOptimize(surface.bytes.data());
        benchmark::ClobberMemory();
    }
    state.counters["frames_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.SetLabel(std::string(content_names[state.range(0)]) + (state.range(1) ? ", +++, " : ", default, ") +
                   (drawn ? variant_names[state.range(2)] : "nothing drawn"));
}
BENCHMARK(BM_DecodeFramesParallel)
    ->ArgNames({"content", "finer", "variant"})
    ->ArgsProduct({{photograph_pan}, {0}, {0, 1, 2, 6}})
    ->Threads(1)
    ->Threads(4)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

// The same, each thread decoding its frames two at a time (decode_two):
// thread t takes frames 2t and 2t + 1, then 2t + 2n and 2t + 2n + 1, ...
// Frames per second count both of each pair.
void BM_DecodeFramesParallelPaired(benchmark::State& state) {
    static const std::shared_ptr<const decoder::DecoderTables> tables = decoder::make_decoder_tables();
    const EncodedStream* stream = stream_or_skip(state);
    if (stream == nullptr) return;
    const bool drawn = state.range(2) < 6;
    const auto variant = drawn ? static_cast<decoder::OutputVariant>(state.range(2))
                               : decoder::OutputVariant::palette_colour;
    decoder::FrameDecoder frames(tables);
    frames.set_version(stream::version_3_0);
    decoder::Surface surfaces[2];
    const unsigned first = 2 * static_cast<unsigned>(state.thread_index());
    const unsigned step = 2 * static_cast<unsigned>(state.threads());
    if (!time_pairs(state, frames, *stream, first, step, variant, drawn ? surfaces : nullptr)) return;
    state.SetLabel(std::string(content_names[state.range(0)]) + (state.range(1) ? ", +++, " : ", default, ") +
                   (drawn ? variant_names[state.range(2)] : "nothing drawn") + ", two at a time");
}
BENCHMARK(BM_DecodeFramesParallelPaired)
    ->ArgNames({"content", "finer", "variant"})
    ->ArgsProduct({{photograph_pan}, {0}, {0, 1, 2, 6}})
    ->Threads(1)
    ->Threads(4)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

void put16(FILE* f, unsigned v) {
    std::fputc(int(v & 255), f);
    std::fputc(int(v >> 8 & 255), f);
}
void put32(FILE* f, uint32_t v) {
    put16(f, v & 0xFFFF);
    put16(f, v >> 16);
}

// Writes the frames as bottom-up 24-bit BMP files.
int write_frames(const std::string& dir, unsigned content, unsigned count) {
    for (unsigned f = 0; f < count; ++f) {
        char name[64];
        std::snprintf(name, sizeof name, "/frame%04u.bmp", f + 1);
        FILE* out = std::fopen((dir + name).c_str(), "wb");
        if (out == nullptr) {
            std::fprintf(stderr, "cannot write %s%s\n", dir.c_str(), name);
            return 1;
        }
        const uint32_t row_bytes = frame_width * 3, image = row_bytes * frame_height;
        std::fputs("BM", out);
        put32(out, 54 + image);
        put32(out, 0);
        put32(out, 54);
        put32(out, 40);
        put32(out, frame_width);
        put32(out, frame_height);
        put16(out, 1);
        put16(out, 24);
        put32(out, 0);
        put32(out, image);
        put32(out, 2835);
        put32(out, 2835);
        put32(out, 0);
        put32(out, 0);
        for (unsigned r = frame_height; r-- > 0;) std::fwrite(frame_row(content, f, r), 1, row_bytes, out);
        std::fclose(out);
    }
    return 0;
}

// Decodes `count` frames of one content in one variant (6: nothing drawn)
// and exits: a fixed amount of work for counting instructions.
int decode_frames(unsigned content, int finer, unsigned variant, unsigned count, bool paired) {
    const EncodedStream* stream = stream_for(content, finer);
    if (stream == nullptr) return 1;
    decoder::FrameDecoder frames;
    frames.set_version(stream::version_3_0);
    decoder::Surface surface;
    const bool drawn = variant < 6;
    const auto as_variant = static_cast<decoder::OutputVariant>(drawn ? variant : 0);
    if (paired) {
        decoder::Surface surfaces[2];
        for (unsigned i = 0; i < count; i += 2) {
            if (!decode_pair(frames, *stream, i, as_variant, drawn ? surfaces : nullptr)) return 1;
        }
        return 0;
    }
    for (unsigned i = 0; i < count; ++i) {
        const auto& record = stream->records[i % stream->records.size()];
        if (frames.decode_record(record, nullptr, as_variant, drawn ? &surface : nullptr) !=
            decoder::FrameStatus::decoded) {
            return 1;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string dir;
    unsigned content = photograph_pan, count = frames_per_stream, variant = 0, decode_count = 0;
    int finer = 0;
    bool paired = false;
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--write_frames=", 15) == 0) {
            dir = argv[i] + 15;
        } else if (std::strncmp(argv[i], "--content=", 10) == 0) {
            content = static_cast<unsigned>(std::atoi(argv[i] + 10)) % content_count;
        } else if (std::strncmp(argv[i], "--decode_frames=", 16) == 0) {
            decode_count = static_cast<unsigned>(std::atoi(argv[i] + 16));
        } else if (std::strncmp(argv[i], "--variant=", 10) == 0) {
            variant = static_cast<unsigned>(std::atoi(argv[i] + 10)) % 7;
        } else if (std::strncmp(argv[i], "--finer=", 8) == 0) {
            finer = std::atoi(argv[i] + 8);
        } else if (std::strncmp(argv[i], "--paired=", 9) == 0) {
            paired = std::atoi(argv[i] + 9) != 0;
        } else if (std::strncmp(argv[i], "--frames=", 9) == 0) {
            count = static_cast<unsigned>(std::atoi(argv[i] + 9));
        } else {
            rest.push_back(argv[i]);
        }
    }
    if (!dir.empty()) return write_frames(dir, content, count);
    if (decode_count != 0) return decode_frames(content, finer, variant, decode_count, paired);
    int rest_count = static_cast<int>(rest.size());
    benchmark::Initialize(&rest_count, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
