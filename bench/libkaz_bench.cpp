// libkaz against the code paths under it, side by side in one run, on a
// 640 x 480 pan over the synthetic photograph: what the API costs on top of
// the frame encoder and the frame decoder (a row copy into the converter's
// strip rows when encoding, a buffer swap when decoding) and what turning the
// pixels into RGBA costs.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/photo_scene.h"
#include "converter/colour_conversion.h"
#include "decoder/frame_decode.h"
#include "encoder/frame_encoder.h"
#include "kaz/kaz.h"

namespace {

using namespace kaz;

using bench::frame_height;
using bench::frame_width;
using bench::scene;
using bench::scene_height;
using bench::scene_width;
constexpr unsigned pan_frames = 64;

// Frame `index` of the pan, as the scene's rows hold it (BGR, the scene's stride).
PictureView pan_frame(unsigned index) {
    const unsigned dx = (index * 9) % (scene_width - frame_width);
    const unsigned dy = (index * 5) % (scene_height - frame_height);
    return {&scene()[(std::size_t{dy} * scene_width + dx) * 3], frame_width, frame_height, std::size_t{scene_width} * 3,
            RgbLayout::bgr24};
}

void report(benchmark::State& state) {
    state.counters["frames_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The converter's frame path, as kazmake runs it on a bitmap already read.
void BM_EncodeByFrameEncoder(benchmark::State& state) {
    converter::ColourTables colours;
    converter::build_colour_tables(colours);
    auto encoder = std::make_unique<encoder::FrameEncoder>();
    auto strip = std::make_unique<converter::StripRows>();
    encoder::BlockPlanes planes;
    unsigned index = 0;
    for (auto _ : state) {
        const PictureView p = pan_frame(index++ % pan_frames);
        encoder->begin_frame(p.width, p.height, false, 40, {});
        for (unsigned s = 0; s < encoder->strip_count(); ++s) {
            for (unsigned r = 0; r < 4; ++r) {
                const uint8_t* row = p.pixels + (std::size_t{s} * 4 + r) * p.stride;
                std::copy(row, row + p.width * 3, strip->rows[r].begin());
            }
            encoder->begin_strip();
            for (unsigned b = 0; b < encoder->blocks_per_strip(); ++b) {
                converter::convert_block(colours, *strip, static_cast<uint16_t>(b), converter::PixelFormat::bgr24,
                                         planes);
                encoder->encode_block(planes);
            }
            if (encoder->end_strip() != encoder::StripCheck::ok) state.SkipWithError("frame refused");
        }
        encoder->finish_frame();
        benchmark::DoNotOptimize(encoder->record().data());
    }
    report(state);
}
BENCHMARK(BM_EncodeByFrameEncoder)->Unit(benchmark::kMicrosecond);

void BM_EncodeByLibkaz(benchmark::State& state) {
    Encoder encoder;
    std::vector<uint8_t> record;
    unsigned index = 0;
    EncodeSettings settings{.frame_time = 40};
    for (auto _ : state) {
        EncodeInfo info;
        if (!encoder.encode(pan_frame(index++ % pan_frames), settings, record, &info)) {
            state.SkipWithError("frame refused");
        }
        settings.previous_luma_sum = info.next_previous_luma_sum;
        benchmark::DoNotOptimize(record.data());
    }
    report(state);
}
BENCHMARK(BM_EncodeByLibkaz)->Unit(benchmark::kMicrosecond);

const std::vector<uint8_t>& sample_record() {
    static const std::vector<uint8_t> record = [] {
        Encoder encoder;
        std::vector<uint8_t> r;
        encoder.encode(pan_frame(0), {}, r);
        return r;
    }();
    return record;
}

void BM_DecodeByFrameDecoder(benchmark::State& state) {
    decoder::FrameDecoder decoder;
    decoder.set_version(stream::version_3_0);
    decoder::Surface surface;
    for (auto _ : state) {
        decoder.decode_record(sample_record(), nullptr, decoder::OutputVariant::high_colour, &surface);
        benchmark::DoNotOptimize(surface.bytes.data());
    }
    report(state);
}
BENCHMARK(BM_DecodeByFrameDecoder)->Unit(benchmark::kMicrosecond);

void BM_DecodePixelsByLibkaz(benchmark::State& state) {
    Decoder decoder;
    Pixels pixels;
    for (auto _ : state) {
        decoder.decode_pixels(sample_record(), PixelVariant::high_colour, pixels);
        benchmark::DoNotOptimize(pixels.bytes.data());
    }
    report(state);
}
BENCHMARK(BM_DecodePixelsByLibkaz)->Unit(benchmark::kMicrosecond);

// Argument: the variant (0 palette colour, 2 high colour).
void BM_DecodeRgbaByLibkaz(benchmark::State& state) {
    Decoder decoder;
    Image image;
    const auto variant = static_cast<PixelVariant>(state.range(0));
    for (auto _ : state) {
        decoder.decode_image(sample_record(), variant, RgbLayout::rgba32, image);
        benchmark::DoNotOptimize(image.bytes.data());
    }
    report(state);
}
BENCHMARK(BM_DecodeRgbaByLibkaz)->ArgName("variant")->Arg(0)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
