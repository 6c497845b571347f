// Output stages for blocks of one chroma pair and two luma levels, the
// common block of a stream at the default quality.  Such a block shows at
// most two colours per dither variant: each is looked up once per block and
// the block's rows are put together by selecting between them with the mask
// of marked pixels, instead of looking up every pixel.  The pixels are the
// same as those of the per-pixel stages in pixel_output.h.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "decoder/block_reconstruct.h"
#include "decoder/decoder_tables.h"

namespace kaz::decoder {

namespace two_level_detail {

// Four marked flags of a row (bit i = the row's pixel i) as masks of 16-bit
// lanes: pixel i in bits 16 i to 16 i + 15.
constexpr std::array<uint64_t, 16> make_nibble_lanes() {
    std::array<uint64_t, 16> t{};
    for (unsigned n = 0; n < 16; ++n)
        for (unsigned i = 0; i < 4; ++i)
            if (n & (1u << i)) t[n] |= uint64_t{0xFFFF} << (16 * i);
    return t;
}
inline constexpr std::array<uint64_t, 16> nibble_lanes = make_nibble_lanes();

// A 16-bit or 32-bit value repeated across a wider one.
constexpr uint32_t twice16(uint32_t v16) { return v16 | v16 << 16; }
constexpr uint64_t four_times16(uint64_t v16) { return v16 | v16 << 16 | v16 << 32 | v16 << 48; }
constexpr uint64_t twice32(uint64_t v32) { return v32 | v32 << 32; }

constexpr unsigned row_flags(uint16_t marked, unsigned row) { return (marked >> (4 * row)) & 15; }

// Where a flag is set, the low value; elsewhere the high one.
template <class T>
constexpr T select(T mask, T low, T high) {
    return (low & mask) | (high & ~mask);
}

// Four pixels of a row, the first in the lowest byte (8-bit pixels) or the
// lowest 16 bits (high colour); memory gets the first pixel first, low byte
// first.
inline void store_row32(uint8_t* p, uint32_t v) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &v, 4);
    } else {
        for (unsigned k = 0; k < 4; ++k) p[k] = static_cast<uint8_t>(v >> (8 * k));
    }
}
inline void store_row64(uint8_t* p, uint64_t v) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &v, 8);
    } else {
        for (unsigned k = 0; k < 8; ++k) p[k] = static_cast<uint8_t>(v >> (8 * k));
    }
}

// 8-bit pixels at normal size.  `low` and `high` hold the four variants of
// each level, variant k in byte k; even rows alternate variants 0 and 1, odd
// rows 2 and 3.
[[gnu::always_inline]] inline void draw_8bit(uint32_t low, uint32_t high, uint16_t marked, uint8_t* dst,
                                             uint32_t pitch) {
    const uint32_t low_even = twice16(low & 0xFFFF), low_odd = twice16(low >> 16);
    const uint32_t high_even = twice16(high & 0xFFFF), high_odd = twice16(high >> 16);
#pragma GCC unroll 4
    for (unsigned r = 0; r < 4; ++r, dst += pitch) {
        const uint32_t mask = reconstruct_detail::nibble_bytes[row_flags(marked, r)];
        store_row32(dst, r & 1 ? select(mask, low_odd, high_odd) : select(mask, low_even, high_even));
    }
}

inline uint32_t palette_variants(const FixedTables& f, uint8_t y, const ColourTerms& t) {
    return f.palette_red[y + t.red] | f.palette_green[y + t.green] | f.palette_blue[y + t.blue];
}

// Two high colour pixels of variants `first` and `first` + 1, the first in
// the low 16 bits.
inline uint32_t high_colour_pair(const FixedTables& f, unsigned first, uint8_t y, const ColourTerms& t) {
    const auto pixel = [&](unsigned k) {
        return uint32_t{f.direct_red[k][y + t.red]} | f.direct_green[k][y + t.green] | f.direct_blue[k][y + t.blue];
    };
    return pixel(first) | pixel(first + 1) << 16;
}

}  // namespace two_level_detail

// Palette colour, 4 x 4.
[[gnu::always_inline]] inline void draw_palette_two_level(const FixedTables& fixed, const BlockShape& shape,
                                                          const ColourTerms& terms, uint8_t* dst, uint32_t pitch) {
    using namespace two_level_detail;
    draw_8bit(palette_variants(fixed, shape.low, terms), palette_variants(fixed, shape.high, terms), shape.marked,
              dst, pitch);
}

// Grey, 4 x 4.
[[gnu::always_inline]] inline void draw_grey_two_level(const FixedTables& fixed, const BlockShape& shape,
                                                       uint8_t* dst, uint32_t pitch) {
    two_level_detail::draw_8bit(fixed.grey_variants[shape.low], fixed.grey_variants[shape.high], shape.marked, dst,
                                pitch);
}

// High colour, 4 x 4: a row is four 16-bit pixels in one 64-bit store.
[[gnu::always_inline]] inline void draw_high_colour_two_level(const FixedTables& fixed, const BlockShape& shape,
                                                              const ColourTerms& terms, uint8_t* dst,
                                                              uint32_t pitch) {
    using namespace two_level_detail;
    const uint64_t low_even = twice32(high_colour_pair(fixed, 0, shape.low, terms));
    const uint64_t low_odd = twice32(high_colour_pair(fixed, 2, shape.low, terms));
    const uint64_t high_even = twice32(high_colour_pair(fixed, 0, shape.high, terms));
    const uint64_t high_odd = twice32(high_colour_pair(fixed, 2, shape.high, terms));
#pragma GCC unroll 4
    for (unsigned r = 0; r < 4; ++r, dst += pitch) {
        const uint64_t mask = nibble_lanes[row_flags(shape.marked, r)];
        store_row64(dst, r & 1 ? select(mask, low_odd, high_odd) : select(mask, low_even, high_even));
    }
}

// Palette colour doubled, 8 x 8: a source pixel is variants 0 and 1 on the
// upper line and 2 and 3 on the lower, so a source row is one 16-bit lane
// per pixel on each of its two lines.
[[gnu::always_inline]] inline void draw_palette_doubled_two_level(const FixedTables& fixed, const BlockShape& shape,
                                                                  const ColourTerms& terms, uint8_t* dst,
                                                                  uint32_t pitch) {
    using namespace two_level_detail;
    const uint32_t low = palette_variants(fixed, shape.low, terms);
    const uint32_t high = palette_variants(fixed, shape.high, terms);
    const uint64_t low_upper = four_times16(low & 0xFFFF), low_lower = four_times16(low >> 16);
    const uint64_t high_upper = four_times16(high & 0xFFFF), high_lower = four_times16(high >> 16);
#pragma GCC unroll 4
    for (unsigned r = 0; r < 4; ++r, dst += 2 * pitch) {
        const uint64_t mask = nibble_lanes[row_flags(shape.marked, r)];
        store_row64(dst, select(mask, low_upper, high_upper));
        store_row64(dst + pitch, select(mask, low_lower, high_lower));
    }
}

}  // namespace kaz::decoder
