// High colour drawn with 256-bit lanes: two blocks side by side in one
// register at normal size, one block in two registers doubled.
#include "decoder/strip_output_wide.h"

#if defined(KAZ_PIXEL_LANES)
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "decoder/high_colour_wide_lanes.h"
#include "decoder/high_colour_wide_pairs.h"
#include "decoder/two_level_output.h"
#endif

namespace kaz::decoder {

#if defined(KAZ_PIXEL_LANES)
namespace {

using namespace high_colour_wide;

// Normal size: two neighbouring blocks of one pair (high_colour_wide_pairs.h).
[[gnu::target("avx2")]] void draw_high_colour(const FixedTables& f, const VersionTables& values, uint16_t,
                                              const StripBlocks& blocks, unsigned count, bool, StripTarget& target,
                                              DoubledState&) {
    constexpr uint32_t block_bytes = block_bytes_16bit;
    const PairDrawer drawer(f, values, blocks);
    StripTarget t = target;
    // As the standard stage: each block takes the next position while the
    // one after it still fits in the line; the rest all go to the last one.
    const uint32_t moves = t.x + block_bytes <= t.line_limit ? (t.line_limit - block_bytes - t.x) / block_bytes : 0;
    const unsigned moving = std::min<uint32_t>(count, moves);
    // Pairs while the second block still takes the position after the
    // first: up to block `moving`, the first that stays.
    const unsigned paired = std::min<unsigned>(moving + 1, count);
    unsigned b = 0;
    for (; b + 1 < paired; b += 2, t.x += 2 * block_bytes) drawer.pair(b, t.strip + t.x, t.pitch);
    if (b > moving) t.x -= block_bytes;  // the pair's second block stays
    for (; b < moving; ++b, t.x += block_bytes) drawer.single(b, t.strip + t.x, t.pitch);
    for (; b < count; ++b) drawer.single(b, t.strip + t.x, t.pitch);
    target = t;
}

// ---- Doubled: one block, its eight output lines in two registers.  Lane 0
// holds even lines (the mean of a row's interpolated line and the one
// above it, variants 0 and 1), lane 1 odd lines (the row's own line,
// variants 2 and 3): the first register lines 0 to 3, the second 4 to 7.

// A block's luma as the doubled stage works on it: rows 0 and 1 in bytes 0
// to 7 of lane 0, rows 2 and 3 in bytes 0 to 7 of lane 1 (bytes 8 to 15 of
// each lane are not read).  The left neighbours of a block's rows stand in
// byte 0 of each row's 32-bit lane in the same layout: shifted right by 24
// bits, one block's rows are the next block's left neighbours.
KAZ_WIDE __m256i doubled_rows(__m128i luma) {
    return _mm256_permute4x64_epi64(_mm256_castsi128_si256(luma), 0x54);  // 64-bit lanes 0, 1, 1, 1
}
KAZ_WIDE __m256i next_left(__m256i rows) { return _mm256_srli_epi32(rows, 24); }

// DoubledState's left column (row r in byte r) in that layout and back.
inline constexpr ByteOrder left_column_spread{{0, 0x80, 0x80, 0x80, 1, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
                                               0x80, 0x80, 0x80, 0x80, 0x80, 2, 0x80, 0x80, 0x80, 3, 0x80,
                                               0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80}};
KAZ_WIDE __m256i load_left(const DoubledState& state) {
    int32_t left;
    std::memcpy(&left, state.left_column.data(), 4);
    return _mm256_shuffle_epi8(_mm256_set1_epi32(left), load(left_column_spread));
}
inline constexpr HalfByteOrder rows_0_1{{0, 4, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
                                          0x80, 0x80}};
inline constexpr HalfByteOrder rows_2_3{{0x80, 0x80, 0, 4, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
                                          0x80, 0x80}};
KAZ_WIDE void store_left(__m256i left, DoubledState& state) {
    const __m128i upper = _mm_shuffle_epi8(_mm256_castsi256_si128(left), load(rows_0_1));
    const __m128i lower = _mm_shuffle_epi8(_mm256_extracti128_si256(left, 1), load(rows_2_3));
    const int32_t v = _mm_cvtsi128_si32(_mm_or_si128(upper, lower));
    std::memcpy(state.left_column.data(), &v, 4);
}

// The stage draw_high_colour_doubled describes (pixel_output.h), under one
// pair: the same lines and line buffer; `left` holds the left neighbours
// and is left holding this block's last column.
template <bool first_strip>
KAZ_WIDE void draw_doubled_block(__m128i luma, const PairSteps& terms, __m256i& left, uint8_t* buffer, uint8_t* dst,
                                 uint32_t pitch, const Constants& k) {
    const __m256i rows = doubled_rows(luma);
    const __m256i before = _mm256_or_si256(_mm256_slli_epi32(rows, 8), left);
    left = next_left(rows);
    // Each row's interpolated line: rows 0 and 1 in lane 0, 2 and 3 in lane 1.
    const __m256i lines = _mm256_unpacklo_epi8(mean_down(before, rows, k), rows);
    // The line above the block in every 64 bits.
    __m256i above;
    if constexpr (first_strip) {
        above = _mm256_broadcastq_epi64(_mm_unpacklo_epi8(luma, luma));
    } else {
        int64_t line;
        std::memcpy(&line, buffer, 8);
        above = _mm256_set1_epi64x(line);
    }
    // The line above each: the one above the block, rows 0, 1 and 2.
    const __m256i above_in_high_half = _mm256_permute2x128_si256(above, lines, 0x20);
    const __m256i even = mean_down(_mm256_alignr_epi8(lines, above_in_high_half, 8), lines, k);
    const ChannelsSteps steps = lane_steps(terms);
    const Pixels top = pixels(_mm256_permute2x128_si256(even, lines, 0x20), steps, k);
    const Pixels bottom = pixels(_mm256_permute2x128_si256(even, lines, 0x31), steps, k);
    const std::size_t p = pitch;
    uint8_t* const dst3 = dst + 3 * p;
    store_lanes(dst, dst + p, top.low_half);
    store_lanes(dst + 2 * p, dst3, top.high_half);
    store_lanes(dst + 4 * p, dst3 + 2 * p, bottom.low_half);
    store_lanes(dst3 + 3 * p, dst3 + 4 * p, bottom.high_half);
    lanes::store_high_half(buffer, _mm256_extracti128_si256(lines, 1));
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

template <bool first_strip>
KAZ_WIDE void draw_doubled(const VersionTables& values, const StripBlocks& blocks, unsigned b, const StripTarget& t,
                           __m256i& left, DoubledState& state, const Constants& k, BlockTerms& terms) {
    const uint8_t kind = blocks.kind[b];
    const BlockShape& shape = blocks.shape[b];
    uint8_t* dst = t.strip + t.x;
    OnePair one;
    if (kind < kind_chroma_regions) [[likely]] {
        draw_doubled_block<first_strip>(two_level_luma(shape, kind, k), pair_steps(values, shape.u, shape.v), left,
                                        &state.line_buffer[t.x], dst, t.pitch, k);
    } else if (one_pair(blocks, b, k, one)) {
        draw_doubled_block<first_strip>(one.luma, pair_steps(values, one.u, one.v), left, &state.line_buffer[t.x],
                                        dst, t.pitch, k);
    } else {
        const __m128i luma = block_luma(blocks, b, k);
        store_left(left, state);
        draw_doubled_other(values, blocks, b, luma, state, t.x, first_strip, dst, t.pitch, terms);
        left = next_left(doubled_rows(luma));
    }
}

// The blocks of a chunk: each takes the next position while the one after
// it still fits in the line; the rest all go to the last one.
template <bool first_strip>
KAZ_WIDE void draw_doubled_blocks(const VersionTables& values, const StripBlocks& blocks, unsigned count,
                                  StripTarget& t, __m256i& left, DoubledState& state, const Constants& k,
                                  BlockTerms& terms) {
    constexpr uint32_t block_bytes = doubled_block_bytes_16bit;
    const uint32_t moves = t.x + block_bytes <= t.line_limit ? (t.line_limit - block_bytes - t.x) / block_bytes : 0;
    const unsigned moving = std::min<uint32_t>(count, moves);
    unsigned b = 0;
    for (; b < moving; ++b, t.x += block_bytes) draw_doubled<first_strip>(values, blocks, b, t, left, state, k, terms);
    for (; b < count; ++b) draw_doubled<first_strip>(values, blocks, b, t, left, state, k, terms);
}

[[gnu::target("avx2")]] void draw_high_colour_doubled(const FixedTables&, const VersionTables& values, uint16_t,
                                                      const StripBlocks& blocks, unsigned count, bool strip_begins,
                                                      StripTarget& target, DoubledState& state) {
    if (count == 0) return;
    const Constants k = constants();
    StripTarget t = target;
    // The first block of a strip has its own column 0 as its left neighbour.
    __m256i left = strip_begins ? _mm256_and_si256(doubled_rows(block_luma(blocks, 0, k)), _mm256_set1_epi32(0xFF))
                                : load_left(state);
    BlockTerms terms;  // for the blocks drawn as the standard stage draws them
    if (t.first_strip) {
        draw_doubled_blocks<true>(values, blocks, count, t, left, state, k, terms);
    } else {
        draw_doubled_blocks<false>(values, blocks, count, t, left, state, k, terms);
    }
    store_left(left, state);
    target = t;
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
