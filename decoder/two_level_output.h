// Output stages for blocks of one chroma pair and luma regions of two
// levels (luma modes 0 to 3), the great majority of blocks.  Such a block
// shows at most two colours per region and dither variant: each is looked
// up once per block and the block's rows are put together by selecting
// between them with the mask of marked pixels, instead of looking up every
// pixel.  The pixels are the
// same as those of the per-pixel stages in pixel_output.h.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "decoder/block_reconstruct.h"
#include "decoder/decoder_tables.h"
#include "decoder/high_colour_lanes.h"
#include "decoder/strip_blocks.h"

// 64-bit lanes out of SSE2 registers need x86-64.
#if defined(__SSE2__) && !defined(KAZ_SCALAR_ONLY) && defined(__x86_64__)
#define KAZ_TWO_LEVEL_LANES 1
#endif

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

// The four variants of each region's low and high level, coloured once.
template <class Word, uint8_t layout, class Colour>
[[gnu::always_inline]] inline void colour_levels(const BlockShape& shape, Colour colour, std::array<Word, 4>& low,
                                                 std::array<Word, 4>& high) {
    constexpr unsigned regions = layout_regions[layout];
#pragma GCC unroll 4
    for (unsigned i = 0; i < regions; ++i) {
        low[i] = colour(shape.low[i]);
        high[i] = colour(shape.high[i]);
    }
}

// The quarters of a block (TL, TR, BL, BR) each with colours of their own:
// blocks whose chroma regions split the luma regions are coloured per
// quarter.
inline constexpr std::array<uint8_t, 4> each_quarter{0, 1, 2, 3};

// The four variants of the low and high level of each quarter, coloured
// once: the quarter's luma region from `layout`, its colour from
// colour(level, quarter).
template <class Word, uint8_t layout, class Colour>
[[gnu::always_inline]] inline void colour_quarters(const BlockShape& shape, Colour colour, std::array<Word, 4>& low,
                                                   std::array<Word, 4>& high) {
    constexpr auto q = layout_quarters[layout];
#pragma GCC unroll 4
    for (unsigned i = 0; i < 4; ++i) {
        low[i] = colour(shape.low[q[i]], i);
        high[i] = colour(shape.high[q[i]], i);
    }
}

#if defined(KAZ_TWO_LEVEL_LANES)
// 8-bit pixels in SSE2 lanes: a block's sixteen pixels in one register,
// row r in bytes 4r to 4r + 3.

// Each level's variants laid out as the block's pixels: the word of the
// quarter in which a pixel lies, byte (column mod 2) + 2 (row mod 2) of it.
// A level word's 16-bit halves are the even and the odd rows' variants, so a
// row of two quarters is their halves interleaved.
template <std::array<uint8_t, 4> quarters>
[[gnu::always_inline]] inline __m128i eight_bit_rows(const std::array<uint32_t, 4>& words) {
    constexpr auto q = quarters;
    const auto word = [&](unsigned i) { return _mm_cvtsi32_si128(static_cast<int>(words[i])); };
    const auto two_rows = [&](unsigned left, unsigned right) {
        const __m128i l = word(left);
        return _mm_unpacklo_epi16(l, left == right ? l : word(right));
    };
    const __m128i top = two_rows(q[0], q[1]);
    if constexpr (q[0] == q[2] && q[1] == q[3]) {
        return _mm_unpacklo_epi64(top, top);
    } else {
        return _mm_unpacklo_epi64(top, two_rows(q[2], q[3]));
    }
}

// The marked pixels as bytes of all ones, pixel i in byte i.
[[gnu::always_inline]] inline __m128i marked_bytes(uint16_t marked) {
    __m128i m = _mm_cvtsi32_si128(marked);
    m = _mm_unpacklo_epi8(m, m);
    m = _mm_unpacklo_epi16(m, m);
    m = _mm_unpacklo_epi32(m, m);  // the low byte in bytes 0 to 7, the high byte in 8 to 15
    const __m128i bits = _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
    return _mm_cmpeq_epi8(_mm_and_si128(m, bits), bits);
}

// Where the mask is set, `low`; elsewhere `high`.
[[gnu::always_inline]] inline __m128i select_lanes(__m128i mask, __m128i low, __m128i high) {
    return _mm_xor_si128(high, _mm_and_si128(mask, _mm_xor_si128(low, high)));
}

