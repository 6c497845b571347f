// Palette colour, grey and palette colour doubled with 256-bit lanes: two
// neighbouring blocks per register (two_level_wide_lanes.h), their lines
// stored side by side.  Blocks of another kind (a pair per chroma region in
// palette colour, sixteen values) and a block left without a neighbour are
// drawn one at a time as the standard stages draw them.
#include "decoder/strip_output_wide.h"

#if defined(KAZ_PIXEL_LANES)
#include <algorithm>
#include <array>
#include <cstring>

#include "decoder/two_level_output.h"
#include "decoder/two_level_wide_lanes.h"
#endif

namespace kaz::decoder {

#if defined(KAZ_PIXEL_LANES)
namespace {

// One block as the standard stages draw it.
template <OutputVariant V, uint8_t layout, bool chroma_regions>
void draw_single_two_level(const FixedTables& f, const VersionTables& values, const BlockShape& shape, uint8_t* dst,
                           uint32_t pitch) {
    if constexpr (V == OutputVariant::grey) {
        draw_grey_two_level<layout>(f, shape, dst, pitch);
    } else if constexpr (chroma_regions) {
        std::array<ColourTerms, 4> quarters;
        for (unsigned q = 0; q < 4; ++q) quarters[q] = colour_terms(values, shape.quarter_u[q], shape.quarter_v[q]);
        if constexpr (V == OutputVariant::palette_colour) draw_palette_two_level<layout>(f, shape, quarters, dst, pitch);
        if constexpr (V == OutputVariant::palette_colour_doubled) {
            draw_palette_doubled_two_level<layout>(f, shape, quarters, dst, pitch);
        }
    } else {
        const ColourTerms terms = colour_terms(values, shape.u, shape.v);
        if constexpr (V == OutputVariant::palette_colour) draw_palette_two_level<layout>(f, shape, terms, dst, pitch);
        if constexpr (V == OutputVariant::palette_colour_doubled) {
            draw_palette_doubled_two_level<layout>(f, shape, terms, dst, pitch);
        }
    }
}

template <OutputVariant V>
[[gnu::noinline]] void draw_single(const FixedTables& f, const VersionTables& values, const StripBlocks& blocks,
                                   unsigned b, uint8_t* dst, uint32_t pitch) {
    const BlockShape& shape = blocks.shape[b];
    switch (blocks.kind[b]) {
    case mode_whole: draw_single_two_level<V, mode_whole, false>(f, values, shape, dst, pitch); break;
    case mode_halves_tb: draw_single_two_level<V, mode_halves_tb, false>(f, values, shape, dst, pitch); break;
    case mode_halves_lr: draw_single_two_level<V, mode_halves_lr, false>(f, values, shape, dst, pitch); break;
    case mode_quadrants: draw_single_two_level<V, mode_quadrants, false>(f, values, shape, dst, pitch); break;
    case kind_chroma_regions + mode_whole:
        draw_single_two_level<V, mode_whole, true>(f, values, shape, dst, pitch);
        break;
    case kind_chroma_regions + mode_halves_tb:
        draw_single_two_level<V, mode_halves_tb, true>(f, values, shape, dst, pitch);
        break;
    case kind_chroma_regions + mode_halves_lr:
        draw_single_two_level<V, mode_halves_lr, true>(f, values, shape, dst, pitch);
        break;
    case kind_chroma_regions + mode_quadrants:
        draw_single_two_level<V, mode_quadrants, true>(f, values, shape, dst, pitch);
        break;
    default: {
        const GeneralBlock& g = blocks.general[b];
        if constexpr (V == OutputVariant::grey) {
            draw_grey_block(f, g.planes, dst, pitch);
        } else {
            BlockSyntax counts;
            counts.pair_count = g.pair_count;
            counts.chroma_mode = g.chroma_mode;
            BlockTerms terms;
            block_colour_terms(counts, g.planes, values, terms);
            if constexpr (V == OutputVariant::palette_colour) draw_palette_block(f, g.planes, terms, dst, pitch);
            if constexpr (V == OutputVariant::palette_colour_doubled) draw_palette_doubled(f, g.planes, terms, dst, pitch);
        }
        break;
    }
    }
}

// Kinds whose blocks the pair path draws: any two-level block in grey (it
// reads no chroma), two-level blocks of one pair in palette colour.
template <OutputVariant V>
inline constexpr uint16_t single_kind_bits = V == OutputVariant::grey ? 0x0808 : 0x0C0C;

template <OutputVariant V>
KAZ_WIDE_LANES auto colour_constants() {
    if constexpr (V == OutputVariant::grey) {
        return wide_lanes::grey_constants();
    } else {
        return wide_lanes::palette_constants();
    }
}

template <OutputVariant V>
KAZ_WIDE_LANES auto lead_constants() {
    if constexpr (V == OutputVariant::palette_colour_doubled) {
        return wide_lanes::lead_constants();
    } else {
        return 0;
    }
}

template <OutputVariant V>
[[gnu::target("avx2")]] void draw_pairs_as(const FixedTables& f, const VersionTables& values, uint16_t,
                                           const StripBlocks& blocks, unsigned count, bool, StripTarget& target,
                                           DoubledState&) {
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
    const wide_lanes::PlaceConstants place = wide_lanes::place_constants();
    const auto colour = colour_constants<V>();
    [[maybe_unused]] const auto leads = lead_constants<V>();
    unsigned b = 0;
    for (; b + 1 < distinct; b += 2, dst += 2 * block_bytes) {
        uint16_t kinds;
        std::memcpy(&kinds, &blocks.kind[b], 2);
        if ((kinds & single_kind_bits<V>) != 0) {
            draw_single<V>(f, values, blocks, b, dst, pitch);
            draw_single<V>(f, values, blocks, b + 1, dst + block_bytes, pitch);
            continue;
        }
        const BlockShape& first = blocks.shape[b];
        const BlockShape& second = blocks.shape[b + 1];
        const __m256i pair = wide_lanes::load_pair(first);
        const __m256i index = wide_lanes::level_index(place, pair, kinds & 3, (kinds >> 8) & 3);
        if constexpr (V == OutputVariant::grey) {
            wide_lanes::store_pair_rows(place, wide_lanes::grey_pixels(colour, pair, index), dst, pitch);
        } else {
            const wide_lanes::PlacedLevels q = wide_lanes::palette_levels(colour, values, first, second, pair, index);
            if constexpr (V == OutputVariant::palette_colour) {
                wide_lanes::store_pair_rows(place, wide_lanes::palette_pixels(colour, q), dst, pitch);
            } else {
                wide_lanes::store_doubled_pair(colour, leads, q, dst, pitch);
            }
        }
    }
    if (b < distinct) draw_single<V>(f, values, blocks, b, dst, pitch);
    if (count > distinct) draw_single<V>(f, values, blocks, count - 1, target.strip + start + moving * block_bytes, pitch);
    target.x = start + moving * block_bytes;
}

}  // namespace

DrawStage wide_two_level_stage(OutputVariant variant) {
    switch (variant) {
    case OutputVariant::palette_colour: return &draw_pairs_as<OutputVariant::palette_colour>;
    case OutputVariant::grey: return &draw_pairs_as<OutputVariant::grey>;
    case OutputVariant::palette_colour_doubled: return &draw_pairs_as<OutputVariant::palette_colour_doubled>;
    default: return nullptr;
    }
}

#else

DrawStage wide_two_level_stage(OutputVariant) { return nullptr; }

#endif

}  // namespace kaz::decoder
