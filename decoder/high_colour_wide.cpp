// High colour drawn with 256-bit lanes: two blocks side by side in one
// register at normal size, one block in two registers doubled.
#include "decoder/strip_output_wide.h"

#if defined(KAZ_PIXEL_LANES)
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "decoder/high_colour_wide_doubled.h"
#include "decoder/high_colour_any_block.h"
#include "decoder/two_level_output.h"
#endif

namespace kaz::decoder {

#if defined(KAZ_PIXEL_LANES)
namespace {

using namespace high_colour_wide;

// ---- Normal size: two neighbouring blocks of one pair and two-level luma
// (luma modes 0 to 3, nearly every block), thirty-two pixels in one
// register.  Lane 0 holds row 0 of the first block, row 0 of the second,
// then row 2 of each; lane 1 rows 1 and 3 the same way.  A row of both
// blocks is then sixteen contiguous screen bytes.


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

[[gnu::target("avx2")]] void draw_high_colour(const FixedTables& f, const VersionTables& values, uint16_t,
                                              const StripBlocks& blocks, unsigned count, bool, StripTarget& target,
                                              DoubledState&) {
    constexpr uint32_t block_bytes = block_bytes_16bit;
    const Constants k = constants();
    BlockTerms terms;  // for the blocks drawn as the standard stage draws them
    StripTarget t = target;
    // As the standard stage: each block takes the next position while the
    // one after it still fits in the line; the rest all go to the last one.
    const unsigned moving = moving_blocks(t, count, block_bytes);
    // Pairs while the second block still takes the position after the
    // first: up to block `moving`, the first that stays.
    const unsigned paired = std::min<unsigned>(moving + 1, count);
    unsigned b = 0;
    for (; b + 1 < paired; b += 2, t.x += 2 * block_bytes) {
        uint16_t kinds;
        std::memcpy(&kinds, &blocks.kind[b], 2);
        uint8_t* dst = t.strip + t.x;
        OnePair first, second;
        if ((kinds & pair_not_two_level) == 0) [[likely]] {
            draw_pair(values, blocks.shape[b], blocks.shape[b + 1], pair_layouts(kinds), dst, t.pitch, k);
        } else if (one_pair(blocks, b, k, first) && one_pair(blocks, b + 1, k, second)) {
            draw_pair(values, first, second, dst, t.pitch, k);
        } else {
            draw_high_colour_any_block(f, values, blocks, b, dst, t.pitch, terms);
            draw_high_colour_any_block(f, values, blocks, b + 1, dst + block_bytes, t.pitch, terms);
        }
    }
    if (b > moving) t.x -= block_bytes;  // the pair's second block stays
    for (; b < moving; ++b, t.x += block_bytes) draw_high_colour_any_block(f, values, blocks, b, t.strip + t.x, t.pitch, terms);
    for (; b < count; ++b) draw_high_colour_any_block(f, values, blocks, b, t.strip + t.x, t.pitch, terms);
    target = t;
}

// The blocks of a chunk that are not two-level under one pair.
KAZ_WIDE unsigned other_kinds(const StripBlocks& blocks, unsigned count) {
    unsigned others = 0;
    for (unsigned b = 0; b < count; ++b) others += blocks.kind[b] >= kind_chroma_regions;
    return others;
}

[[gnu::target("avx2")]] void draw_high_colour_doubled(const FixedTables& f, const VersionTables& values,
                                                      uint16_t colour_mode, const StripBlocks& blocks, unsigned count,
                                                      bool strip_begins, StripTarget& target, DoubledState& state) {
    if (count == 0) return;
    // Where many blocks are of another kind (as at the finest steps), the
    // pairs seldom hold two blocks of one pair, and the standard stage,
    // which leaves the same state, draws the chunk for less.
    if (4 * other_kinds(blocks, count) > count) {
        draw_stage(OutputVariant::high_colour_doubled, PixelLanes::standard)(f, values, colour_mode, blocks, count,
                                                                             strip_begins, target, state);
        return;
    }
    constexpr uint32_t block_bytes = doubled_block_bytes_16bit;
    const uint32_t start = target.x;
    const uint32_t pitch = target.pitch;
    // Block i goes to start + min(i, moving) blocks on: the first `distinct`
    // blocks each to a place of their own, two at a time; the rest one by
    // one over the last of them, each reading the line buffer and left
    // column the one before left there.
    const unsigned moving = moving_blocks(target, count, block_bytes);
    const unsigned distinct = std::min(count, moving + 1);
    const HighColourDoubledDrawer drawer(f, values, blocks, ChunkPlace{target, state, strip_begins});
    unsigned b = 0;
    for (; b + 1 < distinct; b += 2) drawer.pair(b, target.strip + start + b * block_bytes, pitch);
    for (; b < count; ++b) drawer.at(b, start + std::min(b, moving) * block_bytes);
    drawer.end();
    target.x = start + moving * block_bytes;
}


}  // namespace

DrawStage wide_high_colour_stage(OutputVariant variant) {
    if (variant == OutputVariant::high_colour) return &draw_high_colour;
    if (variant == OutputVariant::high_colour_doubled) return &draw_high_colour_doubled;
    return nullptr;
}

#else

DrawStage wide_high_colour_stage(OutputVariant) { return nullptr; }

#endif

}  // namespace kaz::decoder

