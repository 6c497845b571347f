// Decoding one strip of each of two frames together: both strips' blocks are
// parsed in one loop (strip_pair_parser.h), chunk by chunk, and each chunk
// of each frame is drawn after the paired parse, each into its own target.
//
// Every record restarts its predictors from its own header, so two frames of
// one stream can be decoded side by side; each decoder keeps its own reader,
// predictors, blocks and drawing state, and each strip comes out exactly as
// decode_strip would leave it.
#pragma once

#include "decoder/strip_decoder.h"

namespace kaz::decoder {

// Whether two strips can go through decode_strip_pair: frames of the same
// version tables and colour mode, strips of the same number of blocks,
// neither wanting the planes of every block (block_sink, or a variant of
// needs_all_planes: only tests, tools and the builds without lanes ask for
// them).  Colour mode 2 does not pair: its blocks carry so many symbols
// that one strip alone keeps the processor's issue slots full, and two
// only add work (about 3 % more instructions a block).
bool strips_pair(const StripDecoder& a, const StripContext& context_a, const StripDecoder& b,
                 const StripContext& context_b);

// decode_strip(a, context_a) and decode_strip(b, context_b) in one pass;
// the strips must pair (strips_pair).
void decode_strip_pair(StripDecoder& a, const StripContext& context_a, StripDecoder& b, const StripContext& context_b);

}  // namespace kaz::decoder
