// High colour drawn with 512-bit lanes: four neighbouring blocks at a time
// (high_colour_widest_lanes.h).  High colour doubled keeps the stage drawn
// inside the parse loop.
#include "decoder/strip_output_wide.h"

#if defined(KAZ_PIXEL_LANES)
#include <algorithm>
#include <cstring>

#include "decoder/high_colour_widest_lanes.h"
#include "decoder/high_colour_any_block.h"
#include "decoder/two_level_output.h"
#endif

namespace kaz::decoder {

#if defined(KAZ_PIXEL_LANES)
namespace {

using namespace high_colour_widest;

// The blocks of a group marked in `redrawn` (bit i: block first + i) drawn
// again over it, as the standard stage draws them.  Out of line: they are
// few, and the group loop keeps its registers.
[[gnu::noinline]] void draw_again(const FixedTables& f, const VersionTables& values, const StripBlocks& blocks,
                                  unsigned first, unsigned redrawn, uint8_t* dst, uint32_t pitch) {
    BlockTerms terms;
    for (unsigned i = 0; i < 4; ++i) {
        if (redrawn >> i & 1) draw_high_colour_any_block(f, values, blocks, first + i, dst + i * block_bytes_16bit, pitch, terms);
    }
}

// Four kind bytes with every kind below kind_chroma_regions.
inline constexpr uint32_t group_not_two_level = 0xFCFCFCFCu;

// Blocks that the groups draw: two-level under one pair (kinds 0 to 3)
// and sixteen luma values under one pair.
KAZ_WIDEST bool in_groups(const StripBlocks& blocks, unsigned b) {
    const uint8_t kind = blocks.kind[b];
    return kind < kind_chroma_regions || (kind == kind_general && blocks.general[b].pair_count <= 1);
}

// Whether more than an eighth of the chunk's blocks are not drawn by the
// groups.  Blocks with a pair per chroma region are counted from the kinds
// alone, and decide most chunks; the blocks of kind_general are looked at
// closer only when those are few.
KAZ_WIDEST bool many_other_kinds(const StripBlocks& blocks, unsigned count) {
    unsigned chroma_regions = 0, general = 0;
    for (unsigned b = 0; b < count; ++b) {
        chroma_regions += blocks.kind[b] >= kind_chroma_regions && blocks.kind[b] < kind_general;
        general += blocks.kind[b] == kind_general;
    }
    if (8 * chroma_regions > count) return true;
    if (8 * (chroma_regions + general) <= count) return false;
    unsigned others = chroma_regions;
    for (unsigned b = 0; b < count; ++b) others += blocks.kind[b] == kind_general && blocks.general[b].pair_count > 1;
    return 8 * others > count;
}

[[gnu::target(KAZ_WIDEST_TARGET)]] void draw_high_colour(
    const FixedTables& f, const VersionTables& values, uint16_t colour_mode, const StripBlocks& blocks,
    unsigned count, bool strip_begins, StripTarget& target, DoubledState& doubled) {
    // Where many blocks have a pair per chroma region or several pairs (as
    // at the finest steps), the 256-bit stage, which takes two blocks at a
    // time, draws the chunk for less.
    if (many_other_kinds(blocks, count)) {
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
    const unsigned grouped = std::min<unsigned>(moving + 1, count) / group_blocks * group_blocks;
    // The groups' terms, 32 blocks at a time where they can.
    ChunkTerms chunk_terms;
    unsigned looked_up = 0;
    for (; looked_up + batch_blocks <= grouped; looked_up += batch_blocks) {
        batch_terms(values, &blocks.shape[looked_up], &chunk_terms.block[looked_up]);
    }
    for (; looked_up < grouped; ++looked_up) {
        const BlockShape& shape = blocks.shape[looked_up];
        chunk_terms.block[looked_up] = block_terms(values, shape.u, shape.v);
    }
    // The group loop on pointers: kinds, shapes, terms and screen.
    const uint8_t* kind = blocks.kind.data();
    const uint8_t* const grouped_end = kind + grouped;
    const BlockShape* shape = blocks.shape.data();
    const uint64_t* group_terms_at = chunk_terms.block.data();
    uint8_t* dst = t.strip + t.x;
    for (; kind != grouped_end; kind += group_blocks, shape += group_blocks, group_terms_at += group_blocks,
                                dst += group_blocks * block_bytes) {
        uint32_t kinds;
        std::memcpy(&kinds, kind, 4);
        __m512i luma = group_luma(shape, kinds, k);
        __m512i group_terms = _mm512_maskz_loadu_epi64(0x0F, group_terms_at);
        unsigned redrawn = 0;  // blocks drawn again, as the standard stage draws them
        const unsigned at = static_cast<unsigned>(kind - blocks.kind.data());
        if ((kinds & group_not_two_level) != 0) [[unlikely]] {
            for (unsigned i = 0; i < group_blocks; ++i) {
                if (kind[i] < kind_chroma_regions) continue;
                if (in_groups(blocks, at + i)) {
                    const BlockPlanes& planes = blocks.general[at + i].planes;
                    put_block(luma, group_terms, i, planes.y.data(), block_terms(values, planes.u[0], planes.v[0]));
                } else {
                    redrawn |= 1u << i;
                }
            }
        }
        draw_group(luma, group_terms, dst, t.pitch, k);
        if (redrawn != 0) [[unlikely]] draw_again(f, values, blocks, at, redrawn, dst, t.pitch);
    }
    unsigned b = grouped;
    t.x += grouped * block_bytes;
    if (b > moving) t.x -= block_bytes;  // the group's last block stays
    for (; b < moving; ++b, t.x += block_bytes) draw_high_colour_any_block(f, values, blocks, b, t.strip + t.x, t.pitch, terms);
    for (; b < count; ++b) draw_high_colour_any_block(f, values, blocks, b, t.strip + t.x, t.pitch, terms);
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
