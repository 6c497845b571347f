// The parse stage of a strip: blocks read with the one block grammar
// (block_syntax.h) and rebuilt into StripBlocks, one loop per colour mode
// and escape setting, with the reader and the predictors in registers.
#pragma once

#include <cstdint>

#include "decoder/decoder_tables.h"
#include "decoder/strip_bit_cache.h"
#include "decoder/strip_blocks.h"

namespace kaz::decoder {

// Parses and rebuilds blocks [first, first + count) of the chunk into `out`
// at the same indices; with `all_planes` the planes of every block too
// (general blocks always have theirs).  The predictors' strip_start is left
// to the caller, which sets it after the strip's first block.
void parse_strip_blocks(StripBitCache& reader, Predictors& predictors, const VersionTables& values,
                        uint16_t colour_mode, bool all_planes, unsigned first, unsigned count, StripBlocks& out);

}  // namespace kaz::decoder
