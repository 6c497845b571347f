// High colour at normal size with 256-bit lanes: the one drawing of a pair
// of blocks that both the chunk stage (high_colour_wide.cpp) and the stage
// drawn inside the parse loop (strip_fused_loop.h) run, and the luma of a
// block as the doubled stage takes it too.
#pragma once

#include "decoder/strip_output.h"

#if defined(KAZ_PIXEL_LANES)
#include <cstddef>
#include <cstring>

#include "decoder/high_colour_wide_lanes.h"
#include "decoder/two_level_output.h"

namespace kaz::decoder::high_colour_wide {

// ---- Normal size: two neighbouring blocks of one pair and two-level luma
// (luma modes 0 to 3, nearly every block), thirty-two pixels in one
// register.  Lane 0 holds row 0 of the first block, row 0 of the second,
// then row 2 of each; lane 1 rows 1 and 3 the same way.  A row of both
// blocks is then sixteen contiguous screen bytes.

struct PairPixel {
    unsigned block, row, column;
};

constexpr PairPixel pair_pixel(unsigned p) {
    const unsigned lane = p / 16, group = p % 16 / 4;
    return {group % 2, lane + 2 * (group / 2), p % 4};
}

// Where each pixel of `block` (0 first, 1 second) finds its level: both
// blocks' levels side by side (low[0..3], high[0..3] of the first, then of
// the second), the region of its quarter for luma mode `layout`; 4 more
// picks the high level.  The other block's bytes are 0.
constexpr ByteOrder pair_level_order(uint8_t layout, unsigned block) {
    ByteOrder order;
    for (unsigned p = 0; p < 32; ++p) {
        const PairPixel px = pair_pixel(p);
        if (px.block != block) continue;
        order.byte[p] = static_cast<uint8_t>(8 * block + layout_quarters[layout][2 * (px.row / 2) + px.column / 2]);
    }
    return order;
}

// Both blocks' orders at once, at the first block's luma mode plus 4 x the
// second's (pair_layouts).
constexpr std::array<ByteOrder, 16> make_pair_level_orders() {
    std::array<ByteOrder, 16> orders{};
    for (unsigned i = 0; i < 16; ++i) {
        const ByteOrder first = pair_level_order(static_cast<uint8_t>(i % 4), 0);
        const ByteOrder second = pair_level_order(static_cast<uint8_t>(i / 4), 1);
        for (unsigned p = 0; p < 32; ++p) orders[i].byte[p] = first.byte[p] | second.byte[p];
    }
    return orders;
}
inline constexpr std::array<ByteOrder, 16> level_orders = make_pair_level_orders();

// The kind bytes of two blocks of kinds 0 to 3, read as one 16-bit value,
// as an index of level_orders.
constexpr unsigned pair_layouts(uint16_t kinds) { return (kinds + (kinds >> 6)) & 15; }
static_assert(pair_layouts(0x0302) == 2 + 4 * 3);

// The marks of both blocks as one 32-bit value (the first's in bits 0 to 15)
// spread so that each pixel's byte holds the byte of its mark, and the bit
// of its mark in that byte.
constexpr ByteOrder pair_mark_order(bool bits) {
    ByteOrder order;
    for (unsigned p = 0; p < 32; ++p) {
        const PairPixel px = pair_pixel(p);
        const unsigned i = 4 * px.row + px.column;
        order.byte[p] = static_cast<uint8_t>(bits ? 1u << (i % 8) : 2 * px.block + i / 8);
    }
    return order;
}
inline constexpr ByteOrder mark_order = pair_mark_order(false);
inline constexpr ByteOrder mark_bits = pair_mark_order(true);

static_assert(offsetof(BlockShape, high) == offsetof(BlockShape, low) + 4, "levels read as one 64-bit value");

KAZ_WIDE uint64_t levels_of(const BlockShape& shape) {
    uint64_t levels;
    std::memcpy(&levels, shape.low.data(), 8);
    return levels;
}

// One 64-bit entry of each block in both halves of both lanes.
KAZ_WIDE __m256i side_by_side(uint64_t first, uint64_t second) {
    return _mm256_blend_epi32(_mm256_set1_epi64x(static_cast<long long>(first)),
                              _mm256_set1_epi64x(static_cast<long long>(second)), 0xCC);
}

// One channel's steps of both blocks' pairs: the first block's in
// 32-bit lanes 0 and 2 of each 128-bit lane, the second's in 1 and 3.
KAZ_WIDE Steps both_blocks(const LaneSteps* first, const LaneSteps* second) {
    return {_mm256_blend_epi32(load(first->raise), load(second->raise), 0xAA),
            _mm256_blend_epi32(load(first->lower), load(second->lower), 0xAA)};
}

// Where pixel i of a block finds its level among the block's levels
// (low[0..3], high[0..3]) for luma mode `layout`, before the 4 of unmarked
// pixels.
constexpr HalfByteOrder block_level_order(uint8_t layout) {
    HalfByteOrder order;
    for (unsigned i = 0; i < 16; ++i) order.byte[i] = layout_quarters[layout][2 * (i / 8) + i % 4 / 2];
    return order;
}
inline constexpr std::array<HalfByteOrder, 4> block_level_orders{block_level_order(0), block_level_order(1),
                                                                 block_level_order(2), block_level_order(3)};

// Each pixel's byte of the marks (its bit is Constants::bit_of_byte's).
inline constexpr HalfByteOrder block_mark_byte{{0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1}};

// The luma of a two-level block, row r in bytes 4r to 4r + 3.
KAZ_WIDE __m128i two_level_luma(const BlockShape& shape, unsigned layout, const Constants& k) {
    const __m128i levels = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(shape.low.data()));
    const __m128i bits = _mm256_castsi256_si128(k.bit_of_byte);
    const __m128i marked = _mm_cmpeq_epi8(
        _mm_and_si128(_mm_shuffle_epi8(_mm_set1_epi16(static_cast<short>(shape.marked)), load(block_mark_byte)), bits),
        bits);
    const __m128i unmarked_high = _mm_andnot_si128(marked, _mm256_castsi256_si128(k.fours));
    return _mm_shuffle_epi8(levels, _mm_or_si128(load(block_level_orders[layout]), unmarked_high));
}

