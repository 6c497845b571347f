// High colour doubled with 256-bit lanes: one block in two registers, two
// neighbouring blocks of one pair and two-level luma at a time, and the
// drawing of a chunk's blocks, pair by pair, that both the chunk stage
// (high_colour_wide.cpp) and the stage drawn inside the parse loop
// (strip_fused_loop.h) run.  The helpers for a block's luma serve the
// normal size too.
#pragma once

#include "decoder/strip_output.h"

#if defined(KAZ_PIXEL_LANES)
#include <cstddef>
#include <cstring>

#include "decoder/high_colour_wide_lanes.h"
#include "decoder/two_level_output.h"

namespace kaz::decoder::high_colour_wide {

struct PairPixel {
    unsigned block, row, column;
};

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
// Blocks of kinds 0 to 3, two kind bytes at once.
inline constexpr uint16_t pair_not_two_level = 0xFCFC;

// ---- Doubled: one block, its eight output lines in two registers.  Lane 0
// holds even lines (the mean of a row's interpolated line and the one
// above it, variants 0 and 1), lane 1 odd lines (the row's own line,
// variants 2 and 3): the first register lines 0 to 3, the second 4 to 7.
// Luma is worked on inverted (high_colour_wide_lanes.h), so that every
// mean is one average; the line buffer and left column of DoubledState
// hold plain luma, as the standard stage leaves them.

struct DoubledConstants {
    Constants k;
    __m256i ones;  // every bit set: inverts luma
};

KAZ_WIDE DoubledConstants doubled_constants() { return {constants(), all_ones()}; }

KAZ_WIDE __m128i inverted(__m128i v, const DoubledConstants& c) {
    return _mm_xor_si128(v, _mm256_castsi256_si128(c.ones));
}

// A block's luma as the doubled stage works on it: rows 0 and 1 in bytes 0
// to 7 of lane 0, rows 2 and 3 in bytes 0 to 7 of lane 1 (bytes 8 to 15 of
// each lane are not read).  The left neighbours of a block's rows stand in
// byte 0 of each row's 32-bit lane in the same layout, the rest of it 0:
// shifted right by 24 bits, one block's rows are the next block's left
// neighbours.
KAZ_WIDE __m256i doubled_rows(__m128i luma) {
    return _mm256_permute4x64_epi64(_mm256_castsi128_si256(luma), 0x54);  // 64-bit lanes 0, 1, 1, 1
}
KAZ_WIDE __m256i next_left(__m256i rows) { return _mm256_srli_epi32(rows, 24); }

// DoubledState's left column (row r in byte r) in that layout, inverted,
// and back.
inline constexpr ByteOrder left_column_spread{{0, 0x80, 0x80, 0x80, 1, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
                                               0x80, 0x80, 0x80, 0x80, 0x80, 2, 0x80, 0x80, 0x80, 3, 0x80,
                                               0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80}};
KAZ_WIDE __m256i load_left(const DoubledState& state) {
    uint32_t left;
    std::memcpy(&left, state.left_column.data(), 4);
    return _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(~left)), load(left_column_spread));
}
inline constexpr HalfByteOrder rows_0_1{{0, 4, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
                                          0x80, 0x80}};
inline constexpr HalfByteOrder rows_2_3{{0x80, 0x80, 0, 4, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
                                          0x80, 0x80}};
KAZ_WIDE void store_left(__m256i left, DoubledState& state) {
    const __m128i upper = _mm_shuffle_epi8(_mm256_castsi256_si128(left), load(rows_0_1));
    const __m128i lower = _mm_shuffle_epi8(_mm256_extracti128_si256(left, 1), load(rows_2_3));
    const uint32_t v = ~static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_or_si128(upper, lower)));
    std::memcpy(state.left_column.data(), &v, 4);
}

// The line above a block of the frame's first strip: its own row 0, each
// pixel twice, in every 64 bits.  `doubled_row` holds it in bytes 0 to 7.
KAZ_WIDE __m256i first_strip_above(__m128i doubled_row) { return _mm256_broadcastq_epi64(doubled_row); }

