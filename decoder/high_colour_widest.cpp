// High colour drawn with 512-bit lanes: four neighbouring blocks at a time
// (high_colour_widest_lanes.h).  High colour doubled keeps the stage drawn
// inside the parse loop.
#include "decoder/strip_output_wide.h"

#if defined(KAZ_PIXEL_LANES)
#include <algorithm>
#include <cstring>

#include "decoder/high_colour_widest_lanes.h"
#include "decoder/two_level_output.h"
#endif

namespace kaz::decoder {

#if defined(KAZ_PIXEL_LANES)
namespace {

using namespace high_colour_widest;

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

// Four kind bytes with every kind below kind_chroma_regions.
inline constexpr uint32_t group_not_two_level = 0xFCFCFCFCu;

// The blocks of a chunk that are not two-level under one pair.
KAZ_WIDEST unsigned other_kinds(const StripBlocks& blocks, unsigned count) {
    unsigned others = 0;
    for (unsigned b = 0; b < count; ++b) others += blocks.kind[b] >= kind_chroma_regions;
    return others;
}

[[gnu::target("avx2,avx512f,avx512bw,avx512vl,avx512vbmi")]] void draw_high_colour(
    const FixedTables& f, const VersionTables& values, uint16_t colour_mode, const StripBlocks& blocks,
    unsigned count, bool strip_begins, StripTarget& target, DoubledState& doubled) {
    // Where many blocks are of another kind (as at the finest steps), few
    // groups of four are whole, and the 256-bit stage, which pairs blocks of
    // sixteen luma values too, draws the chunk for less.
    if (8 * other_kinds(blocks, count) > count) {
        wide_high_colour_stage(OutputVariant::high_colour)(f, values, colour_mode, blocks, count, strip_begins, target,
                                                           doubled);
        return;
    }
    constexpr uint32_t block_bytes = block_bytes_16bit;
    const GroupConstants k = group_constants();
    BlockTerms terms;  // for the blocks drawn as the standard stage draws them
    StripTarget t = target;
    // As the standard stage: each block takes the next position while the
    // one after it still fits in the line; the rest all go to the last one.
    const unsigned moving = moving_blocks(t, count, block_bytes);
    // Groups while their last block still takes a position of its own: up
    // to block `moving`, the first that stays.
    const unsigned distinct = std::min<unsigned>(moving + 1, count);
    const unsigned grouped = distinct / group_blocks * group_blocks;
    PairTerms pair_terms;
    make_pair_terms(values, pair_terms);
    BlockTermsRow row;
    for (unsigned i = 0; i < grouped; ++i) row.block[i] = block_terms(pair_terms, blocks.shape[i]);
    unsigned b = 0;
    for (; b < grouped; b += group_blocks, t.x += group_blocks * block_bytes) {
        uint32_t kinds;
        std::memcpy(&kinds, &blocks.kind[b], 4);
        uint8_t* dst = t.strip + t.x;
        draw_group(&blocks.shape[b], &blocks.kind[b], &row.block[b], dst, t.pitch, k);
        if ((kinds & group_not_two_level) != 0) [[unlikely]] {
            // Drawn again over what the group drew for them.
            for (unsigned i = 0; i < group_blocks; ++i) {
                if (blocks.kind[b + i] >= kind_chroma_regions) {
                    draw_one_block(f, values, blocks, b + i, dst + i * block_bytes, t.pitch, terms);
                }
            }
        }
    }
    if (b > moving) t.x -= block_bytes;  // the group's last block stays
    for (; b < moving; ++b, t.x += block_bytes) draw_one_block(f, values, blocks, b, t.strip + t.x, t.pitch, terms);
    for (; b < count; ++b) draw_one_block(f, values, blocks, b, t.strip + t.x, t.pitch, terms);
    target = t;
}

}  // namespace

DrawStage widest_high_colour_stage(OutputVariant variant) {
    if (variant == OutputVariant::high_colour) return &draw_high_colour;
    return nullptr;
}

#else

DrawStage widest_high_colour_stage(OutputVariant) { return nullptr; }

#endif

}  // namespace kaz::decoder
