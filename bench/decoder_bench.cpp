// Decoding 640 x 480 frames into each of the six output variants, on streams
// of natural-looking content made by the project's own converter code at the
// default quality and at the finest step ("+++").  Every frame goes through
// the player's decoding (ring fills and refills, decode_strip per strip) into
// a surface that is reused, so nothing is allocated per frame.
//
//   decoder_bench [benchmark flags]
//   decoder_bench --write_frames=DIR [--content=N] [--frames=N]
//       writes the frames of one content as 24-bit BMP files frame0001.bmp...
//       (for timing another decoder on the same pictures) and exits.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "converter/colour_conversion.h"
#include "converter/strip_rows.h"
#include "decoder/frame_decode.h"
#include "encoder/frame_encoder.h"

namespace {

using namespace kaz;

constexpr unsigned frame_width = 640;
constexpr unsigned frame_height = 480;
constexpr unsigned scene_width = 1024;
constexpr unsigned scene_height = 768;
constexpr unsigned frames_per_stream = 16;

enum Content { photograph_pan, gradients_with_detail, bars_and_text, content_count };
const char* const content_names[] = {"photograph pan", "gradients and fine detail", "bars and text"};

uint8_t clamp_byte(double x) { return static_cast<uint8_t>(x < 0 ? 0 : x > 255 ? 255 : x); }

// A BGR scene; frames are windows moving across it.
struct Scene {
    std::vector<uint8_t> bgr = std::vector<uint8_t>(scene_width * scene_height * 3);
    void set(unsigned col, unsigned row, double r, double g, double b) {
        uint8_t* p = &bgr[(row * scene_width + col) * 3];
        p[0] = clamp_byte(b);
        p[1] = clamp_byte(g);
        p[2] = clamp_byte(r);
    }
};

// Soft light, sky, foliage-like texture, hard-edged buildings, sensor noise.
Scene make_photograph() {
    Scene s;
    std::mt19937 random(1);
    for (unsigned row = 0; row < scene_height; ++row) {
        for (unsigned col = 0; col < scene_width; ++col) {
            const double x = double(col) / scene_width, y = double(row) / scene_height;
            double r = 120 + 90 * y + 30 * std::sin(col * 0.043) * std::cos(row * 0.031);
            double g = 140 + 50 * x + 35 * std::sin((col + 2 * row) * 0.017);
            double b = 210 - 150 * y + 15 * std::cos(col * 0.023);
            if (y > 0.55) {  // foliage
                const double t = std::sin(col * 0.71 + std::sin(row * 0.37) * 3) * std::cos(row * 0.53);
                r = 60 + 40 * t;
                g = 110 + 60 * t;
                b = 40 + 20 * t;
            }
            if ((col / 112) % 3 == 1 && y > 0.25 && y < 0.7) {  // buildings with windows
                const bool window = (col % 16 < 8) && (row % 20 < 10);
                r = window ? 250 : 150 + 40 * x;
                g = window ? 240 : 130;
                b = window ? 180 : 110;
            }
            const double n = int(random() % 11) - 5;
            s.set(col, row, r + n, g + n, b + n);
        }
    }
    return s;
}

// Wide colour gradients with fine lines and a faint checker over them.
Scene make_gradients() {
    Scene s;
    for (unsigned row = 0; row < scene_height; ++row) {
        for (unsigned col = 0; col < scene_width; ++col) {
            const double x = double(col) / scene_width, y = double(row) / scene_height;
            double r = 255 * x, g = 255 * y, b = 255 * (1 - x) * (1 - y) + 60 * x * y;
            if (col % 37 == 0 || row % 29 == 0) r = g = b = 255 - (r + g + b) / 3;  // thin lines
            const double checker = ((col / 2 + row / 2) % 2) ? 6 : -6;
            s.set(col, row, r + checker, g + checker, b + checker);
        }
    }
    return s;
}

// Colour bars in the top half, lines of glyph-like text on grey below.
Scene make_bars_and_text() {
    Scene s;
    static const double bars[8][3] = {{235, 235, 235}, {235, 235, 16}, {16, 235, 235}, {16, 235, 16},
                                      {235, 16, 235},  {235, 16, 16},  {16, 16, 235},  {16, 16, 16}};
    std::mt19937 random(5);
    std::vector<uint8_t> glyphs(256 * 7);
    for (auto& g : glyphs) g = static_cast<uint8_t>(random() & 0x1F);
    for (unsigned row = 0; row < scene_height; ++row) {
        for (unsigned col = 0; col < scene_width; ++col) {
            if (row < scene_height / 2) {
                const double* c = bars[(col * 8 / scene_width) % 8];
                s.set(col, row, c[0], c[1], c[2]);
                continue;
            }
            const unsigned line = (row - scene_height / 2) / 12, cell = col / 7;
            const unsigned glyph = (line * 131 + cell * 17) % 256;
            const unsigned gy = (row - scene_height / 2) % 12, gx = col % 7;
            const bool ink = gy < 7 && gx < 5 && ((glyphs[glyph * 7 + gy] >> gx) & 1) && (cell % 9 != 8);
            const double bg = 200 + 20 * std::sin(col * 0.01);
            if (ink) {
                s.set(col, row, 20, 20, line % 3 == 0 ? 140 : 30);
            } else {
                s.set(col, row, bg, bg, bg - 10);
            }
        }
    }
    return s;
}

const Scene& scene(unsigned content) {
    static const Scene scenes[content_count] = {make_photograph(), make_gradients(), make_bars_and_text()};
    return scenes[content];
}

// The window of frame `index`: a slow diagonal pan.
const uint8_t* frame_row(unsigned content, unsigned index, unsigned row) {
    const unsigned dx = (index * 7) % (scene_width - frame_width);
    const unsigned dy = (index * 3) % (scene_height - frame_height);
    return &scene(content).bgr[((dy + row) * scene_width + dx) * 3];
}

struct EncodedStream {
    std::vector<std::vector<uint8_t>> records;
    uint64_t bytes = 0;
};

// Encodes the frames with the converter's colour conversion and the encoder.
bool encode_stream(unsigned content, int finer_steps, EncodedStream& out) {
    converter::ColourTables colour{};
    converter::build_colour_tables(colour);
    auto encoder = std::make_unique<encoder::FrameEncoder>();
    encoder::QualitySettings quality;
    for (int i = 0; i < finer_steps; ++i) encoder::step_finer(quality);
    converter::StripRows strip{};
    encoder::BlockPlanes planes{};
    for (unsigned f = 0; f < frames_per_stream; ++f) {
        encoder->begin_frame(frame_width, frame_height, false, 40, quality);
        for (unsigned s = 0; s < encoder->strip_count(); ++s) {
            for (unsigned r = 0; r < 4; ++r) {
                const uint8_t* src = frame_row(content, f, 4 * s + r);
                std::copy(src, src + frame_width * 3, strip.rows[r].begin());
            }
            encoder->begin_strip();
            for (unsigned b = 0; b < encoder->blocks_per_strip(); ++b) {
                converter::convert_block(colour, strip, static_cast<uint16_t>(b), converter::PixelFormat::bgr24,
                                         planes);
                encoder->encode_block(planes);
            }
            if (encoder->end_strip() != encoder::StripCheck::ok) return false;
        }
        encoder->finish_frame();
        out.records.emplace_back(encoder->record().begin(), encoder->record().end());
        out.bytes += encoder->record_length();
    }
    return true;
}

const EncodedStream* stream_for(unsigned content, int finer_steps) {
    static std::unique_ptr<EncodedStream> cache[content_count][2];
    auto& slot = cache[content][finer_steps == 0 ? 0 : 1];
    if (!slot) {
        slot = std::make_unique<EncodedStream>();
        if (!encode_stream(content, finer_steps, *slot)) slot->records.clear();
    }
    return slot->records.empty() ? nullptr : slot.get();
}

const char* const variant_names[] = {"palette", "grey", "high_colour", "palette_x2", "grey_x2", "high_colour_x2"};

// Arguments: content, finer steps (0 or 3), output variant (0 to 5).
void BM_DecodeFrame(benchmark::State& state) {
    const unsigned content = static_cast<unsigned>(state.range(0));
    const int finer = static_cast<int>(state.range(1));
    const auto variant = static_cast<decoder::OutputVariant>(state.range(2));
    const EncodedStream* stream = stream_for(content, finer);
    if (stream == nullptr) {
        state.SkipWithError("the encoder refused a frame");
        return;
    }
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

}  // namespace

int main(int argc, char** argv) {
    std::string dir;
    unsigned content = photograph_pan, count = frames_per_stream;
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--write_frames=", 15) == 0) {
            dir = argv[i] + 15;
        } else if (std::strncmp(argv[i], "--content=", 10) == 0) {
            content = static_cast<unsigned>(std::atoi(argv[i] + 10)) % content_count;
        } else if (std::strncmp(argv[i], "--frames=", 9) == 0) {
            count = static_cast<unsigned>(std::atoi(argv[i] + 9));
        } else {
            rest.push_back(argv[i]);
        }
    }
    if (!dir.empty()) return write_frames(dir, content, count);
    int rest_count = static_cast<int>(rest.size());
    benchmark::Initialize(&rest_count, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
