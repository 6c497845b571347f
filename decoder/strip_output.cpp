/*
 * Draws the parsed blocks of a chunk into a strip, with one compiled function per output variant.
 * draw_stage picks that function once; draw_as then walks the chunk and draw_block chooses, block
 * by block, between the short path for two-level luma and the general path through planes. The
 * target's x and the doubled state pass from one chunk to the next, so chunks must be drawn in
 * order, and strip_begins may be set only for the chunk that opens the strip.
 */
#include "decoder/strip_output.h"

#include <algorithm>
#include <array>
#include <utility>

#include "decoder/block_reconstruct.h"
#include "decoder/strip_output_wide.h"
#include "decoder/two_level_output.h"

namespace kaz::decoder {

namespace {

// The syntax counts that colour a two-level block drawn from its planes.
void two_level_counts(uint8_t kind, const BlockShape& shape, uint16_t colour_mode, BlockSyntax& counts) {
    // This comparison relies on the order of the kinds: those from kind_chroma_regions up take
    // their chroma layout from the shape. The mask keeps the table index within 0 to 3.
    if (kind >= kind_chroma_regions) {
        counts.chroma_mode = shape.chroma_layout;
        counts.pair_count = mode_value_count[shape.chroma_layout & 3];
    } else {
        // One chroma region covers the block here. A grey stream has no pair at all, so its count
        // is 0 and not 1.
        counts.chroma_mode = mode_whole;
        counts.pair_count = colour_mode == colour_grey ? 0 : 1;
    }
}

// Draws a block of two-level luma regions laid out as luma mode `layout`,
// in an output variant that colours the levels once: with the terms of its
// one pair, or with the terms of each quarter.
template <OutputVariant V, uint8_t layout, bool chroma_regions>
[[gnu::always_inline]] inline void draw_two_level(const FixedTables& f, const VersionTables& values,
                                                  const BlockShape& shape, uint8_t* dst, uint32_t pitch) {
    // Grey output reads no chroma, so the version's colour tables stay untouched and
    // chroma_regions makes no difference.
    if constexpr (V == OutputVariant::grey) {
        draw_grey_two_level<layout>(f, shape, dst, pitch);
    } else {
        // The lambda is generic because one pair and four quarters give terms of different types.
        // For the doubled variants that interpolate its body would be empty: draw_block takes them
        // elsewhere.
        const auto draw = [&](const auto& t) __attribute__((always_inline)) {
            if constexpr (V == OutputVariant::palette_colour) draw_palette_two_level<layout>(f, shape, t, dst, pitch);
            if constexpr (V == OutputVariant::high_colour) {
                draw_high_colour_two_level<layout>(f, shape, t, dst, pitch);
            }
            if constexpr (V == OutputVariant::palette_colour_doubled) {
                draw_palette_doubled_two_level<layout>(f, shape, t, dst, pitch);
            }
        };
        // With chroma regions each quarter has its own terms; otherwise the shape's single u and v
        // colour the whole block.
        if constexpr (chroma_regions) {
            draw(quarter_colour_terms(values, shape));
        } else {
            draw(colour_terms(values, shape.u, shape.v));
        }
    }
}

// Draws any block from its planes, pixel by pixel.
template <OutputVariant V>
[[gnu::always_inline]] inline void draw_planes(const FixedTables& f, const VersionTables& values,
                                               const BlockSyntax& counts, const BlockPlanes& planes,
                                               BlockTerms& terms, DoubledState& doubled, const StripTarget& t) {
    uint8_t* dst = t.strip + t.x;
    // The grey variants leave terms unset, and none of their calls below takes it. For the others
    // the terms must be computed first, from counts that already describe this block.
    if constexpr (V != OutputVariant::grey && V != OutputVariant::grey_doubled) {
        block_colour_terms(counts, planes, values, terms);
    }
    switch (V) {
    case OutputVariant::palette_colour: draw_palette_block(f, planes, terms, dst, t.pitch); break;
    case OutputVariant::grey: draw_grey_block(f, planes, dst, t.pitch); break;
    case OutputVariant::high_colour: draw_high_colour_block(f, planes, terms, dst, t.pitch); break;
    case OutputVariant::palette_colour_doubled: draw_palette_doubled(f, planes, terms, dst, t.pitch); break;
    // Interpolating variants also take the doubled state, the offset in the line and the
    // first-strip flag, since their pixels depend on neighbours outside this block. Palette
    // doubled works from the block alone.
    case OutputVariant::grey_doubled: draw_grey_doubled(f, planes, doubled, t.x, t.first_strip, dst, t.pitch); break;
    case OutputVariant::high_colour_doubled:
        draw_high_colour_doubled(f, planes, terms, doubled, t.x, t.first_strip, dst, t.pitch);
        break;
    }
}

#if defined(KAZ_PIXEL_LANES)
// The doubled variants that interpolate draw every block from its luma in
// SSE2 lanes, rebuilt from the block's levels when it has them: they need
// no planes from the parse stage.
template <OutputVariant V>
inline constexpr bool from_luma_lanes = V == OutputVariant::grey_doubled || V == OutputVariant::high_colour_doubled;

// Both luma layout and chroma form are template arguments, so the choice between them costs
// nothing at run time. Only the chroma_regions case writes to terms; the single-pair case passes
// its terms directly.
template <OutputVariant V, uint8_t layout, bool chroma_regions>
[[gnu::always_inline]] inline void draw_doubled_two_level(const VersionTables& values, const BlockShape& shape,
                                                          BlockTerms& terms, DoubledState& doubled,
                                                          const StripTarget& t) {
    const __m128i luma = two_level_detail::two_level_luma<layout>(shape);
    uint8_t* dst = t.strip + t.x;
    if constexpr (V == OutputVariant::grey_doubled) {
        doubled_lanes::draw_grey(luma, doubled, t.x, t.first_strip, dst, t.pitch);
    } else if constexpr (chroma_regions) {
        quarter_terms(values, shape, terms);
        doubled_lanes::draw_high_colour(luma, terms, doubled, t.x, t.first_strip, dst, t.pitch);
    } else {
        doubled_lanes::draw_high_colour(luma, colour_terms(values, shape.u, shape.v), doubled, t.x, t.first_strip, dst,
                                        t.pitch);
    }
}

template <OutputVariant V>
[[gnu::always_inline]] inline void draw_doubled_block(const VersionTables& values, const StripBlocks& blocks,
                                                      unsigned b, const StripTarget& t, BlockSyntax& counts,
                                                      BlockTerms& terms, DoubledState& doubled) {
    const BlockShape& shape = blocks.shape[b];
    // Turns the run-time kind into template arguments: the first lambda serves the two-level
    // layouts, the second the blocks that exist only as planes.
    visit_block_kind(
        blocks.kind[b],
        [&]<uint8_t layout, bool chroma_regions>() __attribute__((always_inline)) {
            draw_doubled_two_level<V, layout, chroma_regions>(values, shape, terms, doubled, t);
        },
        [&]() __attribute__((always_inline)) {
            const GeneralBlock& g = blocks.general[b];
            // Loads the 16 luma bytes of the block at once; the unaligned load asks nothing of
            // where the planes lie.
            const __m128i luma = _mm_loadu_si128(reinterpret_cast<const __m128i*>(g.planes.y.data()));
            uint8_t* dst = t.strip + t.x;
            if constexpr (V == OutputVariant::grey_doubled) {
                doubled_lanes::draw_grey(luma, doubled, t.x, t.first_strip, dst, t.pitch);
            } else {
                // block_colour_terms reads these two counts, so they must be this block's before
                // the call; counts still holds those of an earlier block.
                counts.pair_count = g.pair_count;
                counts.chroma_mode = g.chroma_mode;
                block_colour_terms(counts, g.planes, values, terms);
                // When one colour covers the block, the terms of pixel 0 stand for every pixel and
                // the simpler overload can draw it.
                if (terms.uniform) {
                    doubled_lanes::draw_high_colour(luma, terms.pixel[0], doubled, t.x, t.first_strip, dst, t.pitch);
                } else {
                    doubled_lanes::draw_high_colour(luma, terms, doubled, t.x, t.first_strip, dst, t.pitch);
                }
            }
        });
}
#endif

// One block of the chunk at byte offset x of the strip's lines.
template <OutputVariant V>
[[gnu::always_inline]] inline void draw_block(const FixedTables& f, const VersionTables& values, uint16_t colour_mode,
                                              const StripBlocks& blocks, unsigned b, const StripTarget& t,
                                              BlockSyntax& counts, BlockTerms& terms, DoubledState& doubled) {
    const uint8_t kind = blocks.kind[b];
    const BlockShape& shape = blocks.shape[b];
#if defined(KAZ_PIXEL_LANES)
    // Everything after this return is still compiled for these variants but never reached, so it
    // has to stay valid code for them.
    if constexpr (from_luma_lanes<V>) {
        draw_doubled_block<V>(values, blocks, b, t, counts, terms, doubled);
        return;
    }
#endif
    if constexpr (needs_all_planes(V)) {
        const GeneralBlock& g = blocks.general[b];
        if (kind == kind_general) {
            counts.pair_count = g.pair_count;
            counts.chroma_mode = g.chroma_mode;
        } else {
            // The planes of a two-level block are there too in this mode, but its colour counts
            // have to be derived from the kind and shape.
            two_level_counts(kind, shape, colour_mode, counts);
        }
        draw_planes<V>(f, values, counts, g.planes, terms, doubled, t);
    } else {
        uint8_t* dst = t.strip + t.x;
        // Two-level blocks are drawn straight from their shape; blocks.general[b] is read only for
        // the general kind.
        visit_block_kind(
            kind,
            [&]<uint8_t layout, bool chroma_regions>() __attribute__((always_inline)) {
                draw_two_level<V, layout, chroma_regions>(f, values, shape, dst, t.pitch);
            },
            [&]() __attribute__((always_inline)) {
                const GeneralBlock& g = blocks.general[b];
                counts.pair_count = g.pair_count;
                counts.chroma_mode = g.chroma_mode;
                draw_planes<V>(f, values, counts, g.planes, terms, doubled, t);
            });
    }
}

template <OutputVariant V>
void draw_as(const FixedTables& f, const VersionTables& values, uint16_t colour_mode, const StripBlocks& blocks,
             unsigned count, bool strip_begins, StripTarget& target, DoubledState& doubled) {
    constexpr uint32_t block_bytes = drawn_block_bytes(V);
    StripTarget t = target;
    // Set afresh for every block that reads them.
    BlockSyntax counts;
    // The terms live outside the loop and are shared by its blocks, so a path that reads them must
    // fill them for its own block first.
    BlockTerms terms;
#if defined(KAZ_PIXEL_LANES)
    if constexpr (from_luma_lanes<V>) {
        // The strip's first block has no block to its left, so the left column is seeded from that
        // block's own luma before anything is drawn. An empty chunk has no block 0 to read.
        if (strip_begins && count > 0) doubled_lanes::start_left_column(doubled, two_level_detail::block_luma(blocks, 0));
    }
#endif
    if constexpr (needs_all_planes(V)) {
        if (strip_begins && count > 0) start_left_column(doubled, blocks.general[0].planes);
    }
    // Each block takes the next position while the one after it still fits
    // in the line; the rest all go to the last position that fits.
    const unsigned moving = moving_blocks(t, count, block_bytes);
    // With 8-byte blocks, x at 0, a limit of 32 and 6 blocks, moving is (32 - 8 - 0) / 8 = 3.
    // Blocks 0 to 2 go to 0, 8 and 16; blocks 3 to 5 all go to 24, each over the last. The next
    // chunk then starts at 24 with moving 0.
    unsigned b = 0;
    for (; b < moving; ++b, t.x += block_bytes) draw_block<V>(f, values, colour_mode, blocks, b, t, counts, terms, doubled);
    for (; b < count; ++b) draw_block<V>(f, values, colour_mode, blocks, b, t, counts, terms, doubled);
    // Only x has changed in the copy; writing it back lets the next chunk go on from there.
    target = t;
}

// Entry v is the stage of the variant whose enumerator has the value v, so lookup by value needs
// enumerators that run from 0 without gaps. A variant beyond the table's size gets nullptr from
// draw_stage.
template <size_t... v>
constexpr std::array<DrawStage, sizeof...(v)> make_draw_stages(std::index_sequence<v...>) {
    return {&draw_as<static_cast<OutputVariant>(v)>...};
}

// One stage per output variant, in the order of OutputVariant.
constexpr std::array<DrawStage, 6> draw_stages = make_draw_stages(std::make_index_sequence<6>{});

}  // namespace

DrawStage draw_stage(OutputVariant variant, PixelLanes lanes) {
    const unsigned v = static_cast<unsigned>(variant);
    if (v >= draw_stages.size()) return nullptr;
    // Tries the widest lanes first. Each lookup returns nullptr for a variant it doesn't serve,
    // and the search then moves on to the next family or narrower lanes.
    if (lanes == PixelLanes::widest) {
        if (DrawStage widest = widest_two_level_stage(variant)) return widest;
        if (DrawStage widest = widest_high_colour_stage(variant)) return widest;
    }
    if (has_wide(lanes)) {
        if (DrawStage wide = wide_two_level_stage(variant)) return wide;
        if (DrawStage wide = wide_high_colour_stage(variant)) return wide;
    }
    return draw_stages[v];
}

// Copies the planes without looking at the block's kind, so they must have been filled for
// two-level blocks as well. The caller provides room for count entries.
void store_strip_planes(const StripBlocks& blocks, unsigned count, BlockPlanes* out) {
    for (unsigned b = 0; b < count; ++b) out[b] = blocks.general[b].planes;
}

}  // namespace kaz::decoder