// The block's sixteen luma values, rebuilt from its levels and marks.
template <uint8_t layout>
[[gnu::always_inline]] inline __m128i two_level_luma(const BlockShape& shape) {
    static_assert(offsetof(BlockShape, high) == offsetof(BlockShape, low) + 4, "levels read as one 64-bit value");
    constexpr auto q = layout_quarters[layout];
    constexpr int order = q[0] | q[1] << 2 | q[2] << 4 | q[3] << 6;
    uint64_t levels;
    std::memcpy(&levels, reinterpret_cast<const unsigned char*>(&shape) + offsetof(BlockShape, low), 8);
    __m128i v = _mm_cvtsi64_si128(static_cast<long long>(levels));
    v = _mm_unpacklo_epi8(v, v);  // each level twice: the low levels, then the high ones
    // Quarters TL, TR, BL, BR: 32-bit lane 0 the top rows' pattern, lane 1
    // the bottom rows', lanes 2 and 3 the same of the high levels.
    v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, order), order);
    const __m128i low = _mm_shuffle_epi32(v, 0x50);
    const __m128i high = _mm_shuffle_epi32(v, 0xFA);
    return select_lanes(marked_bytes(shape.marked), low, high);
}

// Block b's sixteen luma values: rebuilt from its levels when it has them,
// else loaded from its planes.
[[gnu::always_inline]] inline __m128i block_luma(const StripBlocks& blocks, unsigned b) {
    const BlockShape& shape = blocks.shape[b];
    // The luma reads no chroma: a kind with a pair per chroma region has
    // the luma of its layout.
    switch (blocks.kind[b]) {
    case mode_whole:
    case kind_chroma_regions + mode_whole: return two_level_luma<mode_whole>(shape);
    case mode_halves_tb:
    case kind_chroma_regions + mode_halves_tb: return two_level_luma<mode_halves_tb>(shape);
    case mode_halves_lr:
    case kind_chroma_regions + mode_halves_lr: return two_level_luma<mode_halves_lr>(shape);
    case mode_quadrants:
    case kind_chroma_regions + mode_quadrants: return two_level_luma<mode_quadrants>(shape);
    default: return _mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks.general[b].planes.y.data()));
    }
}

// The four rows of a block register to the screen.
[[gnu::always_inline]] inline void store_rows_8bit(__m128i rows, uint8_t* dst, uint32_t pitch) {
    const uint64_t top = static_cast<uint64_t>(_mm_cvtsi128_si64(rows));
    const uint64_t bottom = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(rows, rows)));
    store_row32(dst, static_cast<uint32_t>(top));
    store_row32(dst + pitch, static_cast<uint32_t>(top >> 32));
    store_row32(dst + 2 * pitch, static_cast<uint32_t>(bottom));
    store_row32(dst + 3 * pitch, static_cast<uint32_t>(bottom >> 32));
}
#endif

// 8-bit pixels at normal size.  `low` and `high` hold the four variants of
// each region's levels, variant k in byte k; even rows alternate variants 0
// and 1, odd rows 2 and 3.  A row's left two pixels come from one region,
// its right two from another (the same one unless the layout splits them);
// `quarters` names the entry of each quarter, TL, TR, BL, BR.
template <std::array<uint8_t, 4> quarters>
[[gnu::always_inline]] inline void draw_8bit(const std::array<uint32_t, 4>& low, const std::array<uint32_t, 4>& high,
                                             uint16_t marked, uint8_t* dst, uint32_t pitch) {
#if defined(KAZ_TWO_LEVEL_LANES)
    store_rows_8bit(select_lanes(marked_bytes(marked), eight_bit_rows<quarters>(low), eight_bit_rows<quarters>(high)),
                    dst, pitch);
#else
    constexpr auto q = quarters;
    const auto even = [](uint32_t left, uint32_t right) { return (left & 0xFFFF) | right << 16; };
    const auto odd = [](uint32_t left, uint32_t right) { return left >> 16 | (right & 0xFFFF0000u); };
#pragma GCC unroll 4
    for (unsigned r = 0; r < 4; ++r, dst += pitch) {
        const unsigned a = q[2 * (r >> 1)], b = q[2 * (r >> 1) + 1];
        const uint32_t lo = r & 1 ? odd(low[a], low[b]) : even(low[a], low[b]);
        const uint32_t hi = r & 1 ? odd(high[a], high[b]) : even(high[a], high[b]);
        const uint32_t mask = reconstruct_detail::nibble_bytes[row_flags(marked, r)];
        store_row32(dst, select(mask, lo, hi));
    }
#endif
}


