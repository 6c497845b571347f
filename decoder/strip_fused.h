// Drawing inside the parse loop: the stages that parse the blocks of a
// chunk and draw them as they go, a pair two blocks behind the parse, so
// that the drawing's independent vector work fills the issue slots the
// serial symbol chain leaves.  They exist for the streams as the encoder
// sends them by default (versions 2.0 and 3.0, one pair per block or grey)
// in the doubled variants with 256-bit lanes; every other
// case parses a chunk and then draws it (strip_parser.h, strip_output.h).
// Either way gives the same bytes.
#pragma once

#include <cstdint>

#include "decoder/decoder_tables.h"
#include "decoder/strip_bit_cache.h"
#include "decoder/strip_blocks.h"
#include "decoder/strip_output.h"

namespace kaz::decoder {

// Parses blocks [first, count) of a chunk into `out` (blocks before
// `first` are already there; first is 1 where block 0 is the strip's
// first) and draws blocks [0, count) of it from target.x on, each at a
// place of its own: the caller makes sure that all of them fit before the
// line limit.  target.x moves on as the chunk stages move it; `doubled`
// carries the left column and line buffer.
using FusedStage = void (*)(StripBitCache& reader, Predictors& predictors, const VersionTables& values,
                            const FixedTables& fixed, unsigned first, unsigned count, StripBlocks& out,
                            StripTarget& target, DoubledState& doubled);

// The stage for this variant, colour mode and version, or nullptr.
FusedStage fused_stage(OutputVariant variant, uint16_t colour_mode, uint8_t version, PixelLanes lanes);

// The stages of each variant, in files of their own (nullptr where the
// variant has none for that colour mode and version).
FusedStage fused_palette_doubled_stage(uint16_t colour_mode, uint8_t version);
FusedStage fused_grey_doubled_stage(uint16_t colour_mode, uint8_t version);
FusedStage fused_high_colour_doubled_stage(uint16_t colour_mode, uint8_t version);

}  // namespace kaz::decoder
