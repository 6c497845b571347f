/*
 * Picks a frame's output variant, resets the per-frame state and turns one strip of the bitstream
 * into screen pixels. Bit position and predictors live in StripDecoder and carry over from strip
 * to strip, so begin_frame comes first and strips follow in stream order. Within a strip, blocks
 * go through in chunks, either drawn while they are parsed or parsed into decoder.blocks and drawn
 * from there.
 */
#include "decoder/strip_decoder.h"

#include <algorithm>

#include "decoder/strip_bit_cache.h"
#include "decoder/strip_fused.h"
#include "decoder/strip_output.h"
#include "decoder/strip_parser.h"
#include "decoder/strip_setup.h"

namespace kaz::decoder {

OutputVariant choose_variant(uint16_t mode_number, bool black_and_white, bool xpand) {
    if (mode_number >= display::first_direct_colour_mode) {
        return xpand ? OutputVariant::high_colour_doubled : OutputVariant::high_colour;
    }
    if (black_and_white) return xpand ? OutputVariant::grey_doubled : OutputVariant::grey;
    return xpand ? OutputVariant::palette_colour_doubled : OutputVariant::palette_colour;
}

// Leaves decoder.variant alone; the caller sets it before the first strip.
void begin_frame(StripDecoder& decoder, const uint8_t* ring, const stream::FrameHeader& header) {
    decoder.reader.start(ring, bitstream_start);
    decoder.colour_mode = header.colour_mode;
    start_frame_predictors(decoder.predictors, header.start_luma, header.start_u, header.start_v);
}

void decode_strip(StripDecoder& decoder, const StripContext& context) {
    start_strip_predictors(decoder.predictors);
    const VersionTables& values = *decoder.values;

    StripTarget target = strip_target(context);
    const bool drawn = strip_drawn(decoder, context, target);

    // A strip that is not drawn is still parsed in full, since the next strip's bits start where
    // this one's end.
    const DrawStage draw = drawn ? draw_stage(decoder.variant, decoder.lanes) : nullptr;
    // A set block_sink also rules out the fused stage, whose path below skips storing planes.
    const bool all_planes = decoder.block_sink != nullptr || (drawn && needs_all_planes(decoder.variant));
    // Drawn inside the parse loop where the variant, colour mode and
    // version have a stage for it and no planes are asked for.
    const FusedStage fused = draw != nullptr && decoder.fuse_drawing && !all_planes
                                 ? fused_stage(decoder.variant, decoder.colour_mode, values.version, decoder.lanes)
                                 : nullptr;
    const uint32_t block_bytes = drawn_block_bytes(decoder.variant);
    StripBitCache reader(decoder.reader);
    const unsigned blocks = context.width / block_side;
    // A width of 1028 gives 257 blocks: one chunk of 256, then one of 1.
    for (unsigned first = 0; first < blocks; first += strip_chunk_blocks) {
        const unsigned count = std::min(blocks - first, strip_chunk_blocks);
        unsigned parsed = 0;
        // The strip's first block is parsed alone so that keep_strip_start sees the predictors
        // right after it; the rest of the chunk then starts at index 1.
        if (first == 0) {
            parse_strip_blocks(reader, decoder.predictors, values, decoder.colour_mode, all_planes, 0, 1,
                               decoder.blocks);
            keep_strip_start(decoder.predictors);
            parsed = 1;
        }
        // A chunk whose blocks reach the line limit (drawn over the last
        // place that fits) takes the stage drawn after the parse.
        if (fused != nullptr && target.x + count * block_bytes <= target.line_limit) {
            fused(reader, decoder.predictors, values, *decoder.fixed, parsed, count, decoder.blocks, target,
                  decoder.doubled);
            continue;
        }
        parse_strip_blocks(reader, decoder.predictors, values, decoder.colour_mode, all_planes, parsed,
                           count - parsed, decoder.blocks);
        if (decoder.block_sink != nullptr) store_strip_planes(decoder.blocks, count, decoder.block_sink + first);
        if (draw != nullptr) {
            draw(*decoder.fixed, values, decoder.colour_mode, decoder.blocks, count, first == 0, target,
                 decoder.doubled);
        }
    }
    // Until here decoder.reader still holds the strip's start; the caller refills the ring from
    // the position written now.
    reader.store(decoder.reader);
}

}  // namespace kaz::decoder