KAZ_WIDE __m128i block_luma(const StripBlocks& blocks, unsigned b, const Constants& k) {
    const uint8_t kind = blocks.kind[b];
    if (kind < kind_general) return two_level_luma(blocks.shape[b], kind & 3, k);
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks.general[b].planes.y.data()));
}

// A block of one pair, as the lanes draw it: its luma and its pair.
struct OnePair {
    __m128i luma;
    uint8_t u, v;
};

// Blocks of two-level luma (kinds 0 to 3) and blocks of sixteen luma values
// under one pair; false for the others (a pair per chroma region or
// sixteen pairs).
KAZ_WIDE bool one_pair(const StripBlocks& blocks, unsigned b, const Constants& k, OnePair& out) {
    const uint8_t kind = blocks.kind[b];
    if (kind < kind_chroma_regions) {
        const BlockShape& shape = blocks.shape[b];
        out = {two_level_luma(shape, kind, k), shape.u, shape.v};
        return true;
    }
    const GeneralBlock& g = blocks.general[b];
    if (kind != kind_general || g.pair_count > 1) return false;
    out = {_mm_loadu_si128(reinterpret_cast<const __m128i*>(g.planes.y.data())), g.planes.u[0], g.planes.v[0]};
    return true;
}


// Two blocks' luma laid out as a pair, coloured with their pairs' steps.
KAZ_WIDE void draw_pair_pixels(__m256i luma, const PairSteps& a, const PairSteps& b, uint8_t* dst, uint32_t pitch,
                               const Constants& k) {
    const Pixels out = pixels(
        luma, {both_blocks(a.red, b.red), both_blocks(a.green, b.green), both_blocks(a.blue, b.blue)}, k);
    const std::size_t p = pitch;
    store_lanes(dst, dst + p, out.low_half);
    store_lanes(dst + 2 * p, dst + 2 * p + p, out.high_half);
}

