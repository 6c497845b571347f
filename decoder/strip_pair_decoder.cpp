/*
 * Decodes one strip from each of two frames in step, sharing the parse loop but no decoding state.
 * For each chunk both strips are parsed into their own blocks, then drawn one after the other,
 * before the next chunk reuses those blocks. strips_pair must have accepted the two, because the
 * version tables, colour mode and block count are taken from the first alone.
 */
#include "decoder/strip_pair_decoder.h"

#include <algorithm>

#include "decoder/strip_bit_cache.h"
#include "decoder/strip_output.h"
#include "decoder/strip_pair_parser.h"
#include "decoder/strip_parser.h"
#include "decoder/strip_setup.h"

namespace kaz::decoder {

namespace {

// A block sink needs planes even when nothing is drawn; the variant's own need counts only if the
// strip is drawn.
bool wants_all_planes(const StripDecoder& d, const StripContext& context) {
    return d.block_sink != nullptr || (strip_drawn(d, context, strip_target(context)) && needs_all_planes(d.variant));
}

// One frame's side of the pair: where its strip is drawn, and how.
struct StripSide {
    StripDecoder& decoder;
    StripTarget target;
    // Stays nullptr for a strip that isn't drawn; it is still parsed, so its reader moves on.
    DrawStage draw = nullptr;

    StripSide(StripDecoder& d, const StripContext& context) : decoder(d), target(strip_target(context)) {
        draw = strip_drawn(d, context, target) ? draw_stage(d.variant, d.lanes) : nullptr;
    }

    void draw_chunk(unsigned first, unsigned count) {
        if (draw != nullptr) {
            draw(*decoder.fixed, *decoder.values, decoder.colour_mode, decoder.blocks, count, first == 0, target,
                 decoder.doubled);
        }
    }
};

}  // namespace

bool strips_pair(const StripDecoder& a, const StripContext& context_a, const StripDecoder& b,
                 const StripContext& context_b) {
    // The tables are compared by address, and the widths in whole blocks, so a difference in
    // leftover pixels doesn't matter.
    return a.values == b.values && a.colour_mode == b.colour_mode && a.colour_mode != colour_modes &&
           context_a.width / block_side == context_b.width / block_side && !wants_all_planes(a, context_a) &&
           !wants_all_planes(b, context_b);
}

void decode_strip_pair(StripDecoder& a, const StripContext& context_a, StripDecoder& b,
                       const StripContext& context_b) {
    start_strip_predictors(a.predictors);
    start_strip_predictors(b.predictors);
    StripSide side_a(a, context_a);
    StripSide side_b(b, context_b);
    StripBitCache reader_a(a.reader);
    StripBitCache reader_b(b.reader);
    const StripParseLane lane_a{&reader_a, &a.predictors, &a.blocks};
    const StripParseLane lane_b{&reader_b, &b.predictors, &b.blocks};
    const VersionTables& values = *a.values;
    const unsigned blocks = context_a.width / block_side;
    for (unsigned first = 0; first < blocks; first += strip_chunk_blocks) {
        const unsigned count = std::min(blocks - first, strip_chunk_blocks);
        unsigned parsed = 0;
        if (first == 0) {
            // Each alone: the paired loop keeps no first luma value.
            parse_strip_blocks(reader_a, a.predictors, values, a.colour_mode, false, 0, 1, a.blocks);
            parse_strip_blocks(reader_b, b.predictors, values, b.colour_mode, false, 0, 1, b.blocks);
            // Must run while block 0 is the only block parsed, before the paired loop moves the
            // predictors on.
            keep_strip_start(a.predictors);
            keep_strip_start(b.predictors);
            parsed = 1;
        }
        // In the first chunk this covers blocks 1 to count - 1, since block 0 is done; later
        // chunks start at 0.
        parse_strip_pair_blocks(lane_a, lane_b, values, a.colour_mode, parsed, count - parsed);
        side_a.draw_chunk(first, count);
        side_b.draw_chunk(first, count);
    }
    // The loop advanced only the local caches, so the decoders' readers are brought up to date
    // here.
    reader_a.store(a.reader);
    reader_b.store(b.reader);
}

}  // namespace kaz::decoder
