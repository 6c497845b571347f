// Decoding one strip of a frame straight into the drawing page.
//
// A strip is one row of 4 x 4 blocks.  decode_strip parses its blocks with
// the block grammar (block_syntax.h) and rebuilds their samples
// (block_reconstruct.h) into a buffer of block shapes (strip_parser.h), then
// draws them in the frame's output variant (strip_output.h).  The tables it
// runs on are built once at start-up (FixedTables) and once per stream
// version (VersionTables); the per-frame state lives in StripDecoder.
//
// The player's frame cycle, per drawn frame:
//   begin_frame(decoder, ring, header);            // reader at byte 12, predictors
//   decoder.variant = choose_variant(mode, b, x);  // by place_frame
//   for each strip: decode_strip(decoder, context); refill_ring(decoder.reader.position);
#pragma once

#include <array>
#include <cstdint>

#include "decoder/bit_reader.h"
#include "decoder/block_planes.h"
#include "decoder/block_reconstruct.h"
#include "decoder/decoder_tables.h"
#include "decoder/pixel_output.h"
#include "decoder/strip_blocks.h"
#include "decoder/wide_lanes.h"
#include "display/screen.h"
#include "stream/code_tables.h"
#include "stream/record.h"

namespace kaz::decoder {

// The six ways of drawing a frame, chosen per frame.
enum class OutputVariant : uint8_t {
    palette_colour,          // 8-bit 3-3-2 palette index, dithered
    grey,                    // 8-bit index into the 64-grey palette
    high_colour,             // 16-bit 5-6-5, dithered
    palette_colour_doubled,  // each pixel as 2 x 2, its four dither variants
    grey_doubled,            // 2 x 2, interpolated between neighbours
    high_colour_doubled,     // 2 x 2, luma interpolated between neighbours
};

constexpr bool is_doubled(OutputVariant v) {
    return v == OutputVariant::palette_colour_doubled || v == OutputVariant::grey_doubled ||
           v == OutputVariant::high_colour_doubled;
}
constexpr unsigned bytes_per_pixel(OutputVariant v) {
    return (v == OutputVariant::high_colour || v == OutputVariant::high_colour_doubled) ? 2 : 1;
}
// Screen pixels per frame pixel in each direction.
constexpr unsigned pixel_scale(OutputVariant v) { return is_doubled(v) ? 2 : 1; }

// 65,536-colour modes (111h and above) always draw high colour; otherwise
// black_and_white selects grey.  xpand picks the doubled form of either.
OutputVariant choose_variant(uint16_t mode_number, bool black_and_white, bool xpand);

// What the display gives the decoder for one strip, as begin_strip returns it.
using StripContext = display::StripTarget;

// Whether decoders draw inside the parse loop where a stage for it exists
// (strip_fused.h): yes unless KAZ_FUSED=0 is in the environment, so that
// both ways can be measured side by side.  Read when a decoder is made.
bool fused_drawing_allowed();

// One per player (or per test): the tables it reads and the frame state.
// `fixed` and `values` must be set before the first frame.
struct StripDecoder {
    const FixedTables* fixed = nullptr;
    const VersionTables* values = nullptr;

    BitReader reader;
    uint16_t colour_mode = 0;
    OutputVariant variant = OutputVariant::palette_colour;
    // The widest drawing stages this processor runs, chosen once.
    PixelLanes lanes = widest_pixel_lanes();
    bool fuse_drawing = fused_drawing_allowed();
    Predictors predictors;
    DoubledState doubled;

    // For tests and tools: when set, decode_strip also stores the planes of
    // each block of the strip here, width / 4 of them.
    BlockPlanes* block_sink = nullptr;

    // The strip's blocks between its parse stage and its output stage.
    StripBlocks blocks;
};

// Frame start: the reader at the first bitstream byte of the ring (offset 12)
// and strip_start_predictors from the header's start values.  `ring` holds
// ring_bytes + ring_mirror_bytes bytes, the frame header at offset 0.
void begin_frame(StripDecoder& decoder, const uint8_t* ring, const stream::FrameHeader& header);

// Decodes the strip's width / 4 blocks from the reader and, unless the strip
// lies above the screen (current_line < 0), draws them.  Blocks that would
// pass the end of the line are drawn over the last position that fits.
void decode_strip(StripDecoder& decoder, const StripContext& context);

}  // namespace kaz::decoder
