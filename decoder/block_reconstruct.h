// Rebuilding a block's samples from its syntax.
//
// Means and values travel as steps from running predictors that wrap modulo
// 256.  Luma regions of 16, 8 or 4 pixels carry a mean, a spread index and a
// mask and are rebuilt with two levels (block truncation coding): marked
// pixels get mean - below, the others mean + above, saturating at 0 and 255.
// Sixteen-value luma and all chroma are plain step-by-step values.
#pragma once

#include <array>
#include <cstdint>

#include "decoder/block_planes.h"
#include "decoder/block_syntax.h"
#include "decoder/decoder_tables.h"

namespace kaz::decoder {

struct Predictors {
    uint8_t luma = 0;
    uint8_t u = 0;
    uint8_t v = 0;
    // (luma, U, V) with which the next strip starts.
    std::array<uint8_t, 3> strip_start{};
    // The current block's first reconstructed luma value.
    uint8_t first_luma = 0;
};

// Frame start: the header's three start values.
inline void start_frame_predictors(Predictors& p, uint8_t luma, uint8_t u, uint8_t v) {
    p.strip_start = {luma, u, v};
}

// Before the first block of every strip.
inline void start_strip_predictors(Predictors& p) {
    p.luma = p.strip_start[0];
    p.u = p.strip_start[1];
    p.v = p.strip_start[2];
}

// Rebuilds one block and moves the predictors on; the first block of a strip
// also sets strip_start for the next strip (its first luma value and the
// chroma predictors as its chroma left them).
void reconstruct_block(const BlockSyntax& syntax, const VersionTables& values, uint16_t colour_mode,
                       bool first_block_of_strip, Predictors& predictors, BlockPlanes& out);

// The colour terms of every pixel, computed once per pair the block sent
// (the neutral pair's for a grey frame).
struct BlockTerms {
    std::array<ColourTerms, 16> pixel{};
    bool uniform = false;  // one pair for the whole block: every entry is pixel[0]
};
void block_colour_terms(const BlockSyntax& syntax, const BlockPlanes& planes, const VersionTables& values,
                        BlockTerms& out);

}  // namespace kaz::decoder
