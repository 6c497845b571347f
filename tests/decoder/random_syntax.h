// Test helper: random block syntax of any version and colour mode.
#pragma once

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "stream_writer.h"

namespace kaz::decoder::testing {

// Valid syntax drawn from the whole range: every luma and chroma mode the
// version has, flat and spread regions, any masks.  With `few_others`, a
// pair per chroma region and sixteen luma values are rare, as in coded
// pictures at the default steps.
inline std::vector<uint8_t> random_blocks(uint8_t version, uint16_t colour_mode, unsigned blocks, std::mt19937& random,
                                          bool few_others = false) {
    const auto byte = [&] { return static_cast<uint8_t>(random() & 0xFF); };
    const unsigned modes = version == stream::version_3_0 ? 5 : version == stream::version_2_0 ? 4 : 1;
    constexpr std::array<unsigned, 5> counts{1, 2, 2, 4, 16};
    SymbolWriter w(version);
    for (unsigned block = 0; block < blocks; ++block) {
        if (colour_mode != 1) {
            w.pair(byte());
            if (colour_mode == 2) {
                // One pair mostly, as in coded pictures.
                const bool one_pair = few_others ? random() % 12 != 0 : random() % 2 == 0;
                const unsigned mode = one_pair ? 0 : random() % modes;
                w.mode(static_cast<uint8_t>(mode));
                for (unsigned i = 1; i < counts[mode]; ++i) w.pair(byte());
            }
        }
        const unsigned mode = few_others && modes == 5 && random() % 20 != 0 ? random() % 4 : random() % modes;
        std::array<uint8_t, 16> luma{};
        for (unsigned i = 0; i < counts[mode]; ++i) luma[i] = random() % 4 == 0 ? byte() & 31 : byte();
        w.luma(luma[0]);
        w.mode(static_cast<uint8_t>(mode));
        for (unsigned i = 1; i < counts[mode]; ++i) w.luma(luma[i]);
        const auto spread = [&](unsigned i) { return (luma[i] >> 5) != 0; };
        const auto mask = [&] { w.mask(byte()); };
        if (mode == 0 && spread(0)) {
            mask();
            mask();
        } else if (mode == 1 || mode == 2) {
            if (spread(0)) mask();
            if (spread(1)) mask();
        } else if (mode == 3) {
            if (spread(0) || spread(1)) mask();
            if (spread(2) || spread(3)) mask();
        }
    }
    return w.bits.bytes();
}

}  // namespace kaz::decoder::testing
