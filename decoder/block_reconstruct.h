// Rebuilding a block's samples from its syntax.
//
// Means and values travel as steps from running predictors that wrap modulo
// 256.  Luma regions of 16, 8 or 4 pixels carry a mean, a spread index and a
// mask and are rebuilt with two levels (block truncation coding): marked
// pixels get mean - below, the others mean + above, saturating at 0 and 255.
// Sixteen-value luma and all chroma are plain step-by-step values.
//
// Everything here is inline: the strip loop keeps the predictors in
// registers from block to block.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "decoder/block_planes.h"
#include "decoder/block_syntax.h"
#include "decoder/decoder_tables.h"

namespace kaz::decoder {

struct Predictors {
    uint8_t luma = 0;
    uint8_t u = 0;
    uint8_t v = 0;
    // (luma, U, V) with which the next strip starts.
    std::array<uint8_t, 3> strip_start{};
    // The current block's first reconstructed luma value.
    uint8_t first_luma = 0;
};

// The running values alone, as a strip's parse loop holds them in
// registers from block to block (the fast rebuild steps below take either).
// U and V share one register: U in bits 0 to 7, V in bits 16 to 23, so a
// pair's two steps are one addition (chroma_pair_steps) and one mask.
struct RunningPredictors {
    uint8_t luma = 0;
    uint8_t first_luma = 0;
    uint32_t uv = 0;