// The stage draw_high_colour_doubled describes (pixel_output.h), under one
// pair, from a block's interpolated lines (inverted; rows 0 and 1 in lane
// 0, 2 and 3 in lane 1) and the line above it (inverted, in every 64 bits):
// the same pixels and line buffer.
KAZ_WIDE void draw_doubled_lines(__m256i lines, __m256i above, const PairEntries& terms, uint8_t* buffer, uint8_t* dst,
                                 uint32_t pitch, const DoubledConstants& c) {
    // The line above each: the one above the block, rows 0, 1 and 2.
    const __m256i above_in_high_half = _mm256_permute2x128_si256(above, lines, 0x20);
    const __m256i even = _mm256_avg_epu8(_mm256_alignr_epi8(lines, above_in_high_half, 8), lines);
    const ChannelsSteps steps = lane_steps(terms);
    const Pixels top = pixels_of_inverted(_mm256_permute2x128_si256(even, lines, 0x20), steps, c.k);
    const Pixels bottom = pixels_of_inverted(_mm256_permute2x128_si256(even, lines, 0x31), steps, c.k);
    const std::size_t p = pitch;
    uint8_t* const dst3 = dst + 3 * p;
    store_lanes(dst, dst + p, top.low_half);
    store_lanes(dst + 2 * p, dst3, top.high_half);
    store_lanes(dst + 4 * p, dst3 + 2 * p, bottom.low_half);
    store_lanes(dst3 + 3 * p, dst3 + 4 * p, bottom.high_half);
    lanes::store_high_half(buffer, inverted(_mm256_extracti128_si256(lines, 1), c));
}

template <bool first_strip>
KAZ_WIDE __m256i line_above(__m128i doubled_row, const uint8_t* buffer, const DoubledConstants& c) {
    if constexpr (first_strip) {
        return first_strip_above(doubled_row);
    } else {
        int64_t line;
        std::memcpy(&line, buffer, 8);
        return _mm256_xor_si256(_mm256_set1_epi64x(line), c.ones);
    }
}

// One block (inverted luma, row r in bytes 4r to 4r + 3); `left` holds the
// left neighbours and is left holding this block's last column.
template <bool first_strip>
KAZ_WIDE void draw_doubled_block(__m128i luma, const PairEntries& terms, __m256i& left, uint8_t* buffer, uint8_t* dst,
                                 uint32_t pitch, const DoubledConstants& c) {
    const __m256i rows = doubled_rows(luma);
    const __m256i before = _mm256_or_si256(_mm256_slli_epi32(rows, 8), left);
    left = next_left(rows);
    // Each row's interpolated line: rows 0 and 1 in lane 0, 2 and 3 in lane 1.
    const __m256i lines = _mm256_unpacklo_epi8(_mm256_avg_epu8(before, rows), rows);
    draw_doubled_lines(lines, line_above<first_strip>(_mm_unpacklo_epi8(luma, luma), buffer, c), terms, buffer, dst,
                       pitch, c);
}

// Two neighbouring blocks of one pair and two-level luma each, their luma
// in one register: lane 0 holds rows 0 and 1 of the first block, then of
// the second, lane 1 rows 2 and 3 the same way, a row in each 32-bit lane.
// The second block's left neighbours are then the first's rows shifted by
// 24 bits and 8 bytes, and the two blocks' interpolated lines come apart
// with one unpack each, in the layout draw_doubled_lines takes.
constexpr PairPixel doubled_pair_pixel(unsigned p) {
    const unsigned lane = p / 16, q = p % 16;
    return {q / 8, 2 * lane + q % 8 / 4, q % 4};
}

// As pair_level_order, for that layout.
constexpr ByteOrder doubled_pair_level_order(uint8_t layout, unsigned block) {
    ByteOrder order;
    for (unsigned p = 0; p < 32; ++p) {
        const PairPixel px = doubled_pair_pixel(p);
        if (px.block != block) continue;
        order.byte[p] = static_cast<uint8_t>(8 * block + layout_quarters[layout][2 * (px.row / 2) + px.column / 2]);
    }
    return order;
}

