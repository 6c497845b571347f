// Palette colour, grey and their doubled forms with 256-bit lanes: two
// neighbouring blocks per register (two_level_wide_lanes.h), their lines
// stored side by side.  In the stages that carry nothing between blocks, a
// block of another kind (a pair per chroma region in palette colour,
// sixteen values) is drawn once more over its place as the standard stages
// draw it, and so is a block left without a neighbour.  Grey doubled takes
// any block's luma into the pair and carries its left column and line
// buffer from pair to pair.
#include "decoder/strip_output_wide.h"

#if defined(KAZ_PIXEL_LANES)
#include <algorithm>
#include <array>
#include <cstring>

#include "decoder/two_level_output.h"
#include "decoder/two_level_wide_lanes.h"
#include "decoder/two_level_wide_pairs.h"
#endif

namespace kaz::decoder {

#if defined(KAZ_PIXEL_LANES)
namespace {

using two_level_wide::draw_single;
using two_level_wide::PairDrawer;

template <OutputVariant V>
[[gnu::target("avx2")]] void draw_pairs_as(const FixedTables& f, const VersionTables& values, uint16_t colour_mode,
                                           const StripBlocks& blocks, unsigned count, bool strip_begins,
                                           StripTarget& target,
                                           DoubledState& doubled) {
    if constexpr (V != OutputVariant::grey) {
        if (wide_lanes::mostly_other_kinds(blocks, count)) {
            draw_stage(V, PixelLanes::standard)(f, values, colour_mode, blocks, count, strip_begins, target, doubled);
            return;
        }
    }
    constexpr uint32_t block_bytes = drawn_block_bytes(V);
    const uint32_t start = target.x;
    const uint32_t pitch = target.pitch;
    // Block i goes to start + min(i, moving) blocks on: the first `distinct`
    // blocks each to a place of their own, the rest over the last of them,
    // where only the chunk's last block stays.
    const unsigned moving = moving_blocks(target, count, block_bytes);
    const unsigned distinct = std::min(count, moving + 1);
    uint8_t* dst = target.strip + start;
    const PairDrawer<V> drawer(f, values, blocks);
    unsigned b = 0;
    for (; b + 1 < distinct; b += 2, dst += 2 * block_bytes) drawer.pair(b, dst, pitch);
    if (b < distinct) draw_single<V>(f, values, blocks, b, dst, pitch);
    if (count > distinct) draw_single<V>(f, values, blocks, count - 1, target.strip + start + moving * block_bytes, pitch);
    target.x = start + moving * block_bytes;
}

using two_level_wide::draw_single_grey_doubled;
using two_level_wide::GreyDoubledDrawer;

[[gnu::target("avx2")]] void draw_grey_doubled_as(const FixedTables& f, const VersionTables& values, uint16_t,
                                                  const StripBlocks& blocks, unsigned count, bool strip_begins,
                                                  StripTarget& target, DoubledState& doubled) {
    constexpr uint32_t block_bytes = doubled_block_bytes_8bit;
    const uint32_t start = target.x;
    const uint32_t pitch = target.pitch;
    // Block i goes to start + min(i, moving) blocks on: the first `distinct`
    // blocks each to a place of their own, two at a time; the rest one by
    // one over the last of them, each reading the line buffer and left
    // column the one before left there.
    const unsigned moving = moving_blocks(target, count, block_bytes);
    const unsigned distinct = std::min(count, moving + 1);
    const GreyDoubledDrawer drawer(f, values, blocks, ChunkPlace{target, doubled, strip_begins && count > 0});
    unsigned b = 0;
    for (; b + 1 < distinct; b += 2) drawer.pair(b, target.strip + start + b * block_bytes, pitch);
    if (b > 0) drawer.end();
    for (; b < count; ++b) {
        draw_single_grey_doubled(blocks, b, doubled, start + std::min(b, moving) * block_bytes, target.first_strip,
                                 target.strip, pitch);
    }
    target.x = start + moving * block_bytes;
}

}  // namespace

DrawStage wide_two_level_stage(OutputVariant variant) {
    switch (variant) {
    case OutputVariant::palette_colour: return &draw_pairs_as<OutputVariant::palette_colour>;
    case OutputVariant::grey: return &draw_pairs_as<OutputVariant::grey>;
    case OutputVariant::palette_colour_doubled: return &draw_pairs_as<OutputVariant::palette_colour_doubled>;
    case OutputVariant::grey_doubled: return &draw_grey_doubled_as;
    default: return nullptr;
    }
}

#else

DrawStage wide_two_level_stage(OutputVariant) { return nullptr; }

#endif

}  // namespace kaz::decoder
