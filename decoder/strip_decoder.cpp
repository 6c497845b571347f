#include "decoder/strip_decoder.h"

#include <algorithm>

#include "decoder/block_syntax.h"
#include "decoder/strip_bit_cache.h"

namespace kaz::decoder {

OutputVariant choose_variant(uint16_t mode_number, bool black_and_white, bool xpand) {
    if (mode_number >= display::first_direct_colour_mode) {
        return xpand ? OutputVariant::high_colour_doubled : OutputVariant::high_colour;
    }
    if (black_and_white) return xpand ? OutputVariant::grey_doubled : OutputVariant::grey;
    return xpand ? OutputVariant::palette_colour_doubled : OutputVariant::palette_colour;
}

void begin_frame(StripDecoder& decoder, const uint8_t* ring, const stream::FrameHeader& header) {
    decoder.reader.start(ring, bitstream_start);
    decoder.colour_mode = header.colour_mode;
    start_frame_predictors(decoder.predictors, header.start_luma, header.start_u, header.start_v);
}

namespace {

constexpr unsigned drawn_block_bytes(OutputVariant v) {
    return block_side * bytes_per_pixel(v) * pixel_scale(v);
}

constexpr bool needs_colour_terms(OutputVariant v) {
    return v != OutputVariant::grey && v != OutputVariant::grey_doubled;
}

void draw_block(StripDecoder& d, const BlockPlanes& planes, const BlockTerms& terms, uint32_t x,
                const StripContext& c) {
    uint8_t* dst = c.strip + x;
    const FixedTables& f = *d.fixed;
    switch (d.variant) {
    case OutputVariant::palette_colour: draw_palette_block(f, planes, terms, dst, c.pitch); break;
    case OutputVariant::grey: draw_grey_block(f, planes, dst, c.pitch); break;
    case OutputVariant::high_colour: draw_high_colour_block(f, planes, terms, dst, c.pitch); break;
    case OutputVariant::palette_colour_doubled: draw_palette_doubled(f, planes, terms, dst, c.pitch); break;
    case OutputVariant::grey_doubled:
        draw_grey_doubled(f, planes, d.doubled, x, c.first_strip_flag, dst, c.pitch);
        break;
    case OutputVariant::high_colour_doubled:
        draw_high_colour_doubled(f, planes, terms, d.doubled, x, c.first_strip_flag, dst, c.pitch);
        break;
    }
}

}  // namespace

void decode_strip(StripDecoder& decoder, const StripContext& context) {
    start_strip_predictors(decoder.predictors);

    // The bytes of each line that may be written; blocks never pass its end.
    const uint32_t line_limit = std::min<uint32_t>({context.line_bytes, context.pitch, max_line_bytes});
    const uint32_t block_bytes = drawn_block_bytes(decoder.variant);
    const bool drawn = context.current_line >= 0 && context.strip != nullptr &&
                       uint32_t{context.left_offset} + block_bytes <= line_limit;
    const bool colour = needs_colour_terms(decoder.variant);

    BlockSyntax syntax;
    BlockPlanes planes;
    BlockTerms terms;
    uint32_t x = context.left_offset;
    const unsigned blocks = context.width / block_side;
    // The reader and the predictors live in locals for the strip, so they
    // stay in registers from block to block.
    StripBitCache reader(decoder.reader);
    Predictors predictors = decoder.predictors;
    const VersionTables& values = *decoder.values;
    const uint16_t colour_mode = decoder.colour_mode;
    for (unsigned b = 0; b < blocks; ++b) {
        parse_block(reader, values, colour_mode, syntax);
        reconstruct_block(syntax, values, colour_mode, b == 0, predictors, planes);
        if (decoder.block_sink != nullptr) decoder.block_sink[b] = planes;
        if (!drawn) continue;
        if (b == 0) start_left_column(decoder.doubled, planes);
        if (colour) block_colour_terms(syntax, planes, values, terms);
        draw_block(decoder, planes, terms, x, context);
        // Blocks that would pass the end of the line all go to the last
        // position that fits.
        if (x + 2 * block_bytes <= line_limit) x += block_bytes;
    }
    reader.store(decoder.reader);
    decoder.predictors = predictors;
}

}  // namespace kaz::decoder
