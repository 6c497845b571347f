// Frames made here for the decoder's tests: random but valid syntax of any
// version and colour mode, and random bytes as the bitstream.
#pragma once

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "stream_writer.h"

namespace kaz::decoder::testing {

// Random but valid syntax: every block and chroma mode the version has,
// symbols drawn from the whole range (spreads, escapes and marked counts of
// every kind, the all-marked region included).
inline std::vector<uint8_t> random_syntax_frame(uint8_t version, uint16_t colour_mode, uint16_t width,
                                                uint16_t height, uint32_t seed) {
    std::mt19937 random(seed);
    const auto byte = [&] { return static_cast<uint8_t>(random() & 0xFF); };
    const unsigned modes = version == stream::version_3_0 ? 5 : version == stream::version_2_0 ? 4 : 1;
    constexpr std::array<unsigned, 5> counts{1, 2, 2, 4, 16};
    SymbolWriter w(version);
    for (unsigned block = 0; block < unsigned(width / 4) * unsigned(height / 4); ++block) {
        if (colour_mode != 1) {
            w.pair(byte());
            if (colour_mode == 2) {
                const unsigned mode = random() % modes;
                w.mode(static_cast<uint8_t>(mode));
                for (unsigned i = 1; i < counts[mode]; ++i) w.pair(byte());
            }
        }
        const unsigned mode = random() % modes;
        std::array<uint8_t, 16> luma{};
        for (unsigned i = 0; i < counts[mode]; ++i) {
            luma[i] = byte();
            // Flat regions now and then, so masks are left out too.
            if (random() % 4 == 0) luma[i] &= 31;
        }
        w.luma(luma[0]);
        w.mode(static_cast<uint8_t>(mode));
        for (unsigned i = 1; i < counts[mode]; ++i) w.luma(luma[i]);
        // An all-marked mask now and then.
        const auto mask = [&] { w.mask(random() % 8 == 0 ? 0xFF : byte()); };
        const auto spread = [&](unsigned i) { return (luma[i] >> 5) != 0; };
        switch (mode) {
        case 0:
            if (spread(0)) {
                mask();
                mask();
            }
            break;
        case 1:
        case 2:
            if (spread(0)) mask();
            if (spread(1)) mask();
            break;
        case 3:
            if (spread(0) || spread(1)) mask();
            if (spread(2) || spread(3)) mask();
            break;
        default: break;
        }
    }
    return make_record(version, make_header(colour_mode, width, height, byte(), byte(), byte()), w.bits.bytes());
}

// Random bytes as the bitstream: the picture of a damaged stream.
inline std::vector<uint8_t> random_bytes_frame(uint8_t version, uint16_t colour_mode, uint16_t width,
                                               uint16_t height, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bits(std::size_t{width} * height);
    for (auto& b : bits) b = static_cast<uint8_t>(random() & 0xFF);
    return make_record(version, make_header(colour_mode, width, height, 90, 140, 100), bits);
}

}  // namespace kaz::decoder::testing
