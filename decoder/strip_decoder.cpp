#include "decoder/strip_decoder.h"

#include <algorithm>
#include <utility>

#include "decoder/block_syntax.h"
#include "decoder/strip_bit_cache.h"
#include "decoder/two_level_output.h"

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

// Output variants that interpolate between neighbouring pixels: they draw
// from the planes of every block.
constexpr bool interpolates(OutputVariant v) {
    return v == OutputVariant::grey_doubled || v == OutputVariant::high_colour_doubled;
}

// Draws a block of two-level luma regions laid out as luma mode `layout`,
// in an output variant that colours the levels once: with the terms of its
// one pair, or with the terms of each quarter (only frames with chroma
// modes, `chroma_regions`, send a pair per region).
template <OutputVariant V, uint8_t layout, bool chroma_regions>
[[gnu::always_inline]] inline void draw_two_level(const FixedTables& f, const VersionTables& values,
                                                  const BlockShape& shape, uint8_t* dst, uint32_t pitch) {
    if constexpr (V == OutputVariant::grey) {
        draw_grey_two_level<layout>(f, shape, dst, pitch);
    } else {
        const auto draw = [&](const auto& t) __attribute__((always_inline)) {
            if constexpr (V == OutputVariant::palette_colour) draw_palette_two_level<layout>(f, shape, t, dst, pitch);
            if constexpr (V == OutputVariant::high_colour) {
                draw_high_colour_two_level<layout>(f, shape, t, dst, pitch);
            }
            if constexpr (V == OutputVariant::palette_colour_doubled) {
                draw_palette_doubled_two_level<layout>(f, shape, t, dst, pitch);
            }
        };
        if (chroma_regions && shape.chroma_layout != mode_whole) {
            std::array<ColourTerms, 4> quarters;
            for (unsigned q = 0; q < 4; ++q) quarters[q] = colour_terms(values, shape.quarter_u[q], shape.quarter_v[q]);
            draw(quarters);
        } else {
            draw(colour_terms(values, shape.u, shape.v));
        }
    }
}

