// Test pictures for libkaz: the same picture as an RGB buffer for the library
// and as a 24-bit BMP for kazmake.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "../converter/bitmap_fixtures.h"
#include "kaz/kaz.h"

namespace kaz::testing {

using converter::testing::Colour;
using PixelAt = std::function<Colour(unsigned x, unsigned y)>;

inline uint8_t clamp8(double v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// Smooth shading with a disc: mostly whole and half blocks.
inline Colour natural(unsigned x, unsigned y) {
    const double shade = 60 + 3.0 * x + 20 * std::sin(y * 0.4);
    const bool disc = (x - 20.0) * (x - 20.0) + (y - 9.0) * (y - 9.0) < 30;
    if (disc) return {230, 200, 40};
    return {clamp8(shade), clamp8(shade * 0.8 + y), clamp8(200 - 2.0 * x)};
}

// Every block detailed: sixteen values and pairs at the fine steps.
inline Colour noise(unsigned x, unsigned y) {
    std::mt19937 random(x * 977 + y);
    const uint32_t v = random();
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16)};
}

// Hard edges in both directions.
inline Colour edges(unsigned x, unsigned y) {
    if (x < 10) return ((x + y) % 2) ? Colour{255, 255, 255} : Colour{0, 0, 0};
    if (y % 6 < 3) return {255, 0, 0};
    return (x / 3) % 2 ? Colour{0, 0, 255} : Colour{0, 255, 0};
}

// A picture held as tightly packed rows of `layout`.
struct TestPicture {
    uint32_t width = 0;
    uint32_t height = 0;
    RgbLayout layout = RgbLayout::rgb24;
    std::vector<uint8_t> bytes;
    PixelAt pixel;

    PictureView view() const { return {bytes.data(), width, height, 0, layout}; }
    std::vector<uint8_t> bmp() const {
        return converter::testing::make_bmp({.width = width, .height = height, .depth = 24}, pixel);
    }
};

inline TestPicture make_picture(uint32_t width, uint32_t height, PixelAt pixel,
                                RgbLayout layout = RgbLayout::rgb24) {
    TestPicture p{width, height, layout, {}, pixel};
    const unsigned bpp = bytes_per_pixel(layout);
    p.bytes.resize(std::size_t{width} * height * bpp);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const Colour c = pixel(x, y);
            uint8_t* out = p.bytes.data() + (std::size_t{y} * width + x) * bpp;
            const bool red_first = layout == RgbLayout::rgb24 || layout == RgbLayout::rgba32;
            out[0] = red_first ? c.r : c.b;
            out[1] = c.g;
            out[2] = red_first ? c.b : c.r;
            if (bpp == 4) out[3] = 0x5A;
        }
    }
    return p;
}

// A stream of the pictures coded one after the other, as kazmake codes a list.
inline std::vector<uint8_t> encode_stream(const std::vector<TestPicture>& pictures, EncodeSettings settings) {
    Encoder encoder;
    std::vector<uint8_t> stream, record;
    for (const TestPicture& p : pictures) {
        EncodeInfo info;
        const Result r = encoder.encode(p.view(), settings, record, &info);
        if (!r) return {};
        stream.insert(stream.end(), record.begin(), record.end());
        settings.previous_luma_sum = info.next_previous_luma_sum;
    }
    return stream;
}

}  // namespace kaz::testing