inline uint32_t palette_variants(const FixedTables& f, uint8_t y, const ColourTerms& t) {
    const std::size_t level = y;
    return f.palette_red[level + t.red] | f.palette_green[level + t.green] | f.palette_blue[level + t.blue];
}

// The four high colour variants of a level, variant k in bits 16 k to 16 k + 15.
inline uint64_t high_colour_variants(const FixedTables& f, uint8_t y, const ColourTerms& t) {
    const auto pixel = [&](unsigned k) {
        return uint64_t{uint16_t(f.direct_red[k][y + t.red] | f.direct_green[k][y + t.green] |
                                 f.direct_blue[k][y + t.blue])};
    };
    return pixel(0) | pixel(1) << 16 | pixel(2) << 32 | pixel(3) << 48;
}

#if defined(KAZ_TWO_LEVEL_LANES)
// The same for four levels at once, in SSE2 lanes: the low and high level of
// two regions (or quarters), a and b, each level's four variants in four
// 16-bit lanes.  The lanes compute what the direct tables hold.
namespace lanes = high_colour_lanes;

inline constexpr std::array<unsigned, 8> two_levels_of_variants{0, 1, 2, 3, 0, 1, 2, 3};

inline lanes::PixelBiases level_biases() {
    return lanes::pixel_biases<two_levels_of_variants, two_levels_of_variants>();
}

[[gnu::always_inline]] inline __m128i level_luma(uint8_t low_a, uint8_t high_a, uint8_t low_b, uint8_t high_b) {
    using reconstruct_detail::repeat4;
    return _mm_setr_epi32(static_cast<int>(repeat4(low_a)), static_cast<int>(repeat4(high_a)),
                          static_cast<int>(repeat4(low_b)), static_cast<int>(repeat4(high_b)));
}

// Each region's (or quarter's) levels in one register: the low level's four
// variants in the lower 64 bits, the high level's in the upper.
struct LevelRegisters {
    __m128i region[4];
    __m128i& operator[](unsigned i) { return region[i]; }
    const __m128i& operator[](unsigned i) const { return region[i]; }
};

// A pair per quarter: the levels of each quarter in its own colour.
template <uint8_t layout>
[[gnu::always_inline]] inline void high_colour_quarter_levels(const BlockShape& shape,
                                                              const std::array<ColourTerms, 4>& terms,
                                                              LevelRegisters& levels) {
    constexpr auto q = layout_quarters[layout];
    const lanes::PixelBiases biases = level_biases();
    const auto both = [](uint16_t a, uint16_t b) {
        return lanes::Halves{_mm_set1_epi16(static_cast<short>(a)), _mm_set1_epi16(static_cast<short>(b))};
    };
#pragma GCC unroll 2
    for (unsigned i = 0; i < 4; i += 2) {
        const lanes::PixelOffsets offsets =
            lanes::pixel_offsets(both(terms[i].red, terms[i + 1].red), both(terms[i].green, terms[i + 1].green),
                                 both(terms[i].blue, terms[i + 1].blue), biases);
        const lanes::Halves out = lanes::pixels(
            level_luma(shape.low[q[i]], shape.high[q[i]], shape.low[q[i + 1]], shape.high[q[i + 1]]), offsets);
        levels[i] = out.first;
        levels[i + 1] = out.second;
    }
}