// Draws any block from its planes, pixel by pixel.
template <OutputVariant V>
[[gnu::always_inline]] inline void draw_planes(StripDecoder& d, const BlockSyntax& syntax, const BlockPlanes& planes,
                                               BlockTerms& terms, uint32_t x, const StripContext& c) {
    uint8_t* dst = c.strip + x;
    const FixedTables& f = *d.fixed;
    if constexpr (V != OutputVariant::grey && V != OutputVariant::grey_doubled) {
        block_colour_terms(syntax, planes, *d.values, terms);
    }
    switch (V) {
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

// A mask symbol, or 0 when the spreads it would cover are all 0.
template <class Reader>
[[gnu::always_inline]] inline uint8_t mask_if(bool sent, Reader& reader, const VersionTables& values, bool escapes) {
    return sent ? read_symbol(reader, values, stream::mask_code_table, escapes) : uint8_t{0};
}

// The strip loop for one output variant and one colour mode: parse, rebuild
// and draw each block.  Blocks with two-level luma regions (luma modes 0 to
// 3, the great majority) and one pair or a pair per chroma region (chroma
// modes 0 to 3) go from their symbols to their pixels without the general
// syntax and planes; every other block (sixteen luma values or sixteen
// pairs) is parsed to the end and rebuilt in full.
template <OutputVariant V, uint16_t colour_mode, bool escapes>
void decode_strip_as(StripDecoder& decoder, const StripContext& context) {
    start_strip_predictors(decoder.predictors);

    // The bytes of each line that may be written; blocks never pass its end.
    const uint32_t line_limit = std::min<uint32_t>({context.line_bytes, context.pitch, max_line_bytes});
    constexpr uint32_t block_bytes = drawn_block_bytes(V);
    const bool drawn = context.current_line >= 0 && context.strip != nullptr &&
                       uint32_t{context.left_offset} + block_bytes <= line_limit;

    BlockSyntax syntax;
    BlockPlanes planes;
    BlockShape shape;
    BlockTerms terms;
    uint32_t x = context.left_offset;
    const unsigned blocks = context.width / block_side;
    // The reader, the predictors and the version's switches live in locals
    // for the strip, so they stay in registers from block to block.
    StripBitCache reader(decoder.reader);
    Predictors predictors = decoder.predictors;
    const VersionTables& values = *decoder.values;
    const FixedTables& fixed = *decoder.fixed;
    const bool masks_reversed = values.version == stream::version_1_1;
    BlockPlanes* const sink = decoder.block_sink;
    const bool need_planes = sink != nullptr || interpolates(V);
    for (unsigned b = 0; b < blocks; ++b) {
        // The block's first elements.  Without escapes every block leaves at
        // least 13 bits in the cache, enough for the next block's first
        // symbol, so its top-up can wait behind that symbol's lookup.
        if constexpr (escapes) {
            reader.refill();
        } else {
            reader.refill_behind();
        }
        uint8_t pair = 0;
        uint8_t chroma_mode = mode_whole;
        if constexpr (colour_mode != colour_grey) pair = read_symbol(reader, values, stream::pair_code_table, escapes);
        if constexpr (colour_mode == colour_modes) chroma_mode = read_mode(reader, values);
        uint8_t luma = 0;
        uint8_t luma_mode = mode_sixteen;
        // A pair per chroma region (chroma modes 1 to 3): the further pairs
        // go into the syntax, which a block of sixteen luma values takes on.
        bool chroma_regions = false;
        if (chroma_mode == mode_whole) {
            luma = read_luma_and_mode(reader, values, luma_mode, escapes);
        } else if (chroma_mode != mode_sixteen) {
            syntax.chroma_mode = chroma_mode;
            syntax.pairs[0] = pair;
            // Each further pair is read after a top-up, so at least 43 bits
            // (35 with escapes) are left after the last and 27 (11) after the
            // luma symbol and its mode: enough for the paths below, which
            // top up again before their masks when escapes may follow.
            parse_chroma_rest(reader, values, escapes, syntax);
            luma = read_luma_and_mode(reader, values, luma_mode, escapes);
            chroma_regions = true;
        }
        // The chroma of a two-level block.
        const auto rebuild_chroma = [&]() __attribute__((always_inline)) {
            if (colour_mode == colour_modes && chroma_regions) {
                rebuild_chroma_regions(chroma_mode, syntax.pairs, values, predictors, shape);
            } else {
                rebuild_one_pair<colour_mode>(pair, values, predictors, shape);
            }
        };

        // A two-level block: the rest of its symbols, then its levels, then
        // its pixels with the layout of its regions.
        const auto two_level = [&]<uint8_t layout>() __attribute__((always_inline)) {
            if (b == 0) [[unlikely]] predictors.strip_start = {predictors.first_luma, predictors.u, predictors.v};
            if (need_planes) two_level_planes<layout>(shape, planes);
            if (sink != nullptr) sink[b] = planes;
            if (!drawn) return;
            if constexpr (interpolates(V)) {
                // Drawn as any block, from the planes.
                if (!chroma_regions) {
                    syntax.pair_count = colour_mode == colour_grey ? 0 : 1;
                    syntax.chroma_mode = mode_whole;
                }
                if (b == 0) start_left_column(decoder.doubled, planes);
                draw_planes<V>(decoder, syntax, planes, terms, x, context);
            } else {
                draw_two_level<V, layout, colour_mode == colour_modes>(fixed, values, shape, context.strip + x,
                                                                       context.pitch);
            }
        };
        std::array<uint8_t, 4> luma_symbols{luma, 0, 0, 0};
        switch (luma_mode) {
        case mode_whole: {
            uint8_t first_mask = 0, second_mask = 0;
            if (spread_index(luma) != 0) [[likely]] {
                // At most 13 + 3 + 13 + 3 bits so far, so at least 24 left
                // for the first mask's peek; after the masks at least 30.
                if constexpr (escapes) {
                    reader.refill();
                } else {
                    reader.refill_behind();
                }
                first_mask = read_symbol(reader, values, stream::mask_code_table, escapes);
                second_mask = read_symbol(reader, values, stream::mask_code_table, escapes);
                // Version 1.1 sends pixels 8 to 15 first.
                if (masks_reversed) std::swap(first_mask, second_mask);
            }
            rebuild_chroma();
            rebuild_whole_luma(luma, first_mask, second_mask, values, predictors, shape);
            two_level.template operator()<mode_whole>();
            break;
        }
        case mode_halves_tb:
        case mode_halves_lr: {
            // At most 21 + 3 + 21 + 3 bits so far; then up to three symbols.
            reader.refill();
            luma_symbols[1] = read_symbol(reader, values, stream::luma_code_table, escapes);
            if (escapes) reader.refill();
            const uint8_t first_mask = mask_if(spread_index(luma) != 0, reader, values, escapes);
            const uint8_t second_mask = mask_if(spread_index(luma_symbols[1]) != 0, reader, values, escapes);
            rebuild_chroma();
            if (luma_mode == mode_halves_tb) {
                rebuild_region_luma<mode_halves_tb>(luma_symbols, first_mask, second_mask, values, predictors,
                                                    shape);
                two_level.template operator()<mode_halves_tb>();
            } else {
                rebuild_region_luma<mode_halves_lr>(luma_symbols, first_mask, second_mask, values, predictors,
                                                    shape);
                two_level.template operator()<mode_halves_lr>();
            }
            break;
        }
        case mode_quadrants: {
            reader.refill();
            luma_symbols[1] = read_symbol(reader, values, stream::luma_code_table, escapes);
            luma_symbols[2] = read_symbol(reader, values, stream::luma_code_table, escapes);
            if (escapes) reader.refill();
            luma_symbols[3] = read_symbol(reader, values, stream::luma_code_table, escapes);
            reader.refill();
            // First mask TL and BL, second TR and BR.
            const uint8_t first_mask =
                mask_if((spread_index(luma) | spread_index(luma_symbols[1])) != 0, reader, values, escapes);
            const uint8_t second_mask = mask_if((spread_index(luma_symbols[2]) | spread_index(luma_symbols[3])) != 0,
                                                reader, values, escapes);
            rebuild_chroma();
            rebuild_region_luma<mode_quadrants>(luma_symbols, first_mask, second_mask, values, predictors, shape);
            two_level.template operator()<mode_quadrants>();
            break;
        }
        default: {
            // Any other block: the rest of its syntax, then the full rebuild.
            if (!chroma_regions) {
                syntax.chroma_mode = chroma_mode;
                syntax.pair_count = colour_mode == colour_grey ? 0 : 1;
                syntax.pairs[0] = pair;
                if (chroma_mode == mode_sixteen) {
                    parse_chroma_rest(reader, values, escapes, syntax);
                    luma = read_luma_and_mode(reader, values, luma_mode, escapes);
                }
            }
            syntax.luma[0] = luma;
            syntax.luma_mode = luma_mode;
            parse_luma_rest(reader, values, escapes, syntax);
            reconstruct_block(syntax, values, colour_mode, false, predictors, planes, shape);
            // The strip's first block starts the next strip: its first luma
            // value and the chroma predictors as its chroma left them.
            if (b == 0) [[unlikely]] predictors.strip_start = {predictors.first_luma, predictors.u, predictors.v};
            if (sink != nullptr) sink[b] = planes;
            if (!drawn) break;
            if constexpr (interpolates(V)) {
                if (b == 0) start_left_column(decoder.doubled, planes);
            }
            draw_planes<V>(decoder, syntax, planes, terms, x, context);
            break;
        }
        }
        // Blocks that would pass the end of the line all go to the last
        // position that fits.
        if (drawn && x + 2 * block_bytes <= line_limit) x += block_bytes;
    }
    reader.store(decoder.reader);
    decoder.predictors = predictors;
}

template <OutputVariant V>
void decode_strip_in(StripDecoder& decoder, const StripContext& context) {
    // Only version 2.0 has escapes; the other versions' loops test for none.
    const bool escapes = decoder.values->escapes;
    switch (decoder.colour_mode) {
    case colour_grey:
        escapes ? decode_strip_as<V, colour_grey, true>(decoder, context)
                : decode_strip_as<V, colour_grey, false>(decoder, context);
        break;
    case colour_modes:
        escapes ? decode_strip_as<V, colour_modes, true>(decoder, context)
                : decode_strip_as<V, colour_modes, false>(decoder, context);
        break;
    default:
        escapes ? decode_strip_as<V, colour_single_pair, true>(decoder, context)
                : decode_strip_as<V, colour_single_pair, false>(decoder, context);
        break;
    }
}

}  // namespace

void decode_strip(StripDecoder& decoder, const StripContext& context) {
    switch (decoder.variant) {
    case OutputVariant::palette_colour: decode_strip_in<OutputVariant::palette_colour>(decoder, context); break;
    case OutputVariant::grey: decode_strip_in<OutputVariant::grey>(decoder, context); break;
    case OutputVariant::high_colour: decode_strip_in<OutputVariant::high_colour>(decoder, context); break;
    case OutputVariant::palette_colour_doubled:
        decode_strip_in<OutputVariant::palette_colour_doubled>(decoder, context);
        break;
    case OutputVariant::grey_doubled: decode_strip_in<OutputVariant::grey_doubled>(decoder, context); break;
    case OutputVariant::high_colour_doubled:
        decode_strip_in<OutputVariant::high_colour_doubled>(decoder, context);
        break;
    }
}

}  // namespace kaz::decoder
