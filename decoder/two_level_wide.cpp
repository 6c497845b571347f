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
        // Where many blocks are of another kind (as at the finest steps), a
        // pair holds one so often that drawing every block by itself costs
        // less.
        if (4 * wide_lanes::count_kinds_from(blocks, count, kind_chroma_regions) > count) {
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
    const uint32_t moves =
        start + block_bytes <= target.line_limit ? (target.line_limit - block_bytes - start) / block_bytes : 0;
    const unsigned moving = std::min<uint32_t>(count, moves);
    const unsigned distinct = std::min(count, moving + 1);
    uint8_t* dst = target.strip + start;
    const PairDrawer<V> drawer(f, values, blocks);
    unsigned b = 0;
    for (; b + 1 < distinct; b += 2, dst += 2 * block_bytes) drawer.pair(b, dst, pitch);
    if (b < distinct) draw_single<V>(f, values, blocks, b, dst, pitch);
    if (count > distinct) draw_single<V>(f, values, blocks, count - 1, target.strip + start + moving * block_bytes, pitch);
    target.x = start + moving * block_bytes;
}

// Grey doubled, one block as the standard stage draws it.
[[gnu::noinline]] void draw_single_grey_doubled(const StripBlocks& blocks, unsigned b, DoubledState& doubled,
                                                uint32_t x, bool first_strip, uint8_t* strip, uint32_t pitch) {
    doubled_lanes::draw_grey(two_level_detail::block_luma(blocks, b), doubled, x, first_strip, strip + x, pitch);
}

// The pair path's luma for a block drawn from its planes.
[[gnu::target("avx2")]] [[gnu::noinline]] __m256i with_planes(__m256i luma, const StripBlocks& blocks, unsigned b) {
    const auto plane = [&](unsigned i) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks.general[i].planes.y.data()));
    };
    if (blocks.kind[b] == kind_general) luma = _mm256_inserti128_si256(luma, plane(b), 0);
    if (blocks.kind[b + 1] == kind_general) luma = _mm256_inserti128_si256(luma, plane(b + 1), 1);
    return luma;
}

[[gnu::target("avx2")]] void draw_grey_doubled_as(const FixedTables&, const VersionTables&, uint16_t,
                                                  const StripBlocks& blocks, unsigned count, bool strip_begins,
                                                  StripTarget& target, DoubledState& doubled) {
    constexpr uint32_t block_bytes = doubled_block_bytes_8bit;
    const uint32_t start = target.x;
    const uint32_t pitch = target.pitch;
    const bool first_strip = target.first_strip;
    if (strip_begins && count > 0) doubled_lanes::start_left_column(doubled, two_level_detail::block_luma(blocks, 0));
    // Block i goes to start + min(i, moving) blocks on: the first `distinct`
    // blocks each to a place of their own, two at a time; the rest one by
    // one over the last of them, each reading the line buffer and left
    // column the one before left there.
    const uint32_t moves =
        start + block_bytes <= target.line_limit ? (target.line_limit - block_bytes - start) / block_bytes : 0;
    const unsigned moving = std::min<uint32_t>(count, moves);
    const unsigned distinct = std::min(count, moving + 1);
    const wide_lanes::PlaceConstants place = wide_lanes::place_constants();
    const wide_lanes::GreyDoubledConstants grey = wide_lanes::grey_doubled_constants();
    uint32_t left_bytes;
    std::memcpy(&left_bytes, doubled.left_column.data(), 4);
    // The pixel left of each row, in the low byte of the row's 64-bit lane.
    __m256i left = _mm256_cvtepu8_epi64(_mm_cvtsi32_si128(static_cast<int>(left_bytes)));
    uint32_t x = start;
    unsigned b = 0;
    for (; b + 1 < distinct; b += 2, x += 2 * block_bytes) {
        uint16_t kinds;
        std::memcpy(&kinds, &blocks.kind[b], 2);
        const __m256i pair = wide_lanes::load_pair(blocks.shape[b]);
        __m256i luma = _mm256_shuffle_epi8(pair, wide_lanes::level_index(place, pair, blocks.kind[b], blocks.kind[b + 1]));
        if ((kinds & 0x0808) != 0) luma = with_planes(luma, blocks, b);
        const __m256i rows = wide_lanes::rows_across(grey, luma);
        wide_lanes::draw_grey_doubled_pair(grey, rows, left, first_strip, &doubled.line_buffer[x], target.strip + x,
                                           pitch);
        left = _mm256_srli_epi64(rows, 56);
    }
    if (b > 0) {
        // The last column drawn, for the blocks after it.
        const __m256i packed = _mm256_shuffle_epi8(left, _mm256_setr_epi8(0, 8, -128, -128, -128, -128, -128, -128, -128,
                                                                          -128, -128, -128, -128, -128, -128, -128, 0,
                                                                          8, -128, -128, -128, -128, -128, -128, -128,
                                                                          -128, -128, -128, -128, -128, -128, -128));
        const uint32_t column = static_cast<uint32_t>(_mm256_cvtsi256_si32(packed)) & 0xFFFF;
        const uint32_t lower = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm256_extracti128_si256(packed, 1))) & 0xFFFF;
        const uint32_t all = column | lower << 16;
        std::memcpy(doubled.left_column.data(), &all, 4);
    }
    for (; b < count; ++b) {
        draw_single_grey_doubled(blocks, b, doubled, start + std::min(b, moving) * block_bytes, first_strip,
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
