// Where the regions of a block lie.  Pixel index 4 * row + column; the
// quadrants TL (0, 1, 4, 5), TR (2, 3, 6, 7), BL (8, 9, 12, 13) and
// BR (10, 11, 14, 15).  Region pixels are listed, and masked, in increasing
// index order.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "stream/block_grammar.h"

namespace kaz::encoder {

// Quadrant numbers as the statistics hold them.
enum Quadrant : unsigned { quadrant_tl = 0, quadrant_tr = 1, quadrant_bl = 2, quadrant_br = 3 };
inline constexpr unsigned quadrant_count = 4;

inline constexpr std::array<std::array<uint8_t, 4>, quadrant_count> quadrant_pixels{{
    {0, 1, 4, 5},
    {2, 3, 6, 7},
    {8, 9, 12, 13},
    {10, 11, 14, 15},
}};

// Quadrants in the order they are quantised and sent in the quadrant mode.
inline constexpr std::array<Quadrant, quadrant_count> quadrant_send_order{quadrant_tl, quadrant_bl, quadrant_br,
                                                                          quadrant_tr};

// Halves, for the two split modes.
inline constexpr std::array<uint8_t, 8> top_pixels{0, 1, 2, 3, 4, 5, 6, 7};
inline constexpr std::array<uint8_t, 8> bottom_pixels{8, 9, 10, 11, 12, 13, 14, 15};
inline constexpr std::array<uint8_t, 8> left_pixels{0, 1, 4, 5, 8, 9, 12, 13};
inline constexpr std::array<uint8_t, 8> right_pixels{2, 3, 6, 7, 10, 11, 14, 15};

// Sixteen-value mode: down the first column, up the second, down the third,
// up the fourth (stream/block_grammar.h).
using stream::serpentine_order;

// Two rows at a time as one word, for work on eight pixels at once:
// pixels 0..7 (half 0) or 8..15 (half 1) of a block, pixel i in byte i % 8.
inline uint64_t pixel_bytes(const std::array<uint8_t, 16>& y, unsigned half) {
    uint64_t bytes;
    std::memcpy(&bytes, y.data() + 8 * half, 8);
    if constexpr (std::endian::native == std::endian::big) bytes = __builtin_bswap64(bytes);
    return bytes;
}

}  // namespace kaz::encoder