// High colour, 4 x 4, two rows per register: rows 0 and 1 are the even and
// odd variants of the top quarters, side by side, the low level where a
// pixel is marked.  Lane k of a row pair is pixel k of the block's marks
// from bit 0 (rows 0 and 1) or bit 8 (rows 2 and 3).
template <std::array<uint8_t, 4> quarters>
[[gnu::always_inline]] inline void draw_high_colour_lane_rows(const LevelRegisters& levels, uint16_t marked,
                                                              uint8_t* dst, uint32_t pitch) {
    constexpr auto q = quarters;
    const __m128i marks = _mm_set1_epi16(static_cast<short>(marked));
    const auto row_pair = [&](__m128i left, __m128i right, __m128i bits, uint8_t* p) {
        const __m128i mask = _mm_cmpeq_epi16(_mm_and_si128(marks, bits), bits);
        const __m128i lo = _mm_unpacklo_epi32(left, right);
        const __m128i hi = _mm_unpackhi_epi32(left, right);
        const __m128i rows = _mm_or_si128(_mm_and_si128(mask, lo), _mm_andnot_si128(mask, hi));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), rows);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p + pitch), _mm_unpackhi_epi64(rows, rows));
    };
    row_pair(levels[q[0]], levels[q[1]], _mm_setr_epi16(1, 2, 4, 8, 16, 32, 64, 128), dst);
    row_pair(levels[q[2]], levels[q[3]],
             _mm_setr_epi16(0x100, 0x200, 0x400, 0x800, 0x1000, 0x2000, 0x4000, static_cast<short>(0x8000)),
             dst + 2 * pitch);
}
#endif

// High colour, 4 x 4: a row is four 16-bit pixels in one 64-bit store.
template <std::array<uint8_t, 4> quarters>
[[gnu::always_inline]] inline void draw_high_colour_rows(const std::array<uint64_t, 4>& low,
                                                         const std::array<uint64_t, 4>& high, uint16_t marked,
                                                         uint8_t* dst, uint32_t pitch) {
    constexpr auto q = quarters;
    const auto even = [](uint64_t left, uint64_t right) { return (left & 0xFFFFFFFFu) | right << 32; };
    const auto odd = [](uint64_t left, uint64_t right) { return left >> 32 | (right & 0xFFFFFFFF00000000u); };
#pragma GCC unroll 4
    for (unsigned r = 0; r < 4; ++r, dst += pitch) {
        const unsigned a = q[2 * (r >> 1)], b = q[2 * (r >> 1) + 1];
        const uint64_t lo = r & 1 ? odd(low[a], low[b]) : even(low[a], low[b]);
        const uint64_t hi = r & 1 ? odd(high[a], high[b]) : even(high[a], high[b]);
        const uint64_t mask = nibble_lanes[row_flags(marked, r)];
        store_row64(dst, select(mask, lo, hi));
    }
}

// Palette colour doubled, 8 x 8: a source pixel is variants 0 and 1 on the
// upper line and 2 and 3 on the lower, so a source row is one 16-bit lane
// per pixel on each of its two lines.
template <std::array<uint8_t, 4> quarters>
[[gnu::always_inline]] inline void draw_palette_doubled_rows(const std::array<uint32_t, 4>& low,
                                                             const std::array<uint32_t, 4>& high, uint16_t marked,
                                                             uint8_t* dst, uint32_t pitch) {
#if defined(KAZ_TWO_LEVEL_LANES)
    // Two source rows of one pair of quarters per register pair: the upper
    // lines of both rows in one register, the lower lines in the other,
    // lane k the pixel of mark bit k (rows 0 and 1) or 8 + k (rows 2 and 3).
    constexpr auto q = quarters;
    const __m128i marks = _mm_set1_epi16(static_cast<short>(marked));
    const auto draw_two_rows = [&](unsigned left, unsigned right, __m128i bits, uint8_t* p) {
        const auto lines = [&](const std::array<uint32_t, 4>& words) {
            const __m128i l = _mm_cvtsi32_si128(static_cast<int>(words[left]));
            const __m128i both = _mm_unpacklo_epi16(l, left == right ? l : _mm_cvtsi32_si128(static_cast<int>(words[right])));
            return _mm_unpacklo_epi16(both, both);  // the upper line's lanes, then the lower line's
        };
        const __m128i mask = _mm_cmpeq_epi16(_mm_and_si128(marks, bits), bits);
        const __m128i lo = lines(low), hi = lines(high);
        const __m128i upper = select_lanes(mask, _mm_unpacklo_epi64(lo, lo), _mm_unpacklo_epi64(hi, hi));
        const __m128i lower = select_lanes(mask, _mm_unpackhi_epi64(lo, lo), _mm_unpackhi_epi64(hi, hi));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), upper);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p + pitch), lower);
        high_colour_lanes::store_high_half(p + 2 * pitch, upper);
        high_colour_lanes::store_high_half(p + 3 * pitch, lower);
    };
    draw_two_rows(q[0], q[1], _mm_setr_epi16(1, 2, 4, 8, 16, 32, 64, 128), dst);
    draw_two_rows(q[2], q[3],
                  _mm_setr_epi16(0x100, 0x200, 0x400, 0x800, 0x1000, 0x2000, 0x4000, static_cast<short>(0x8000)),
                  dst + 4 * pitch);
