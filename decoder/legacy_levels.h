// Value tables of versions 1.1 and 2.0.  The streams store each step as a
// quarter of its value; the decoder works with four times the stored bytes,
// kept to 8 bits.
#pragma once

#include <array>
#include <cstdint>

#include "stream/value_levels.h"

namespace kaz::decoder {

// The stored quarter steps.
inline constexpr std::array<uint8_t, 32> legacy_luma_quarters{
    0,   1,   2,   3,   5,   7,   9,   11,  13,  15,  17,  19,  21,  24,  27,  30,
    225, 228, 231, 234, 236, 238, 240, 242, 244, 246, 248, 250, 252, 253, 254, 255};
inline constexpr std::array<uint8_t, 16> legacy_chroma_quarters{0,   1,   5,   9,   14,  19,  24,  29,
                                                                226, 231, 236, 241, 246, 250, 254, 255};
inline constexpr std::array<uint8_t, 8> legacy_spread_quarters{0, 1, 2, 3, 6, 9, 14, 20};

constexpr stream::ValueLevels make_legacy_levels() {
    stream::ValueLevels levels{};
    for (unsigned i = 0; i < 32; ++i) levels.luma_levels[i] = static_cast<int8_t>(legacy_luma_quarters[i] * 4);
    for (unsigned i = 0; i < 16; ++i) levels.chroma_levels[i] = static_cast<int8_t>(legacy_chroma_quarters[i] * 4);
    for (unsigned i = 0; i < 8; ++i) levels.spread_levels[i] = static_cast<uint8_t>(legacy_spread_quarters[i] * 4);
    return levels;
}

inline constexpr stream::ValueLevels value_levels_legacy = make_legacy_levels();

}  // namespace kaz::decoder
