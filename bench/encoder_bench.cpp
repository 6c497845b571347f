// The frame encoder in memory on a 640 x 480 pan over a synthetic photograph:
// colour conversion and coding of whole frames, at the default quality and at
// the finest step, in colour and in grey.  Before any figure is taken the
// first frame is decoded with the player's decoder and must equal the
// encoder's own reconstruction.
//
// On a machine shared with other work the figures swing widely from run to
// run; pin the program to one core and run with --benchmark_repetitions, then
// take the fastest repetition.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "bench/photo_scene.h"
#include "converter/colour_conversion.h"
#include "converter/strip_rows.h"
#include "decoder/frame_decode.h"
#include "encoder/frame_encoder.h"

namespace {

using namespace kaz;

using bench::frame_height;
using bench::frame_width;
using bench::scene;
using bench::scene_height;
using bench::scene_width;
constexpr unsigned pan_frames = 64;

struct Collector : encoder::BlockObserver {
    std::vector<encoder::BlockPlanes> blocks;
    void block_coded(unsigned, unsigned, const encoder::BlockPlanes& rebuilt) override { blocks.push_back(rebuilt); }
};

struct Run {
    converter::ColourTables colour{};
    std::unique_ptr<encoder::FrameEncoder> encoder = std::make_unique<encoder::FrameEncoder>();
    converter::StripRows strip{};
    encoder::BlockPlanes planes{};

    Run() { converter::build_colour_tables(colour); }

    // One frame of the pan, read strip by strip from the scene as the
    // bitmap reader would deliver it.
    bool frame(unsigned index, bool grey, const encoder::QualitySettings& quality) {
        const unsigned dx = (index * 9) % (scene_width - frame_width);
        const unsigned dy = (index * 5) % (scene_height - frame_height);
        auto& e = *encoder;
        e.begin_frame(frame_width, frame_height, grey, 40, quality);
        for (unsigned s = 0; s < e.strip_count(); ++s) {
            for (unsigned r = 0; r < 4; ++r) {
                const uint8_t* src = &scene()[((dy + 4 * s + r) * scene_width + dx) * 3];
                std::copy(src, src + frame_width * 3, strip.rows[r].begin());
            }
            e.begin_strip();
            for (unsigned b = 0; b < e.blocks_per_strip(); ++b) {
                converter::convert_block(colour, strip, static_cast<uint16_t>(b), converter::PixelFormat::bgr24,
                                         planes);
                e.encode_block(planes);
            }
            if (e.end_strip() != encoder::StripCheck::ok) return false;
        }
        e.finish_frame();
        return true;
    }
};

encoder::QualitySettings quality_of(int finer_steps) {
    encoder::QualitySettings q;
    for (int i = 0; i < finer_steps; ++i) encoder::step_finer(q);
    return q;
}

bool verified(Run& run, bool grey, const encoder::QualitySettings& quality) {
    Collector collector;
    run.encoder->set_block_observer(&collector);
    const bool ok = run.frame(0, grey, quality);
    run.encoder->set_block_observer(nullptr);
    if (!ok) return false;
    decoder::FrameDecoder decoder;
    decoder.set_version(stream::version_3_0);
    decoder::FramePlanes planes;
    if (decoder.decode_record(run.encoder->record(), &planes, decoder::OutputVariant::high_colour, nullptr) !=
        decoder::FrameStatus::decoded)
        return false;
    if (planes.blocks.size() != collector.blocks.size()) return false;
    for (std::size_t i = 0; i < planes.blocks.size(); ++i) {
        const auto& a = planes.blocks[i];
        const auto& b = collector.blocks[i];
        if (a.y != b.y || a.u != b.u || a.v != b.v) return false;
    }
    return true;
}

// Arguments: finer quality steps (0 or 3), grey (0 or 1).
void BM_ConvertAndEncodeFrame(benchmark::State& state) {
    const auto quality = quality_of(static_cast<int>(state.range(0)));
    const bool grey = state.range(1) != 0;
    Run run;
    if (!verified(run, grey, quality)) {
        state.SkipWithError("round trip failed or frame refused");
        return;
    }
    unsigned index = 0;
    uint64_t bytes = 0;
    for (auto _ : state) {
        if (!run.frame(index++ % pan_frames, grey, quality)) {
            state.SkipWithError("frame refused");
            return;
        }
        bytes += run.encoder->record_length();
        benchmark::DoNotOptimize(run.encoder->record().data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
    state.counters["frames_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                             benchmark::Counter::kIsRate);
    state.counters["bits_per_pixel"] =
        8.0 * static_cast<double>(bytes) / (static_cast<double>(state.iterations()) * frame_width * frame_height);
}
BENCHMARK(BM_ConvertAndEncodeFrame)
    ->ArgNames({"finer", "grey"})
    ->Args({0, 0})
    ->Args({3, 0})
    ->Args({0, 1})
    ->Args({3, 1})
    ->Unit(benchmark::kMicrosecond);

// Coding alone, from blocks converted beforehand.
void BM_EncodeFrameFromBlocks(benchmark::State& state) {
    const auto quality = quality_of(static_cast<int>(state.range(0)));
    Run run;
    std::vector<encoder::BlockPlanes> blocks;
    {
        Collector input;  // the converted blocks of frame 0, captured through the converter path
        converter::StripRows strip{};
        for (unsigned s = 0; s < frame_height / 4; ++s) {
            for (unsigned r = 0; r < 4; ++r) {
                const uint8_t* src = &scene()[((4 * s + r) * scene_width) * 3];
                std::copy(src, src + frame_width * 3, strip.rows[r].begin());
            }
            for (unsigned b = 0; b < frame_width / 4; ++b) {
                encoder::BlockPlanes p;
                converter::convert_block(run.colour, strip, static_cast<uint16_t>(b), converter::PixelFormat::bgr24,
                                         p);
                blocks.push_back(p);
            }
        }
    }
    auto& e = *run.encoder;
    for (auto _ : state) {
        e.begin_frame(frame_width, frame_height, false, 40, quality);
        std::size_t i = 0;
        for (unsigned s = 0; s < e.strip_count(); ++s) {
            e.begin_strip();
            for (unsigned b = 0; b < e.blocks_per_strip(); ++b) e.encode_block(blocks[i++]);
            if (e.end_strip() != encoder::StripCheck::ok) {
                state.SkipWithError("frame refused");
                return;
            }
        }
        e.finish_frame();
        benchmark::DoNotOptimize(e.record().data());
    }
    state.counters["frames_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                             benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EncodeFrameFromBlocks)->ArgName("finer")->Arg(0)->Arg(3)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