#else
    constexpr auto q = quarters;
    const auto upper = [](uint32_t left, uint32_t right) {
        return uint64_t{twice16(left & 0xFFFF)} | uint64_t{twice16(right & 0xFFFF)} << 32;
    };
    const auto lower = [](uint32_t left, uint32_t right) {
        return uint64_t{twice16(left >> 16)} | uint64_t{twice16(right >> 16)} << 32;
    };
#pragma GCC unroll 4
    for (unsigned r = 0; r < 4; ++r, dst += 2 * pitch) {
        const unsigned a = q[2 * (r >> 1)], b = q[2 * (r >> 1) + 1];
        const uint64_t mask = nibble_lanes[row_flags(marked, r)];
        store_row64(dst, select(mask, upper(low[a], low[b]), upper(high[a], high[b])));
        store_row64(dst + pitch, select(mask, lower(low[a], low[b]), lower(high[a], high[b])));
    }
#endif
}

// The palette table rows of one pair's terms: a level's four variants are
// red[y] | green[y] | blue[y].
struct PaletteRows {
    const uint32_t* red;
    const uint32_t* green;
    const uint32_t* blue;
    PaletteRows(const FixedTables& f, const ColourTerms& t)
        : red(f.palette_red.data() + t.red), green(f.palette_green.data() + t.green),
          blue(f.palette_blue.data() + t.blue) {}
    uint32_t operator()(uint8_t y) const { return red[y] | green[y] | blue[y]; }
};

// Terms of one pair for the block, or of each quarter (TL, TR, BL, BR) when
// the block sent a pair per chroma region.
template <class Terms>
inline constexpr bool per_quarter = std::is_same_v<Terms, std::array<ColourTerms, 4>>;

// Which coloured entry serves each quarter: a luma region's with one pair,
// the quarter's own with a pair per quarter.
template <uint8_t layout, class Terms>
inline constexpr std::array<uint8_t, 4> entry_of_quarter = per_quarter<Terms> ? each_quarter : layout_quarters[layout];

// The low and high level coloured once: per luma region with one pair, per
// quarter with a pair per quarter.  colour(level, terms) gives the four
// variants of a level.
template <class Word, uint8_t layout, class Terms, class Colour>
[[gnu::always_inline]] inline void colour_two_levels(const BlockShape& shape, const Terms& terms, Colour colour,
                                                     std::array<Word, 4>& low, std::array<Word, 4>& high) {
    if constexpr (per_quarter<Terms>) {
        colour_quarters<Word, layout>(shape, [&](uint8_t y, unsigned q) { return colour(y, terms[q]); }, low, high);
    } else {
        colour_levels<Word, layout>(shape, [&](uint8_t y) { return colour(y, terms); }, low, high);
    }
}

// The palette variants of each level: with one pair through the rows of its
// terms, set up once for the block.
template <uint8_t layout, class Terms>
[[gnu::always_inline]] inline void palette_levels(const FixedTables& fixed, const BlockShape& shape,
                                                  const Terms& terms, std::array<uint32_t, 4>& low,
                                                  std::array<uint32_t, 4>& high) {
    if constexpr (per_quarter<Terms>) {
        colour_two_levels<uint32_t, layout>(
            shape, terms, [&](uint8_t y, const ColourTerms& t) { return palette_variants(fixed, y, t); }, low, high);
    } else {
        colour_levels<uint32_t, layout>(shape, PaletteRows(fixed, terms), low, high);
    }
}

}  // namespace two_level_detail

// The stages take the terms of the block's one pair (ColourTerms) or of
// each quarter (std::array<ColourTerms, 4>).

