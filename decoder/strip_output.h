// The output stages of a strip: the blocks of a StripBlocks drawn in one
// output variant, or stored as planes for tests and tools.
#pragma once

#include <cstdint>

#include "decoder/block_planes.h"
#include "decoder/decoder_tables.h"
#include "decoder/pixel_output.h"
#include "decoder/strip_blocks.h"
#include "decoder/strip_decoder.h"
#include "decoder/wide_lanes.h"

namespace kaz::decoder {

// Where the blocks of a strip go, carried from chunk to chunk.
struct StripTarget {
    uint8_t* strip = nullptr;  // the strip's first screen line
    uint32_t pitch = 0;
    uint32_t x = 0;            // byte offset of the next block
    uint32_t line_limit = 0;   // blocks never pass this byte of a line
    bool first_strip = false;  // no strip of this frame has been drawn yet
};

// How many of a chunk's `count` blocks of `block_bytes` each move on past
// the place they are drawn at: block i goes to target.x + min(i, moving)
// blocks on, so each block takes the next place while the one after it
// still fits before the line limit, and the rest all go to the last one.
inline unsigned moving_blocks(const StripTarget& target, unsigned count, uint32_t block_bytes) {
    const uint32_t x = target.x;
    const uint32_t moves =
        x + block_bytes <= target.line_limit ? (target.line_limit - block_bytes - x) / block_bytes : 0;
    return moves < count ? moves : count;
}

// Where a chunk's blocks go, for the drawing pieces that carry state from
// block to block.
struct ChunkPlace {
    const StripTarget& target;
    DoubledState& doubled;
    bool strip_begins;  // block 0 is the strip's first
};

// One output variant's drawing of blocks [0, count) of a chunk; block 0
// with `strip_begins` is the strip's first block.  Blocks that would pass
// the line limit all go to the last position that fits.  The variants of
// needs_all_planes read the planes of every block.
using DrawStage = void (*)(const FixedTables& fixed, const VersionTables& values, uint16_t colour_mode,
                           const StripBlocks& blocks, unsigned count, bool strip_begins, StripTarget& target,
                           DoubledState& doubled);

// The variant's stage, the wide one where `lanes` allows it and it has one.
DrawStage draw_stage(OutputVariant variant, PixelLanes lanes);

// Output variants that draw from the planes of every block: without SSE2
// lanes, those that interpolate between neighbouring pixels (the lanes
// rebuild a block's luma from its levels).
constexpr bool needs_all_planes(OutputVariant v) {
#if defined(KAZ_PIXEL_LANES)
    static_cast<void>(v);
    return false;
#else
    return v == OutputVariant::grey_doubled || v == OutputVariant::high_colour_doubled;
#endif
}

// The planes of blocks [0, count) of the chunk, parsed with all planes.
void store_strip_planes(const StripBlocks& blocks, unsigned count, BlockPlanes* out);

// Bytes of one drawn block along the line.
constexpr unsigned drawn_block_bytes(OutputVariant v) {
    return block_side * bytes_per_pixel(v) * pixel_scale(v);
}

}  // namespace kaz::decoder
