// Version 3.0 value tables: the steps by which the luma and chroma predictors
// move, and the luma spreads.  The player's decoder and the converter's
// quantiser both use this one set, so their predictors agree value for value.
#pragma once

#include <array>
#include <cstdint>

namespace kaz::stream {

inline constexpr unsigned luma_level_count = 32;    // luma index: low 5 bits of a luma symbol
inline constexpr unsigned chroma_level_count = 16;  // U or V index: one nibble of a pair symbol
inline constexpr unsigned spread_level_count = 8;   // spread index: top 3 bits of a luma symbol

// One version's set.  Steps are signed bytes, added to the predictors modulo 256.
struct ValueLevels {
    std::array<int8_t, luma_level_count> luma_levels;
    std::array<int8_t, chroma_level_count> chroma_levels;
    std::array<uint8_t, spread_level_count> spread_levels;
};

inline constexpr ValueLevels value_levels_v3{
    {0,   1,    3,    6,   10,  15,  21,  28,  38,  45,  55,  66,  78,  91,  105, 120,
     -121, -106, -92, -79, -67, -56, -46, -37, -29, -22, -16, -11, -7,  -4,  -2,  -1},
    {0, 1, 7, 18, 34, 55, 81, 112, -113, -82, -56, -35, -19, -8, -2, -1},
    {0, 3, 7, 13, 21, 31, 43, 57},
};

}  // namespace kaz::stream
