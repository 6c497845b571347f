// Natural-looking test pictures and their streams: a photograph panned,
// smooth gradients with fine detail, synthetic bars and text.  Frames are
// 640 x 480 windows moving slowly across a larger scene, coded by the
// converter's colour conversion and the encoder.  Shared by the decoder
// benchmark and the tests that pin its output.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "converter/colour_conversion.h"
#include "converter/strip_rows.h"
#include "encoder/frame_encoder.h"

namespace kaz::decoder::testing {

// The window must stay smaller than the scene in both directions: the 384 columns and 288 rows
// left over are the ranges the pan moves in, and frame_row divides by them.
inline constexpr unsigned frame_width = 640;
inline constexpr unsigned frame_height = 480;
inline constexpr unsigned scene_width = 1024;
inline constexpr unsigned scene_height = 768;
inline constexpr unsigned frames_per_stream = 16;

// The order ties together content_names and the list of scenes built in scene(), which are both
// indexed by these values. content_count sizes that list, so it stays last.
enum Content { photograph_pan, gradients_with_detail, bars_and_text, content_count };
inline const char* const content_names[] = {"photograph pan", "gradients and fine detail", "bars and text"};

// Fractions are cut off, not rounded: 254.9 gives 254. Limiting comes first because the scenes add
// noise and patterns that push channels below 0 or above 255.
inline uint8_t clamp_byte(double x) { return static_cast<uint8_t>(x < 0 ? 0 : x > 255 ? 255 : x); }

// A BGR scene; frames are windows moving across it.
struct Scene {
    // Rows are packed without padding, 3072 bytes each, top row first.
    std::vector<uint8_t> bgr = std::vector<uint8_t>(scene_width * scene_height * 3);
    // Takes red first but stores blue first. The position is not checked; column 2 of row 1 lands
    // at byte (1024 + 2) * 3 = 3078.
    void set(unsigned col, unsigned row, double r, double g, double b) {
        uint8_t* p = &bgr[(row * scene_width + col) * 3];
        p[0] = clamp_byte(b);
        p[1] = clamp_byte(g);
        p[2] = clamp_byte(r);
    }
};

// Soft light, sky, foliage-like texture, hard-edged buildings, sensor noise.
inline Scene make_photograph() {
    Scene s;
    // The fixed seed makes the noise the same on every run, which pinned output depends on. One
    // number is drawn per pixel in row order, so another draw or a different loop order changes
    // the picture.
    std::mt19937 random(1);
    for (unsigned row = 0; row < scene_height; ++row) {
        for (unsigned col = 0; col < scene_width; ++col) {
            const double x = double(col) / scene_width, y = double(row) / scene_height;
            double r = 120 + 90 * y + 30 * std::sin(col * 0.043) * std::cos(row * 0.031);
            double g = 140 + 50 * x + 35 * std::sin((col + 2 * row) * 0.017);
            double b = 210 - 150 * y + 15 * std::cos(col * 0.023);
            // Replaces the sky from row 423 down, as 0.55 * 768 is 422.4.
            if (y > 0.55) {  // foliage
                const double t = std::sin(col * 0.71 + std::sin(row * 0.37) * 3) * std::cos(row * 0.53);
                r = 60 + 40 * t;
                g = 110 + 60 * t;
                b = 40 + 20 * t;
            }
            // Comes after the foliage so that buildings cover it where the two overlap, in rows
            // 423 to 537. The column test gives three blocks 112 wide, starting at columns 112,
            // 448 and 784.
            if ((col / 112) % 3 == 1 && y > 0.25 && y < 0.7) {  // buildings with windows
                const bool window = (col % 16 < 8) && (row % 20 < 10);
                r = window ? 250 : 150 + 40 * x;
                g = window ? 240 : 130;
                b = window ? 180 : 110;
            }
            // The cast to int comes before the subtraction, since an unsigned remainder below 5
            // would wrap round. The result runs from -5 to 5 and is shared by the three channels,
            // so the noise changes brightness and hardly touches hue.
            const double n = int(random() % 11) - 5;
            s.set(col, row, r + n, g + n, b + n);
        }
    }
    return s;
}

// Wide colour gradients with fine lines and a faint checker over them.
inline Scene make_gradients() {
    Scene s;
    for (unsigned row = 0; row < scene_height; ++row) {
        for (unsigned col = 0; col < scene_width; ++col) {
            const double x = double(col) / scene_width, y = double(row) / scene_height;
            double r = 255 * x, g = 255 * y, b = 255 * (1 - x) * (1 - y) + 60 * x * y;
            // The lines are grey at the inverse of the local mean, which sets them off from dark
            // and light areas alike. At the top left corner the colour is (0, 0, 255), so the line
            // is 255 - 85 = 170.
            if (col % 37 == 0 || row % 29 == 0) r = g = b = 255 - (r + g + b) / 3;  // thin lines
            // Squares of 2 x 2 pixels, alternately 6 darker and 6 lighter, laid over the thin
            // lines too.
            const double checker = ((col / 2 + row / 2) % 2) ? 6 : -6;
            s.set(col, row, r + checker, g + checker, b + checker);
        }
    }
    return s;
}

// Colour bars in the top half, lines of glyph-like text on grey below.
inline Scene make_bars_and_text() {
    Scene s;
    // Each row is red, green, blue, the order set() takes. A bar is 1024 / 8 = 128 columns wide.
    static const double bars[8][3] = {{235, 235, 235}, {235, 235, 16}, {16, 235, 235}, {16, 235, 16},
                                      {235, 16, 235},  {235, 16, 16},  {16, 16, 235},  {16, 16, 16}};
    std::mt19937 random(5);
    // 256 made-up glyphs of seven bytes, one byte per pixel row, with the low five bits as the
    // pixels.
    std::vector<uint8_t> glyphs(256 * 7);
    for (auto& g : glyphs) g = static_cast<uint8_t>(random() & 0x1F);
    for (unsigned row = 0; row < scene_height; ++row) {
        for (unsigned col = 0; col < scene_width; ++col) {
            if (row < scene_height / 2) {
                const double* c = bars[(col * 8 / scene_width) % 8];
                s.set(col, row, c[0], c[1], c[2]);
                continue;
            }
            // Text cells are 7 columns by 12 rows. A glyph fills 5 by 7 of that, which leaves the
            // gaps between letters and lines.
            const unsigned line = (row - scene_height / 2) / 12, cell = col / 7;
            const unsigned glyph = (line * 131 + cell * 17) % 256;
            const unsigned gy = (row - scene_height / 2) % 12, gx = col % 7;
            // Bit 0 is the leftmost pixel. Every ninth cell stays blank, like a space between
            // words.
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

// The first call builds all three scenes, whichever one is asked for, and they then live until the
// program ends. `content` must be below content_count, as it is not checked.
inline const Scene& scene(unsigned content) {
    static const Scene scenes[content_count] = {make_photograph(), make_gradients(), make_bars_and_text()};
    return scenes[content];
}

// The window of frame `index`: a slow diagonal pan.
inline const uint8_t* frame_row(unsigned content, unsigned index, unsigned row) {
    // The offset wraps before the window can leave the scene. Frame 15 starts at column 105, row
    // 45; at frame 55 the column jumps back from 378 to 1, so only longer streams see a break in
    // the pan.
    const unsigned dx = (index * 7) % (scene_width - frame_width);
    const unsigned dy = (index * 3) % (scene_height - frame_height);
    return &scene(content).bgr[((dy + row) * scene_width + dx) * 3];
}

// One record per frame in coding order, with the sum of their lengths.
struct EncodedStream {
    std::vector<std::vector<uint8_t>> records;
    uint64_t bytes = 0;
};

// Encodes the frames with the converter's colour conversion and the encoder.
inline bool encode_stream(unsigned content, int finer_steps, EncodedStream& out,
                          unsigned frames = frames_per_stream) {
    // Results are added to `out` without clearing it, so a caller that wants a single stream
    // passes an empty one. The tables and the encoder are set up once and serve all frames.
    converter::ColourTables colour{};
    converter::build_colour_tables(colour);
    auto encoder = std::make_unique<encoder::FrameEncoder>();
    encoder::QualitySettings quality;
    // Zero or a negative count leaves the default quality.
    for (int i = 0; i < finer_steps; ++i) encoder::step_finer(quality);
    converter::StripRows strip{};
    encoder::BlockPlanes planes{};
    for (unsigned f = 0; f < frames; ++f) {
        encoder->begin_frame(frame_width, frame_height, false, 40, quality);
        for (unsigned s = 0; s < encoder->strip_count(); ++s) {
            for (unsigned r = 0; r < 4; ++r) {
                // Strip s holds frame rows 4s to 4s + 3, so strip 2 takes rows 8 to 11. All four
                // must be in place before any block of the strip is converted.
                const uint8_t* src = frame_row(content, f, 4 * s + r);
                std::copy(src, src + frame_width * 3, strip.rows[r].begin());
            }
            encoder->begin_strip();
            for (unsigned b = 0; b < encoder->blocks_per_strip(); ++b) {
                converter::convert_block(colour, strip, static_cast<uint16_t>(b), converter::PixelFormat::bgr24,
                                         planes);
                encoder->encode_block(planes);
            }
            // A failed strip ends the whole stream. Records of earlier frames remain in `out`, but
            // the current frame is not added.
            if (encoder->end_strip() != encoder::StripCheck::ok) return false;
        }
        encoder->finish_frame();
        // Copied out, because the same encoder goes on to code the next frame.
        out.records.emplace_back(encoder->record().begin(), encoder->record().end());
        out.bytes += encoder->record_length();
    }
    return true;
}

}  // namespace kaz::decoder::testing
