// The parse stage of two strips at once, one of each of two frames: block b
// of both is read in the same pass of one loop.  Each strip's symbols form
// one serial chain of lookups; two frames' chains share nothing, so the
// processor runs them side by side, filling the issue slots that one chain
// alone leaves idle.  Each strip keeps its own reader, predictors and
// blocks, and comes out exactly as parse_strip_blocks would leave it.
#pragma once

#include <cstdint>

#include "decoder/decoder_tables.h"
#include "decoder/strip_bit_cache.h"
#include "decoder/strip_blocks.h"

namespace kaz::decoder {

// One of the two strips: its reader, its predictors and where its blocks go.
struct StripParseLane {
    StripBitCache* reader = nullptr;
    Predictors* predictors = nullptr;
    StripBlocks* out = nullptr;
};

// Parses and rebuilds blocks [first, first + count) of both chunks, as
// parse_strip_blocks does for one with all_planes false, but for the
// predictors' first_luma, which stays as it was: the strip's first block
// goes through parse_strip_blocks.  Both strips are of frames of the same
// version (the one of `values`) and colour mode, 0 or 1 (strips_pair in
// strip_pair_decoder.h says why).
void parse_strip_pair_blocks(const StripParseLane& a, const StripParseLane& b, const VersionTables& values,
                             uint16_t colour_mode, unsigned first, unsigned count);

}  // namespace kaz::decoder