// Both blocks' orders at once, at the first block's luma mode plus 4 x the
// second's, 64 bytes apart: the kind bytes of the two blocks, read as one
// 16-bit value, give the byte offset of their order in one multiplication
// and a mask (doubled_order_offset).
struct alignas(64) SpacedOrder {
    ByteOrder order;
};

constexpr std::array<SpacedOrder, 16> make_doubled_pair_level_orders() {
    std::array<SpacedOrder, 16> orders{};
    for (unsigned i = 0; i < 16; ++i) {
        const ByteOrder first = doubled_pair_level_order(static_cast<uint8_t>(i % 4), 0);
        const ByteOrder second = doubled_pair_level_order(static_cast<uint8_t>(i / 4), 1);
        for (unsigned p = 0; p < 32; ++p) orders[i].order.byte[p] = first.byte[p] | second.byte[p];
    }
    return orders;
}
inline constexpr std::array<SpacedOrder, 16> doubled_level_orders = make_doubled_pair_level_orders();

// 64 x (first + 4 x second) for kinds 0 to 3: x 65 puts the first kind in
// bits 6 and 7 and the second (from bit 8) in bits 8 and 9.
constexpr uint32_t doubled_order_offset(uint16_t kinds) { return kinds * 65u & 0x3C0; }
static_assert(sizeof(SpacedOrder) == 64 && doubled_order_offset(0x0302) == 64 * (2 + 4 * 3));
static_assert(doubled_order_offset(0x0303) == 64 * 15 && doubled_order_offset(0x0001) == 64);

KAZ_WIDE __m256i doubled_level_order(uint32_t offset) {
    return load(*reinterpret_cast<const ByteOrder*>(reinterpret_cast<const uint8_t*>(doubled_level_orders.data()) +
                                                    offset));
}

// As pair_mark_order, for that layout, with the second block's marks in
// bytes 8 and 9 (shape_bytes).
constexpr ByteOrder doubled_pair_mark_order(bool bits) {
    ByteOrder order;
    for (unsigned p = 0; p < 32; ++p) {
        const PairPixel px = doubled_pair_pixel(p);
        const unsigned i = 4 * px.row + px.column;
        order.byte[p] = static_cast<uint8_t>(bits ? 1u << (i % 8) : 8 * px.block + i / 8);
    }
    return order;
}
inline constexpr ByteOrder doubled_mark_order = doubled_pair_mark_order(false);
inline constexpr ByteOrder doubled_mark_bits = doubled_pair_mark_order(true);
// The bit of each pixel's mark is that of its byte within its 8 bytes, as
// Constants::bit_of_byte holds them.
static_assert([] {
    for (unsigned p = 0; p < 32; ++p) {
        if (doubled_mark_bits.byte[p] != 1u << (p % 8)) return false;
    }
    return true;
}());

// A block's levels (bytes 0 to 7) and marks (8 and 9) in both lanes, from
// one load.
static_assert(offsetof(BlockShape, marked) == offsetof(BlockShape, low) + 8, "levels and marks read at once");
static_assert(offsetof(BlockShape, low) + 16 <= sizeof(BlockShape), "the load stays within the shape");
KAZ_WIDE __m256i shape_bytes(const BlockShape& shape) {
    const uint8_t* at = reinterpret_cast<const uint8_t*>(&shape) + offsetof(BlockShape, low);
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)));
}

