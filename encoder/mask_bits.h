// Mask bytes of block truncation coding: one bit per pixel of a region, 1 for
// a pixel below the region's mean, the region's first pixel in bit 7.
//
// Eight pixels (two rows) are compared with a mean at once in four 16-bit
// lanes per parity, giving one 0/1 byte per pixel; one multiplication then
// gathers those bytes into a mask byte.  Regions of columns are cut out of the
// 0/1 bytes before gathering.
#pragma once

#include <array>
#include <cstdint>

#include "encoder/block_layout.h"

namespace kaz::encoder {

// Byte i becomes 1 when byte i of `pixels` is below `mean`, else 0.
inline uint64_t below_bytes(uint64_t pixels, uint8_t mean) {
    constexpr uint64_t lane_low = 0x00FF00FF00FF00FFull;
    constexpr uint64_t lane_bit8 = 0x0100010001000100ull;
    const uint64_t means = mean * 0x0001000100010001ull;
    // 256 + pixel - mean stays within its lane (1..511); its bit 8 is set
    // exactly when the pixel is not below the mean.
    const uint64_t even_not_below = (((pixels & lane_low) | lane_bit8) - means) & lane_bit8;
    const uint64_t odd_not_below = ((((pixels >> 8) & lane_low) | lane_bit8) - means) & lane_bit8;
    return ((even_not_below ^ lane_bit8) >> 8) | (odd_not_below ^ lane_bit8);
}

// Bytes 0, 1, 4, 5 (columns 0 and 1 of two rows) moved to bytes 0..3.
inline uint64_t left_columns(uint64_t bytes) {
    bytes &= 0x0000FFFF0000FFFFull;
    return (bytes | (bytes >> 16)) & 0xFFFFFFFFull;
}
// Bytes 2, 3, 6, 7 (columns 2 and 3) moved to bytes 0..3.
inline uint64_t right_columns(uint64_t bytes) { return left_columns(bytes >> 16); }

// 0/1 bytes as bits, byte 0 in bit 7: each byte's bit lands in the top byte
// of the product, and no two partial products meet there.
inline uint8_t gather_bits(uint64_t bytes) { return static_cast<uint8_t>((bytes * 0x8040201008040201ull) >> 56); }

}  // namespace kaz::encoder
