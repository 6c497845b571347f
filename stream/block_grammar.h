// The words of the bitstream's block grammar, the same for the encoder that
// writes blocks and the decoder that reads them: block and colour modes, the
// sixteen-value order, how symbols pack their fields, and the limit on a
// strip's coded bytes that the player's input ring sets.
#pragma once

#include <array>
#include <cstdint>

namespace kaz::stream {

// Block modes, the same for chroma and luma.
enum BlockMode : uint8_t {
    mode_whole = 0,      // one value for the block
    mode_halves_tb = 1,  // top half (pixels 0 to 7), bottom half
    mode_halves_lr = 2,  // left half (columns 0 and 1), right half
    mode_quadrants = 3,  // TL, BL, BR, TR
    mode_sixteen = 4,    // one value per pixel, serpentine order
};

// Values (and regions) per block mode.
inline constexpr std::array<uint8_t, 5> mode_value_count{1, 2, 2, 4, 16};

// Colour modes of the frame header.
enum ColourMode : uint16_t {
    colour_single_pair = 0,  // one pair symbol per block
    colour_grey = 1,         // no chroma at all
    colour_modes = 2,        // chroma modes like the luma's
};

// Pixels (4 x row + column) in the order sixteen values are sent: down the
// first column, up the second, down the third, up the fourth.
inline constexpr std::array<uint8_t, 16> serpentine_order{0, 4, 8, 12, 13, 9, 5, 1, 2, 6, 10, 14, 15, 11, 7, 3};

// A luma symbol: spread index (0 to 7) x 32 + luma index (0 to 31).
constexpr uint8_t luma_symbol(unsigned spread, unsigned luma) { return static_cast<uint8_t>((spread << 5) | luma); }
constexpr uint8_t spread_index(uint8_t luma_symbol) { return luma_symbol >> 5; }
constexpr uint8_t luma_index(uint8_t luma_symbol) { return luma_symbol & 31; }
// A pair symbol: U index (0 to 15) x 16 + V index (0 to 15).
constexpr uint8_t pair_symbol(unsigned u, unsigned v) { return static_cast<uint8_t>((u << 4) | v); }
constexpr uint8_t pair_u_index(uint8_t pair_symbol) { return pair_symbol >> 4; }
constexpr uint8_t pair_v_index(uint8_t pair_symbol) { return pair_symbol & 15; }

// The player's input ring: its size, and the bytes behind it that repeat
// its first bytes for the bit reader's look-ahead.
inline constexpr uint32_t input_ring_bytes = 16384;
inline constexpr uint32_t input_ring_mirror_bytes = 4;
// The player refills the ring only between strips, half a ring at a time,
// and its bit reader looks up to four bytes ahead: one strip's coded bytes
// plus that look-ahead must fit in half the ring.
inline constexpr uint32_t strip_byte_limit = input_ring_bytes / 2 - input_ring_mirror_bytes;  // 8,188

}  // namespace kaz::stream