// The strips after the frame's first.
KAZ_WIDE void draw_doubled_pair(const StepOffsets& steps, const BlockShape& first, const BlockShape& second,
                                uint32_t order_offset, __m256i& left, uint8_t* buffer, uint8_t* dst, uint32_t pitch,
                                const DoubledConstants& c) {
    constexpr uint32_t block_bytes = doubled_block_bytes_16bit;
    const __m256i first_bytes = shape_bytes(first), second_bytes = shape_bytes(second);
    const __m256i levels = _mm256_unpacklo_epi64(first_bytes, second_bytes);
    // The first block's marks in bytes 0 and 1 of each lane, the second's in 8 and 9.
    const __m256i marks = _mm256_unpackhi_epi64(first_bytes, second_bytes);
    const __m256i bits = c.k.bit_of_byte;  // doubled_mark_bits
    const __m256i marked =
        _mm256_cmpeq_epi8(_mm256_and_si256(_mm256_shuffle_epi8(marks, load(doubled_mark_order)), bits), bits);
    const __m256i order = _mm256_or_si256(doubled_level_order(order_offset), _mm256_andnot_si256(marked, c.k.fours));
    const __m256i rows = _mm256_xor_si256(_mm256_shuffle_epi8(levels, order), c.ones);
    // Each row's last pixel: the second block's left neighbours, and the
    // next block's.
    const __m256i last = _mm256_srli_epi32(rows, 24);
    const __m256i before =
        _mm256_or_si256(_mm256_slli_epi32(rows, 8), _mm256_blend_epi32(left, _mm256_bslli_epi128(last, 8), 0xCC));
    left = _mm256_bsrli_epi128(last, 8);
    const __m256i means = _mm256_avg_epu8(before, rows);
    const __m128i upper_rows = _mm256_castsi256_si128(rows);
    draw_doubled_lines(_mm256_unpacklo_epi8(means, rows),
                       line_above<false>(_mm_unpacklo_epi8(upper_rows, upper_rows), buffer, c),
                       pair_entries(steps, first.u, first.v), buffer, dst, pitch, c);
    draw_doubled_lines(_mm256_unpackhi_epi8(means, rows),
                       line_above<false>(_mm_unpackhi_epi8(upper_rows, upper_rows), buffer + block_bytes, c),
                       pair_entries(steps, second.u, second.v), buffer + block_bytes, dst + block_bytes, pitch, c);
}

// Blocks of a pair per chroma region or of several pairs, as the standard
// stage draws them (with the left column in `state`).
[[gnu::always_inline]] inline void draw_doubled_other(const VersionTables& values, const StripBlocks& blocks,
                                                      unsigned b, __m128i luma, DoubledState& state, uint32_t x,
                                                      bool first_strip, uint8_t* dst, uint32_t pitch,
                                                      BlockTerms& terms) {
    if (blocks.kind[b] < kind_general) {
        quarter_terms(values, blocks.shape[b], terms);
    } else {
        const GeneralBlock& g = blocks.general[b];
        BlockSyntax counts;
        counts.pair_count = g.pair_count;
        counts.chroma_mode = g.chroma_mode;
        block_colour_terms(counts, g.planes, values, terms);
    }
    if (terms.uniform) {
        doubled_lanes::draw_high_colour(luma, terms.pixel[0], state, x, first_strip, dst, pitch);
    } else {
        doubled_lanes::draw_high_colour(luma, terms, state, x, first_strip, dst, pitch);
    }
}

// Where the doubled blocks of a chunk go: the strip, the line's pitch, the
// line buffer.  The block's byte offset goes with it by value, so that the
// loops keep it in a register.
struct DoubledTarget {
    uint8_t* strip;
    uint32_t pitch;
    uint8_t* buffer;
};

template <bool first_strip>
KAZ_WIDE void draw_doubled(const VersionTables& values, const StepOffsets& steps, const StripBlocks& blocks,
                           unsigned b, uint32_t x, const DoubledTarget& t, __m256i& left, DoubledState& state,
                           const DoubledConstants& c, BlockTerms& terms) {
    const uint8_t kind = blocks.kind[b];
    const BlockShape& shape = blocks.shape[b];
    uint8_t* dst = t.strip + x;
    OnePair one;
    if (kind < kind_chroma_regions) [[likely]] {
        draw_doubled_block<first_strip>(inverted(two_level_luma(shape, kind, c.k), c),
                                        pair_entries(steps, shape.u, shape.v), left, t.buffer + x, dst, t.pitch, c);
    } else if (one_pair(blocks, b, c.k, one)) {
        draw_doubled_block<first_strip>(inverted(one.luma, c), pair_entries(steps, one.u, one.v), left, t.buffer + x,
                                        dst, t.pitch, c);
    } else {
        const __m128i luma = block_luma(blocks, b, c.k);
        store_left(left, state);
        draw_doubled_other(values, blocks, b, luma, state, x, first_strip, dst, t.pitch, terms);
        left = next_left(doubled_rows(inverted(luma, c)));
    }
}

