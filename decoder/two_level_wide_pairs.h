// Palette colour and grey with 256-bit lanes, two neighbouring blocks at a
// time (two_level_wide_lanes.h): the one drawing of a pair that both the
// chunk stage (two_level_wide.cpp) and the stage drawn inside the parse
// loop (strip_fused_loop.h) run.  A block of another kind (a pair per
// chroma region in palette colour, sixteen values) is drawn once more over
// its place as the standard stages draw it.
#pragma once

#include "decoder/strip_output.h"

#if defined(KAZ_PIXEL_LANES)
#include <array>
#include <cstring>

#include "decoder/two_level_output.h"
#include "decoder/two_level_wide_lanes.h"

namespace kaz::decoder::two_level_wide {

// One block as the standard stages draw it.
template <OutputVariant V, uint8_t layout, bool chroma_regions>
[[gnu::always_inline]] inline void draw_single_two_level(const FixedTables& f, const VersionTables& values,
                                                         const BlockShape& shape, uint8_t* dst, uint32_t pitch) {
    if constexpr (V == OutputVariant::grey) {
        draw_grey_two_level<layout>(f, shape, dst, pitch);
    } else if constexpr (chroma_regions) {
        const std::array<ColourTerms, 4> quarters = quarter_colour_terms(values, shape);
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
    visit_block_kind(
        blocks.kind[b],
        [&]<uint8_t layout, bool chroma_regions>() __attribute__((always_inline)) {
            draw_single_two_level<V, layout, chroma_regions>(f, values, shape, dst, pitch);
        },
        [&]() __attribute__((always_inline)) {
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
                if constexpr (V == OutputVariant::palette_colour_doubled) {
                    draw_palette_doubled(f, g.planes, terms, dst, pitch);
                }
            }
        });
}

// Kinds whose blocks the pair path draws: any two-level block in grey (it
// reads no chroma), two-level blocks of one pair in palette colour.
template <OutputVariant V>
inline constexpr uint16_t single_kind_bits = V == OutputVariant::grey ? 0x0808 : 0x0C0C;

template <OutputVariant V>
KAZ_WIDE auto colour_constants() {
    if constexpr (V == OutputVariant::grey) {
        return wide_lanes::grey_constants();
    } else {
        return wide_lanes::palette_constants();
    }
}

template <OutputVariant V>
KAZ_WIDE auto lead_constants() {
    if constexpr (V == OutputVariant::palette_colour_doubled) {
        return wide_lanes::lead_constants();
    } else {
        return 0;
    }
}

// Palette colour, grey or palette colour doubled, a pair of blocks at a
// time; its constants are made once, when it is.
template <OutputVariant V>
struct PairDrawer {
    static constexpr uint32_t block_bytes = drawn_block_bytes(V);

    const FixedTables& f;
    const VersionTables& values;
    const StripBlocks& blocks;
    const wide_lanes::PlaceConstants place;
    const decltype(colour_constants<V>()) colour;
    [[no_unique_address]] const decltype(lead_constants<V>()) leads;

    KAZ_WIDE PairDrawer(const FixedTables& fixed, const VersionTables& v, const StripBlocks& b)
        : f(fixed), values(v), blocks(b), place(wide_lanes::place_constants()), colour(colour_constants<V>()),
          leads(lead_constants<V>()) {}
    KAZ_WIDE PairDrawer(const FixedTables& fixed, const VersionTables& v, const StripBlocks& b, const ChunkPlace&)
        : PairDrawer(fixed, v, b) {}

    // Blocks b and b + 1, at dst and one block on.
    KAZ_WIDE void pair(unsigned b, uint8_t* dst, uint32_t pitch) const {
        uint16_t kinds;
        std::memcpy(&kinds, &blocks.kind[b], 2);
        const __m256i levels = wide_lanes::load_pair(blocks.shape[b]);
        const __m256i index = wide_lanes::level_index(place, levels, blocks.kind[b], blocks.kind[b + 1]);
        if constexpr (V == OutputVariant::grey) {
            wide_lanes::store_pair_rows(place, wide_lanes::grey_pixels(colour, levels, index), dst, pitch);
        } else {
            const wide_lanes::PlacedLevels q =
                wide_lanes::palette_levels(colour, values, blocks.shape[b], blocks.shape[b + 1], levels, index);
            if constexpr (V == OutputVariant::palette_colour) {
                wide_lanes::store_pair_rows(place, wide_lanes::palette_pixels(colour, q), dst, pitch);
            } else {
                wide_lanes::store_doubled_pair(colour, leads, q, dst, pitch);
            }
        }
        // A block of another kind is drawn once more over its own place.
        if ((kinds & single_kind_bits<V>) != 0) [[unlikely]] {
            if ((kinds & single_kind_bits<V> & 0xFF) != 0) draw_single<V>(f, values, blocks, b, dst, pitch);
            if ((kinds & single_kind_bits<V> & 0xFF00) != 0) {
                draw_single<V>(f, values, blocks, b + 1, dst + block_bytes, pitch);
            }
        }
    }