// The terms of each quarter of a block with a pair per chroma region.
[[gnu::always_inline]] inline std::array<ColourTerms, 4> quarter_colour_terms(const VersionTables& values,
                                                                              const BlockShape& shape) {
    std::array<ColourTerms, 4> q;
    for (unsigned i = 0; i < 4; ++i) q[i] = colour_terms(values, shape.quarter_u[i], shape.quarter_v[i]);
    return q;
}

// The same, pixel by pixel, for the stages that colour every pixel.
inline void quarter_terms(const VersionTables& values, const BlockShape& shape, BlockTerms& terms) {
    const std::array<ColourTerms, 4> q = quarter_colour_terms(values, shape);
    for (unsigned i = 0; i < 16; ++i) terms.pixel[i] = q[(i >= 8 ? 2 : 0) + (i % 4 >= 2 ? 1 : 0)];
    terms.uniform = false;
}

// Palette colour, 4 x 4.
template <uint8_t layout = mode_whole, class Terms>
[[gnu::always_inline]] inline void draw_palette_two_level(const FixedTables& fixed, const BlockShape& shape,
                                                          const Terms& terms, uint8_t* dst, uint32_t pitch) {
    using namespace two_level_detail;
    std::array<uint32_t, 4> low, high;
    palette_levels<layout>(fixed, shape, terms, low, high);
    draw_8bit<entry_of_quarter<layout, Terms>>(low, high, shape.marked, dst, pitch);
}

// Grey, 4 x 4 (grey frames and colour frames shown in grey alike).
template <uint8_t layout = mode_whole>
[[gnu::always_inline]] inline void draw_grey_two_level(const FixedTables& fixed, const BlockShape& shape,
                                                       uint8_t* dst, uint32_t pitch) {
    using namespace two_level_detail;
    std::array<uint32_t, 4> low, high;
    colour_levels<uint32_t, layout>(shape, [&](uint8_t y) { return fixed.grey_variants[y]; }, low, high);
    draw_8bit<layout_quarters[layout]>(low, high, shape.marked, dst, pitch);
}

// High colour, 4 x 4.
template <uint8_t layout = mode_whole, class Terms>
[[gnu::always_inline]] inline void draw_high_colour_two_level(const FixedTables& fixed, const BlockShape& shape,
                                                              const Terms& terms, uint8_t* dst, uint32_t pitch) {
    using namespace two_level_detail;
#if defined(KAZ_TWO_LEVEL_LANES)
    // Coloured and drawn in SSE2 lanes.
    static_cast<void>(fixed);
    if constexpr (per_quarter<Terms>) {
        LevelRegisters levels;
        high_colour_quarter_levels<layout>(shape, terms, levels);
        draw_high_colour_lane_rows<entry_of_quarter<layout, Terms>>(levels, shape.marked, dst, pitch);
    } else {
        // One pair: the block's luma in screen order, coloured pixel by
        // pixel in one pass; rows 0 and 1 in the first half, 2 and 3 in the
        // second.
        const lanes::Halves rows = lanes::pixels(two_level_luma<layout>(shape), lanes::block_steps(terms));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), rows.first);
        high_colour_lanes::store_high_half(dst + pitch, rows.first);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 2 * pitch), rows.second);
        high_colour_lanes::store_high_half(dst + 3 * pitch, rows.second);
    }
#else
    std::array<uint64_t, 4> low, high;
    colour_two_levels<uint64_t, layout>(
        shape, terms, [&](uint8_t y, const ColourTerms& t) { return high_colour_variants(fixed, y, t); }, low, high);
    draw_high_colour_rows<entry_of_quarter<layout, Terms>>(low, high, shape.marked, dst, pitch);
#endif
}

// Palette colour doubled, 8 x 8.
template <uint8_t layout = mode_whole, class Terms>
[[gnu::always_inline]] inline void draw_palette_doubled_two_level(const FixedTables& fixed, const BlockShape& shape,
                                                                  const Terms& terms, uint8_t* dst,
                                                                  uint32_t pitch) {
    using namespace two_level_detail;
    std::array<uint32_t, 4> low, high;
    palette_levels<layout>(fixed, shape, terms, low, high);
    draw_palette_doubled_rows<entry_of_quarter<layout, Terms>>(low, high, shape.marked, dst, pitch);
}

}  // namespace kaz::decoder