// Two blocks of one pair and two-level luma each.
KAZ_WIDE void draw_pair(const VersionTables& values, const BlockShape& first, const BlockShape& second,
                        unsigned layouts, uint8_t* dst, uint32_t pitch, const Constants& k) {
    const __m256i levels = side_by_side(levels_of(first), levels_of(second));
    // Both blocks' marks in every 32 bits, the first's in the low half.
    const __m256i marks = _mm256_blend_epi16(_mm256_set1_epi16(static_cast<short>(first.marked)),
                                             _mm256_set1_epi16(static_cast<short>(second.marked)), 0xAA);
    const __m256i bits = load(mark_bits);
    const __m256i marked =
        _mm256_cmpeq_epi8(_mm256_and_si256(_mm256_shuffle_epi8(marks, load(mark_order)), bits), bits);
    const __m256i order =
        _mm256_or_si256(load(level_orders[layouts]),
                        _mm256_andnot_si256(marked, k.fours));
    draw_pair_pixels(_mm256_shuffle_epi8(levels, order), pair_steps(values, first.u, first.v),
                     pair_steps(values, second.u, second.v), dst, pitch, k);
}

// Any two blocks of one pair each.
KAZ_WIDE void draw_pair(const VersionTables& values, const OnePair& first, const OnePair& second, uint8_t* dst,
                        uint32_t pitch, const Constants& k) {
    const __m128i rows_0_1 = _mm_unpacklo_epi32(first.luma, second.luma);
    const __m128i rows_2_3 = _mm_unpackhi_epi32(first.luma, second.luma);
    const __m256i luma = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_unpacklo_epi64(rows_0_1, rows_2_3)),
                                                 _mm_unpackhi_epi64(rows_0_1, rows_2_3), 1);
    draw_pair_pixels(luma, pair_steps(values, first.u, first.v), pair_steps(values, second.u, second.v), dst, pitch,
                     k);
}

// Any one block as the standard stage draws it.
[[gnu::always_inline]] inline void draw_one_block(const FixedTables& f, const VersionTables& values,
                                                  const StripBlocks& blocks, unsigned b, uint8_t* dst, uint32_t pitch,
                                                  BlockTerms& terms) {
    const BlockShape& shape = blocks.shape[b];
    visit_block_kind(
        blocks.kind[b],
        [&]<uint8_t layout, bool chroma_regions>() __attribute__((always_inline)) {
            if constexpr (chroma_regions) {
                draw_high_colour_two_level<layout>(f, shape, quarter_colour_terms(values, shape), dst, pitch);
            } else {
                draw_high_colour_two_level<layout>(f, shape, colour_terms(values, shape.u, shape.v), dst, pitch);
            }
        },
        [&]() __attribute__((always_inline)) {
            const GeneralBlock& g = blocks.general[b];
            BlockSyntax counts;
            counts.pair_count = g.pair_count;
            counts.chroma_mode = g.chroma_mode;
            block_colour_terms(counts, g.planes, values, terms);
            draw_high_colour_block(f, g.planes, terms, dst, pitch);
        });
}

// Blocks of kinds 0 to 3, two kind bytes at once.
inline constexpr uint16_t pair_not_two_level = 0xFCFC;

// High colour, a pair of blocks at a time; its constants are made once,
// when it is.
struct PairDrawer {
    static constexpr uint32_t block_bytes = block_bytes_16bit;

    const FixedTables& f;
    const VersionTables& values;
    const StripBlocks& blocks;
    const Constants k;
    mutable BlockTerms terms;  // for the blocks drawn as the standard stage draws them

    KAZ_WIDE PairDrawer(const FixedTables& fixed, const VersionTables& v, const StripBlocks& b)
        : f(fixed), values(v), blocks(b), k(constants()) {}

    // Blocks b and b + 1, at dst and one block on.
    KAZ_WIDE void pair(unsigned b, uint8_t* dst, uint32_t pitch) const {
        uint16_t kinds;
        std::memcpy(&kinds, &blocks.kind[b], 2);
        OnePair first, second;
        if ((kinds & pair_not_two_level) == 0) [[likely]] {
            draw_pair(values, blocks.shape[b], blocks.shape[b + 1], pair_layouts(kinds), dst, pitch, k);
        } else if (one_pair(blocks, b, k, first) && one_pair(blocks, b + 1, k, second)) {
            draw_pair(values, first, second, dst, pitch, k);
        } else {
            draw_one_block(f, values, blocks, b, dst, pitch, terms);
            draw_one_block(f, values, blocks, b + 1, dst + block_bytes, pitch, terms);
        }
    }

    // Block b alone, at dst.
    KAZ_WIDE void single(unsigned b, uint8_t* dst, uint32_t pitch) const {
        draw_one_block(f, values, blocks, b, dst, pitch, terms);
    }
};

}  // namespace kaz::decoder::high_colour_wide

#endif