    static constexpr uint32_t join(uint8_t u, uint8_t v) { return uint32_t{u} | uint32_t{v} << 16; }
    uint8_t u() const { return static_cast<uint8_t>(uv); }
    uint8_t v() const { return static_cast<uint8_t>(uv >> 16); }
    void step(const VersionTables& values, uint8_t pair) { uv = (uv + values.chroma_pair_steps[pair]) & 0x00FF00FFu; }
};

// Frame start: the header's three start values.
inline void start_frame_predictors(Predictors& p, uint8_t luma, uint8_t u, uint8_t v) {
    p.strip_start = {luma, u, v};
}

// Before the first block of every strip.
inline void start_strip_predictors(Predictors& p) {
    p.luma = p.strip_start[0];
    p.u = p.strip_start[1];
    p.v = p.strip_start[2];
}

// How a block came out, for output stages that colour a block's luma levels
// once instead of every pixel.  `two_level` holds when the block has one
// chroma pair and luma regions of two levels each (luma modes 0 to 3):
// every pixel is then the low or the high level of its region.
struct BlockShape {
    bool two_level = false;
    uint8_t layout = 0;  // the luma mode (0 to 3): where the regions lie
    // Per region, in the order the luma symbols are sent.
    std::array<uint8_t, 4> low{};
    std::array<uint8_t, 4> high{};
    uint16_t marked = 0;  // bit i set: pixel i has its region's low level
    uint8_t u = 0;        // the block's one pair (the neutral pair in a grey frame)
    uint8_t v = 0;
    // A block that sent a pair per chroma region (chroma mode 1 to 3) keeps
    // the mode here and the pair of each quarter in quarter_u and quarter_v;
    // 0 for one pair.
    uint8_t chroma_layout = 0;
    std::array<uint8_t, 4> quarter_u{};  // TL, TR, BL, BR
    std::array<uint8_t, 4> quarter_v{};
};

// Regions per luma mode 0 to 3.
inline constexpr std::array<uint8_t, 4> layout_regions{1, 2, 2, 4};

// The region of each quarter of a block row (left two and right two
// pixels), for the top two rows and the bottom two, by luma mode 0 to 3:
// {top left, top right, bottom left, bottom right}.  Quadrants are sent
// TL, BL, BR, TR.
inline constexpr std::array<std::array<uint8_t, 4>, 4> layout_quarters{{
    {0, 0, 0, 0},
    {0, 0, 1, 1},
    {0, 1, 0, 1},
    {0, 3, 1, 2},
}};

// The colour terms of every pixel, computed once per pair the block sent
// (the neutral pair's for a grey frame).
struct BlockTerms {
    std::array<ColourTerms, 16> pixel{};
    // One pair for the whole block: pixel[0] serves every pixel, and the
    // stages read no other entry (block_colour_terms leaves them unset).
    bool uniform = false;
};

// Tables and steps of the rebuild.
namespace reconstruct_detail {

// A block row as one 32-bit value, the row's first pixel in the lowest byte.
inline void store_row(std::array<uint8_t, 16>& plane, unsigned row, uint32_t value) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(plane.data() + 4 * row, &value, 4);
    } else {
        for (unsigned i = 0; i < 4; ++i) plane[4 * row + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

constexpr uint32_t repeat4(uint8_t v) { return uint32_t{v} * 0x01010101u; }
// Left two pixels of a row from one value, right two from another.
constexpr uint32_t split_row(uint8_t left, uint8_t right) {
    return (repeat4(left) & 0x0000FFFFu) | (repeat4(right) & 0xFFFF0000u);
}

// Pixels of each region, as bit sets (bit i = pixel i), by block mode and
// region in the order the values are sent.
inline constexpr uint16_t top_half = 0x00FF, bottom_half = 0xFF00;
inline constexpr uint16_t left_half = 0x3333, right_half = 0xCCCC;
inline constexpr uint16_t quad_tl = 0x0033, quad_tr = 0x00CC, quad_bl = 0x3300, quad_br = 0xCC00;

inline constexpr std::array<std::array<uint16_t, 4>, 4> region_pixels{{
    {0xFFFF, 0, 0, 0},
    {top_half, bottom_half, 0, 0},
    {left_half, right_half, 0, 0},
    {quad_tl, quad_bl, quad_br, quad_tr},
}};

// The region of each pixel, by block mode (0 to 3): its place in the order
// the values are sent.
constexpr std::array<std::array<uint8_t, 16>, 4> make_region_of_pixel() {
    std::array<std::array<uint8_t, 16>, 4> t{};
    for (unsigned m = 0; m < 4; ++m)
        for (unsigned r = 0; r < 4; ++r)
            for (unsigned i = 0; i < 16; ++i)
                if (region_pixels[m][r] & (1u << i)) t[m][i] = static_cast<uint8_t>(r);
    return t;
}
inline constexpr std::array<std::array<uint8_t, 16>, 4> region_of_pixel = make_region_of_pixel();

// The value of each region laid out as the four block rows.
[[gnu::always_inline]] inline std::array<uint32_t, 4> region_rows(uint8_t mode, const std::array<uint8_t, 4>& v) {
    switch (mode) {
    case mode_halves_tb: return {repeat4(v[0]), repeat4(v[0]), repeat4(v[1]), repeat4(v[1])};
    case mode_halves_lr: {
        const uint32_t row = split_row(v[0], v[1]);
        return {row, row, row, row};
    }
    case mode_quadrants: {
        // Regions sent TL, BL, BR, TR.
        const uint32_t top = split_row(v[0], v[3]);
        const uint32_t bottom = split_row(v[1], v[2]);
        return {top, top, bottom, bottom};
    }
    default: return {repeat4(v[0]), repeat4(v[0]), repeat4(v[0]), repeat4(v[0])};
    }
}

// A region of 16, 8 or 4 pixels: its marked count n scales to k = 16 n / p
// by this shift.
inline constexpr std::array<uint8_t, 4> count_shift{0, 1, 1, 2};

constexpr std::array<uint8_t, 256> make_bit_counts() {
    std::array<uint8_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) t[i] = static_cast<uint8_t>(std::popcount(i));
    return t;
}
inline constexpr std::array<uint8_t, 256> bit_counts = make_bit_counts();

constexpr unsigned count_bits(uint16_t v) { return bit_counts[v & 0xFF] + bit_counts[v >> 8]; }

// The mask bytes as a set of marked pixels (bit i = pixel i).  Whole block
// and halves top/bottom: the first byte holds pixels 0 to 7, bit 7 first,
// the second 8 to 15.  Halves left/right and quadrants: the first byte holds
// pixels 0, 1, 4, 5, 8, 9, 12, 13 (TL then BL), the second 2, 3, 6, 7, 10,
// 11, 14, 15 (TR then BR), each from bit 7 down.
constexpr std::array<uint16_t, 256> make_mask_pixels(bool column_pairs) {
    constexpr std::array<uint8_t, 8> rows{0, 1, 2, 3, 4, 5, 6, 7};
    constexpr std::array<uint8_t, 8> pairs{0, 1, 4, 5, 8, 9, 12, 13};
    std::array<uint16_t, 256> t{};
    for (unsigned b = 0; b < 256; ++b) {
        for (unsigned i = 0; i < 8; ++i) {
            if (b & (0x80u >> i)) t[b] = static_cast<uint16_t>(t[b] | (1u << (column_pairs ? pairs[i] : rows[i])));
        }
    }
    return t;
}
inline constexpr std::array<uint16_t, 256> row_mask_pixels = make_mask_pixels(false);
inline constexpr std::array<uint16_t, 256> pair_mask_pixels = make_mask_pixels(true);

// The levels of a region: `index` is 16 x spread index + marked count (out
// of 16), up to 128.
[[gnu::always_inline]] inline void region_levels(const VersionTables& values, unsigned index, uint8_t mean,
                                                 uint8_t& low, uint8_t& high) {
    const uint32_t sums = values.level_offsets[index] + mean * 0x10001u;
    low = values.low_levels[sums & 511];
    high = values.high_levels[sums >> 16];
}

[[gnu::always_inline]] inline uint16_t marked_pixels(uint8_t luma_mode, const std::array<uint8_t, 2>& masks) {
    if (luma_mode <= mode_halves_tb) {
        return static_cast<uint16_t>(row_mask_pixels[masks[0]] | (row_mask_pixels[masks[1]] << 8));
    }
    return static_cast<uint16_t>(pair_mask_pixels[masks[0]] | (pair_mask_pixels[masks[1]] << 2));
}

// Four marked flags of a row (bit i = the row's pixel i) as byte masks.
constexpr std::array<uint32_t, 16> make_nibble_bytes() {
    std::array<uint32_t, 16> t{};
    for (unsigned n = 0; n < 16; ++n)
        for (unsigned i = 0; i < 4; ++i)
            if (n & (1u << i)) t[n] |= 0xFFu << (8 * i);
    return t;
}
inline constexpr std::array<uint32_t, 16> nibble_bytes = make_nibble_bytes();

[[gnu::always_inline]] inline void rebuild_chroma(const BlockSyntax& syntax, const VersionTables& values, uint16_t colour_mode, Predictors& p,
                    BlockPlanes& out) {
    if (colour_mode == colour_grey) {
        out.u.fill(values.neutral_u);
        out.v.fill(values.neutral_v);
        return;
    }
    if (syntax.chroma_mode == mode_sixteen) {
        for (unsigned i = 0; i < 16; ++i) {
            const uint16_t step = values.chroma_steps[syntax.pairs[i]];
            p.u = static_cast<uint8_t>(p.u + (step >> 8));
            p.v = static_cast<uint8_t>(p.v + step);
            out.u[serpentine_order[i]] = p.u;
            out.v[serpentine_order[i]] = p.v;
        }
        return;
    }
    if (syntax.pair_count <= 1) {
        // One pair for the whole block, the common case.
        const uint16_t step = values.chroma_steps[syntax.pairs[0]];
        p.u = static_cast<uint8_t>(p.u + (step >> 8));
        p.v = static_cast<uint8_t>(p.v + step);
        const uint32_t u_row = repeat4(p.u), v_row = repeat4(p.v);
        for (unsigned r = 0; r < 4; ++r) {
            store_row(out.u, r, u_row);
            store_row(out.v, r, v_row);
        }
        return;
    }
    std::array<uint8_t, 4> u{}, v{};
    const unsigned regions = std::min<unsigned>(syntax.pair_count, 4);
    for (unsigned i = 0; i < regions; ++i) {
        const uint16_t step = values.chroma_steps[syntax.pairs[i]];
        p.u = static_cast<uint8_t>(p.u + (step >> 8));
        p.v = static_cast<uint8_t>(p.v + step);
        u[i] = p.u;
        v[i] = p.v;
    }
    const std::array<uint32_t, 4> u_rows = region_rows(syntax.chroma_mode, u);
    const std::array<uint32_t, 4> v_rows = region_rows(syntax.chroma_mode, v);
    for (unsigned r = 0; r < 4; ++r) {
        store_row(out.u, r, u_rows[r]);
        store_row(out.v, r, v_rows[r]);
    }
}

// Two levels per region; returns the first region's mean.
[[gnu::always_inline]] inline uint8_t rebuild_two_level_luma(const BlockSyntax& syntax, const VersionTables& values, Predictors& p,
                               BlockPlanes& out, BlockShape& shape) {
    // Modes come from the mode lookups (0 to 3 here); the bound keeps every
    // table index provably in range.
    const uint8_t mode = std::min<uint8_t>(syntax.luma_mode, mode_quadrants);
    const uint16_t marked = marked_pixels(mode, syntax.masks);
    if (mode == mode_whole) {
        // One region, the common case.
        const uint8_t symbol = syntax.luma[0];
        p.luma = static_cast<uint8_t>(p.luma + values.luma_levels[luma_index(symbol)]);
        const uint8_t mean = p.luma;
        const Deviation d = values.deviation_table[((unsigned(spread_index(symbol)) << 4) + count_bits(marked)) & 127];
        const int low_value = int{mean} - d.below;
        const int high_value = int{mean} + d.above;
        shape.low[0] = static_cast<uint8_t>(low_value < 0 ? 0 : low_value);
        shape.high[0] = static_cast<uint8_t>(high_value > 255 ? 255 : high_value);
        shape.marked = marked;
        const uint32_t low = repeat4(shape.low[0]);
        const uint32_t high = repeat4(shape.high[0]);
        for (unsigned r = 0; r < 4; ++r) {
            const uint32_t below = nibble_bytes[(marked >> (4 * r)) & 15];
            store_row(out.y, r, (low & below) | (high & ~below));
        }
        return mean;
    }
    std::array<uint8_t, 4> low{}, high{};
    uint8_t first_mean = 0;
    const unsigned regions = std::min<unsigned>(syntax.luma_count, 4);
    for (unsigned r = 0; r < regions; ++r) {
        const uint8_t symbol = syntax.luma[r];
        p.luma = static_cast<uint8_t>(p.luma + values.luma_levels[luma_index(symbol)]);
        const uint8_t mean = p.luma;
        if (r == 0) first_mean = mean;
        // k = 16 marks every pixel and lands on the next spread index's
        // count-0 entry (wrapping from the last spread index to entry 0).
        const unsigned k = count_bits(marked & region_pixels[mode][r]) << count_shift[mode];
        const Deviation d = values.deviation_table[((unsigned(spread_index(symbol)) << 4) + k) & 127];
        const int low_value = int{mean} - d.below;
        const int high_value = int{mean} + d.above;
        low[r] = static_cast<uint8_t>(low_value < 0 ? 0 : low_value);
        high[r] = static_cast<uint8_t>(high_value > 255 ? 255 : high_value);
    }
    shape.low = low;
    shape.high = high;
    shape.marked = marked;
    const std::array<uint32_t, 4> low_rows = region_rows(mode, low);
    const std::array<uint32_t, 4> high_rows = region_rows(mode, high);
    for (unsigned r = 0; r < 4; ++r) {
        const uint32_t below = nibble_bytes[(marked >> (4 * r)) & 15];
        store_row(out.y, r, (low_rows[r] & below) | (high_rows[r] & ~below));
    }
    return first_mean;
}

// Sixteen values step by step along the serpentine, wrapping, no clamping.
[[gnu::always_inline]] inline uint8_t rebuild_sixteen_luma(const BlockSyntax& syntax, const VersionTables& values, Predictors& p,
                             BlockPlanes& out) {
    uint8_t v = p.luma;
    for (unsigned i = 0; i < 16; ++i) {
        v = static_cast<uint8_t>(v + values.luma_levels[luma_index(syntax.luma[i])]);
        out.y[serpentine_order[i]] = v;
    }
    p.luma = v;
    return out.y[0];
}

}  // namespace reconstruct_detail

// Rebuilds one block and moves the predictors on; the first block of a strip
// also sets strip_start for the next strip (its first luma value and the
// chroma predictors as its chroma left them).  `shape` says whether the
// block is one pair and two luma levels.
[[gnu::always_inline]] inline void reconstruct_block(const BlockSyntax& syntax, const VersionTables& values,
                                                     uint16_t colour_mode, bool first_block_of_strip,
                                                     Predictors& predictors, BlockPlanes& out, BlockShape& shape) {
    // The predictors in a local copy, which the byte stores into the planes cannot alias.
    Predictors p = predictors;
    reconstruct_detail::rebuild_chroma(syntax, values, colour_mode, p, out);
    shape.two_level = false;
    shape.chroma_layout = mode_whole;
    if (syntax.luma_mode == mode_sixteen) {
        p.first_luma = reconstruct_detail::rebuild_sixteen_luma(syntax, values, p, out);
    } else {
        p.first_luma = reconstruct_detail::rebuild_two_level_luma(syntax, values, p, out, shape);
        shape.two_level = syntax.pair_count <= 1;
        shape.layout = syntax.luma_mode;
        shape.u = out.u[0];
        shape.v = out.v[0];
    }
    if (first_block_of_strip) p.strip_start = {p.first_luma, p.u, p.v};
    predictors = p;
}

inline void reconstruct_block(const BlockSyntax& syntax, const VersionTables& values, uint16_t colour_mode,
                              bool first_block_of_strip, Predictors& predictors, BlockPlanes& out) {
    BlockShape shape;
    reconstruct_block(syntax, values, colour_mode, first_block_of_strip, predictors, out, shape);
}

// The chroma of a block of one pair, rebuilt straight from its pair symbol
// (the neutral pair in a grey frame).
template <uint16_t colour_mode>
[[gnu::always_inline]] inline void rebuild_one_pair(uint8_t pair, const VersionTables& values, RunningPredictors& p,
                                                    BlockShape& shape) {
    if constexpr (colour_mode == colour_grey) {
        shape.u = values.neutral_u;
        shape.v = values.neutral_v;
    } else {
        p.step(values, pair);
        shape.u = p.u();
        shape.v = p.v();
    }
    shape.chroma_layout = mode_whole;
}

// The chroma of a block with a pair per region (chroma mode 1, 2 or 3): the
// pair symbols in the order sent, spread over the quarters they cover.
[[gnu::always_inline]] inline void rebuild_chroma_regions(uint8_t chroma_mode, const std::array<uint8_t, 16>& pairs,
                                                          const VersionTables& values, RunningPredictors& p,
                                                          BlockShape& shape) {
    const uint8_t mode = std::min<uint8_t>(chroma_mode, mode_quadrants);
    std::array<uint8_t, 4> u{}, v{};
    // Four steps whatever the mode, so that no loop length changes from
    // block to block: halves step by pair 0 (no change) for the two
    // pairs they do not send.
    const uint8_t sent = mode == mode_quadrants ? 0xFF : 0;
#pragma GCC unroll 4
    for (unsigned r = 0; r < 4; ++r) {
        p.step(values, static_cast<uint8_t>(pairs[r] & (r < 2 ? 0xFF : sent)));
        u[r] = p.u();
        v[r] = p.v();
    }
    for (unsigned q = 0; q < 4; ++q) {
        shape.quarter_u[q] = u[layout_quarters[mode][q]];
        shape.quarter_v[q] = v[layout_quarters[mode][q]];
    }
    shape.u = u[0];
    shape.v = v[0];
    shape.chroma_layout = mode;
}

// The luma of the common block, rebuilt straight from its symbols: one luma
// symbol for the whole block and its two masks as they apply (pixels 0 to
// 7, then 8 to 15; 0 when not sent).  With the chroma of rebuild_one_pair
// or rebuild_chroma_regions, the same values as reconstruct_block gives;
// the planes are left to two_level_planes, for the callers that need them.
template <class Running>
[[gnu::always_inline]] inline void rebuild_whole_luma(uint8_t luma, uint8_t first_mask, uint8_t second_mask,
                                                      const VersionTables& values, Running& p,
                                                      BlockShape& shape) {
    using namespace reconstruct_detail;
    const uint16_t terms = values.luma_symbol_terms[luma];
    p.luma = static_cast<uint8_t>(p.luma + terms);
    const uint8_t mean = p.luma;
    const uint32_t marks = values.whole_mask_terms[0][first_mask] + values.whole_mask_terms[1][second_mask];
    shape.marked = static_cast<uint16_t>(marks);
    region_levels(values, (terms >> 8) + (marks >> 16), mean, shape.low[0], shape.high[0]);
    p.first_luma = mean;
}

// The luma of a block of luma mode 1, 2 or 3, rebuilt straight from its
// symbols: the luma symbols of its regions in the order sent and its two
// masks as they apply.
template <uint8_t luma_mode, class Running>
[[gnu::always_inline]] inline void rebuild_region_luma(const std::array<uint8_t, 4>& luma, uint8_t first_mask,
                                                       uint8_t second_mask, const VersionTables& values,
                                                       Running& p, BlockShape& shape) {
    using namespace reconstruct_detail;
    static_assert(luma_mode >= mode_halves_tb && luma_mode <= mode_quadrants);
    // Marked pixels of each region, scaled to a count out of 16: halves
    // have eight pixels per mask byte, quadrants four per nibble (TL and
    // BL in the first byte, TR and BR in the second).
    std::array<unsigned, 4> k{};
    const auto& counts = values.mask_counts;
    if constexpr (luma_mode == mode_quadrants) {
        k = {unsigned(counts[first_mask >> 4]) << 2, unsigned(counts[first_mask & 15]) << 2,
             unsigned(counts[second_mask & 15]) << 2, unsigned(counts[second_mask >> 4]) << 2};
        shape.marked = static_cast<uint16_t>(values.pair_mask_pixels[first_mask] |
                                             (values.pair_mask_pixels[second_mask] << 2));
    } else {
        k = {unsigned(counts[first_mask]) << 1, unsigned(counts[second_mask]) << 1, 0, 0};
        shape.marked = luma_mode == mode_halves_tb
                           ? static_cast<uint16_t>(values.row_mask_pixels[first_mask] |
                                                   (values.row_mask_pixels[second_mask] << 8))
                           : static_cast<uint16_t>(values.pair_mask_pixels[first_mask] |
                                                   (values.pair_mask_pixels[second_mask] << 2));
    }
    constexpr unsigned regions = layout_regions[luma_mode];
#pragma GCC unroll 4
    for (unsigned r = 0; r < regions; ++r) {
        const uint16_t terms = values.luma_symbol_terms[luma[r]];
        p.luma = static_cast<uint8_t>(p.luma + terms);
        const uint8_t mean = p.luma;
        if (r == 0) p.first_luma = mean;
        region_levels(values, (terms >> 8) + k[r], mean, shape.low[r], shape.high[r]);
    }
}

// The planes of a two-level block whose luma mode is `layout`.
template <uint8_t layout>
[[gnu::always_inline]] inline void two_level_planes(const BlockShape& shape, BlockPlanes& out) {
    using namespace reconstruct_detail;
    constexpr auto q = layout_quarters[layout];
    std::array<uint32_t, 2> u{repeat4(shape.u), repeat4(shape.u)}, v{repeat4(shape.v), repeat4(shape.v)};
    if (shape.chroma_layout != mode_whole) {
        // Top two rows, bottom two rows.
        u = {split_row(shape.quarter_u[0], shape.quarter_u[1]), split_row(shape.quarter_u[2], shape.quarter_u[3])};
        v = {split_row(shape.quarter_v[0], shape.quarter_v[1]), split_row(shape.quarter_v[2], shape.quarter_v[3])};
    }
#pragma GCC unroll 4
    for (unsigned r = 0; r < 4; ++r) {
        const unsigned half = r >> 1;
        const uint32_t low = split_row(shape.low[q[2 * half]], shape.low[q[2 * half + 1]]);
        const uint32_t high = split_row(shape.high[q[2 * half]], shape.high[q[2 * half + 1]]);
        const uint32_t below = nibble_bytes[(shape.marked >> (4 * r)) & 15];
        store_row(out.y, r, (low & below) | (high & ~below));
        store_row(out.u, r, u[half]);
        store_row(out.v, r, v[half]);
    }
}

inline void two_level_planes(const BlockShape& shape, BlockPlanes& out) {
    switch (shape.layout) {
    case mode_halves_tb: two_level_planes<mode_halves_tb>(shape, out); break;
    case mode_halves_lr: two_level_planes<mode_halves_lr>(shape, out); break;
    case mode_quadrants: two_level_planes<mode_quadrants>(shape, out); break;
    default: two_level_planes<mode_whole>(shape, out); break;
    }
}

// The terms of each pair the block sent, spread over the pixels it covers.
inline void block_colour_terms(const BlockSyntax& syntax, const BlockPlanes& planes, const VersionTables& values,
                               BlockTerms& out) {
    if (syntax.pair_count <= 1) {
        // One pair (or the neutral pair of a grey frame) for the whole block.
        out.pixel[0] = colour_terms(values, planes.u[0], planes.v[0]);
        out.uniform = true;
        return;
    }
    out.uniform = false;
    if (syntax.chroma_mode == mode_sixteen) {
        for (unsigned i = 0; i < 16; ++i) out.pixel[i] = colour_terms(values, planes.u[i], planes.v[i]);
        return;
    }
    // One triple per region, then each pixel takes its region's.
    using reconstruct_detail::region_of_pixel;
    const uint8_t mode = std::min<uint8_t>(syntax.chroma_mode, mode_quadrants);
    std::array<ColourTerms, 4> region_terms{};
    const unsigned regions = std::min<unsigned>(syntax.pair_count, 4);
    for (unsigned r = 0; r < regions; ++r) {
        const unsigned first = unsigned(std::countr_zero(reconstruct_detail::region_pixels[mode][r]));
        region_terms[r] = colour_terms(values, planes.u[first], planes.v[first]);
    }
    for (unsigned i = 0; i < 16; ++i) out.pixel[i] = region_terms[region_of_pixel[mode][i]];
}

}  // namespace kaz::decoder