    // Block b alone, at dst.
    void single(unsigned b, uint8_t* dst, uint32_t pitch) const { draw_single<V>(f, values, blocks, b, dst, pitch); }

    // Nothing is carried from block to block.
    void end() const {}
};

// Grey doubled, one block as the standard stage draws it.
[[gnu::noinline]] inline void draw_single_grey_doubled(const StripBlocks& blocks, unsigned b, DoubledState& doubled,
                                                       uint32_t x, bool first_strip, uint8_t* strip, uint32_t pitch) {
    doubled_lanes::draw_grey(two_level_detail::block_luma(blocks, b), doubled, x, first_strip, strip + x, pitch);
}

// The pair path's luma for a block drawn from its planes.
[[gnu::target("avx2")]] [[gnu::noinline]] inline __m256i with_planes(__m256i luma, const StripBlocks& blocks,
                                                                     unsigned b) {
    const auto plane = [&](unsigned i) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks.general[i].planes.y.data()));
    };
    if (blocks.kind[b] == kind_general) luma = _mm256_inserti128_si256(luma, plane(b), 0);
    if (blocks.kind[b + 1] == kind_general) luma = _mm256_inserti128_si256(luma, plane(b + 1), 1);
    return luma;
}

// Grey doubled, a pair of blocks at a time: any block's luma goes into the
// pair; the left column is carried from pair to pair in a register and the
// line buffer in DoubledState.  Blocks are placed from the chunk's first
// place on, block b at b blocks on.
struct GreyDoubledDrawer {
    static constexpr uint32_t block_bytes = doubled_block_bytes_8bit;

    const StripBlocks& blocks;
    DoubledState& doubled;
    uint8_t* const strip;
    const uint32_t start;
    const bool first_strip;
    const wide_lanes::PlaceConstants place;
    const wide_lanes::GreyDoubledConstants grey;
    // The pixel left of each row, in the low byte of the row's 64-bit lane.
    mutable __m256i left;

    KAZ_WIDE GreyDoubledDrawer(const FixedTables&, const VersionTables&, const StripBlocks& b, const ChunkPlace& at)
        : blocks(b), doubled(at.doubled), strip(at.target.strip), start(at.target.x),
          first_strip(at.target.first_strip), place(wide_lanes::place_constants()),
          grey(wide_lanes::grey_doubled_constants()) {
        if (at.strip_begins) doubled_lanes::start_left_column(doubled, two_level_detail::block_luma(blocks, 0));
        load_left();
    }

    KAZ_WIDE void load_left() const {
        uint32_t left_bytes;
        std::memcpy(&left_bytes, doubled.left_column.data(), 4);
        left = _mm256_cvtepu8_epi64(_mm_cvtsi32_si128(static_cast<int>(left_bytes)));
    }

    KAZ_WIDE void pair(unsigned b, uint8_t* dst, uint32_t pitch) const {
        uint16_t kinds;
        std::memcpy(&kinds, &blocks.kind[b], 2);
        const __m256i levels = wide_lanes::load_pair(blocks.shape[b]);
        __m256i luma =
            _mm256_shuffle_epi8(levels, wide_lanes::level_index(place, levels, blocks.kind[b], blocks.kind[b + 1]));
        if ((kinds & 0x0808) != 0) luma = with_planes(luma, blocks, b);
        const __m256i rows = wide_lanes::rows_across(grey, luma);
        wide_lanes::draw_grey_doubled_pair(grey, rows, left, first_strip, &doubled.line_buffer[start + b * block_bytes],
                                           dst, pitch);
        left = _mm256_srli_epi64(rows, 56);
    }

    // Block b alone at its own place, after the pairs before it.
    KAZ_WIDE void single(unsigned b, uint8_t*, uint32_t pitch) const {
        end();
        draw_single_grey_doubled(blocks, b, doubled, start + b * block_bytes, first_strip, strip, pitch);
        load_left();
    }

    // The last column drawn, for the blocks after it.
    KAZ_WIDE void end() const {
        const __m256i packed = _mm256_shuffle_epi8(left, _mm256_setr_epi8(0, 8, -128, -128, -128, -128, -128, -128, -128,
                                                                          -128, -128, -128, -128, -128, -128, -128, 0,
                                                                          8, -128, -128, -128, -128, -128, -128, -128,
                                                                          -128, -128, -128, -128, -128, -128, -128));
        const uint32_t column = static_cast<uint32_t>(_mm256_cvtsi256_si32(packed)) & 0xFFFF;
        const uint32_t lower = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm256_extracti128_si256(packed, 1))) & 0xFFFF;
        const uint32_t all = column | lower << 16;
        std::memcpy(doubled.left_column.data(), &all, 4);
    }
};

}  // namespace kaz::decoder::two_level_wide

#endif
