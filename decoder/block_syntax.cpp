#include "decoder/block_syntax.h"

namespace kaz::decoder {

namespace {

uint8_t read_pair(BitReader& reader, const stream::SymbolTables& symbols) {
    return stream::read_symbol(symbols, stream::pair_code_table, reader);
}
uint8_t read_luma(BitReader& reader, const stream::SymbolTables& symbols) {
    return stream::read_symbol(symbols, stream::luma_code_table, reader);
}
uint8_t read_mask(BitReader& reader, const stream::SymbolTables& symbols) {
    return stream::read_symbol(symbols, stream::mask_code_table, reader);
}
uint8_t read_block_mode(BitReader& reader, const stream::SymbolTables& symbols) {
    return stream::read_mode(symbols.mode, reader);
}

void parse_chroma(BitReader& reader, const stream::SymbolTables& symbols, uint16_t colour_mode, BlockSyntax& out) {
    out.chroma_mode = mode_whole;
    if (colour_mode == colour_grey) {
        out.pair_count = 0;
        return;
    }
    out.pairs[0] = read_pair(reader, symbols);
    out.pair_count = 1;
    if (colour_mode != colour_modes) return;
    // The first pair covers the mode's first region; the rest follow the mode.
    out.chroma_mode = read_block_mode(reader, symbols);
    out.pair_count = mode_value_count[out.chroma_mode];
    for (unsigned i = 1; i < out.pair_count; ++i) out.pairs[i] = read_pair(reader, symbols);
}

// Masks follow the luma symbols, one for each region group with a non-zero
// spread; a mask not sent stays 0.
void parse_masks(BitReader& reader, const stream::SymbolTables& symbols, BlockSyntax& out) {
    const std::array<uint8_t, 16>& l = out.luma;
    out.masks = {0, 0};
    switch (out.luma_mode) {
    case mode_whole:
        if (spread_index(l[0]) == 0) return;
        if (symbols.version == stream::version_1_1) {
            // Version 1.1: pixels 8 to 15 first.
            out.masks[1] = read_mask(reader, symbols);
            out.masks[0] = read_mask(reader, symbols);
        } else {
            out.masks[0] = read_mask(reader, symbols);
            out.masks[1] = read_mask(reader, symbols);
        }
        return;
    case mode_halves_tb:
    case mode_halves_lr:
        if (spread_index(l[0]) != 0) out.masks[0] = read_mask(reader, symbols);
        if (spread_index(l[1]) != 0) out.masks[1] = read_mask(reader, symbols);
        return;
    case mode_quadrants:
        // First mask TL and BL, second TR and BR; luma order is TL, BL, BR, TR.
        if ((spread_index(l[0]) | spread_index(l[1])) != 0) out.masks[0] = read_mask(reader, symbols);
        if ((spread_index(l[2]) | spread_index(l[3])) != 0) out.masks[1] = read_mask(reader, symbols);
        return;
    default:
        return;  // sixteen values carry no masks
    }
}

}  // namespace

void parse_block(BitReader& reader, const stream::SymbolTables& symbols, uint16_t colour_mode, BlockSyntax& out) {
    out = BlockSyntax{};
    parse_chroma(reader, symbols, colour_mode, out);
    out.luma[0] = read_luma(reader, symbols);
    out.luma_mode = read_block_mode(reader, symbols);
    out.luma_count = mode_value_count[out.luma_mode];
    for (unsigned i = 1; i < out.luma_count; ++i) out.luma[i] = read_luma(reader, symbols);
    parse_masks(reader, symbols, out);
}

}  // namespace kaz::decoder
