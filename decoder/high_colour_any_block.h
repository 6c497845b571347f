// One block of any kind drawn in high colour exactly as the standard stage
// draws it: what the wide stages fall back to for a block they do not draw
// in their lanes.
#pragma once

#include <cstdint>

#include "decoder/block_reconstruct.h"
#include "decoder/decoder_tables.h"
#include "decoder/pixel_output.h"
#include "decoder/strip_blocks.h"
#include "decoder/two_level_output.h"

namespace kaz::decoder {

[[gnu::always_inline]] inline void draw_high_colour_any_block(const FixedTables& f, const VersionTables& values,
                                                              const StripBlocks& blocks, unsigned b, uint8_t* dst,
                                                              uint32_t pitch, BlockTerms& terms) {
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

}  // namespace kaz::decoder