// High colour doubled, a pair of blocks at a time: the left column is
// carried from pair to pair in a register, the line buffer in
// DoubledState.  Blocks are placed from the chunk's first place on, block
// b at b blocks on; at(b, x) draws one anywhere after the ones before it.
struct HighColourDoubledDrawer {
    static constexpr uint32_t block_bytes = doubled_block_bytes_16bit;

    const VersionTables& values;
    const StripBlocks& blocks;
    DoubledState& state;
    const DoubledTarget t;
    const uint32_t start;
    const bool first_strip;
    const DoubledConstants c;
    StepOffsets steps;
    // Each row's left neighbour, inverted, in byte 0 of the row's 32-bit lane.
    mutable __m256i left;

    KAZ_WIDE HighColourDoubledDrawer(const FixedTables&, const VersionTables& v, const StripBlocks& b,
                                     const ChunkPlace& at)
        : values(v), blocks(b), state(at.doubled), t{at.target.strip, at.target.pitch, at.doubled.line_buffer.data()},
          start(at.target.x), first_strip(at.target.first_strip), c(doubled_constants()) {
        // The first block of a strip has its own column 0 as its left neighbour.
        left = at.strip_begins ? _mm256_and_si256(doubled_rows(inverted(block_luma(blocks, 0, c.k), c)),
                                                  _mm256_set1_epi32(0xFF))
                               : load_left(state);
        make_step_offsets(values, steps);
    }

    // Blocks b and b + 1, at dst (b blocks on) and one block on.
    KAZ_WIDE void pair(unsigned b, uint8_t* dst, uint32_t pitch) const {
        uint16_t kinds;
        std::memcpy(&kinds, &blocks.kind[b], 2);
        if (((kinds & pair_not_two_level) | static_cast<uint16_t>(first_strip)) == 0) [[likely]] {
            draw_doubled_pair(steps, blocks.shape[b], blocks.shape[b + 1], doubled_order_offset(kinds), left,
                              t.buffer + start + b * block_bytes, dst, pitch, c);
        } else {
            at(b, start + b * block_bytes);
            at(b + 1, start + (b + 1) * block_bytes);
        }
    }

    // Block b alone at its own place.
    KAZ_WIDE void single(unsigned b, uint8_t*, uint32_t) const { at(b, start + b * block_bytes); }

    // Block b at x.
    KAZ_WIDE void at(unsigned b, uint32_t x) const { left = draw_one(*this, b, x, left); }

    // Block b at x, any kind; `left` in, its last column out.  Out of
    // line: the pairs seldom need it, and one copy serves every caller.
    [[gnu::target("avx2")]] [[gnu::noinline]] static __m256i draw_one(const HighColourDoubledDrawer& d, unsigned b,
                                                                      uint32_t x, __m256i left) {
        BlockTerms terms;  // for the blocks drawn as the standard stage draws them
        if (d.first_strip) {
            draw_doubled<true>(d.values, d.steps, d.blocks, b, x, d.t, left, d.state, d.c, terms);
        } else {
            draw_doubled<false>(d.values, d.steps, d.blocks, b, x, d.t, left, d.state, d.c, terms);
        }
        return left;
    }

    // The last column drawn, for the blocks after it.
    KAZ_WIDE void end() const { store_left(left, state); }
};

}  // namespace kaz::decoder::high_colour_wide

#endif
