// Parsing one block of the frame bitstream.
//
// Per block, versions 2.0 and 3.0:
//   chroma   colour_mode 1: nothing; 0: one pair symbol;
//            2: pair symbol, chroma mode, the mode's further pair symbols
//   luma     first luma symbol, luma mode, the mode's further luma symbols,
//            then the mask symbols of the regions with a non-zero spread
// Version 1.1 has no mode bits (every mode is 0) and sends the whole-block
// masks in the other order: pixels 8 to 15 first.
#pragma once

#include <array>
#include <cstdint>

#include "decoder/bit_reader.h"
#include "decoder/decoder_tables.h"
#include "stream/code_tables.h"

namespace kaz::decoder {

// Block modes, the same for chroma and luma.
enum BlockMode : uint8_t {
    mode_whole = 0,       // one value for the block
    mode_halves_tb = 1,   // top half, bottom half
    mode_halves_lr = 2,   // left half, right half
    mode_quadrants = 3,   // TL, BL, BR, TR
    mode_sixteen = 4,     // one value per pixel, serpentine order
};

// Colour modes of the frame header.
enum ColourMode : uint16_t {
    colour_single_pair = 0,  // one pair symbol per block
    colour_grey = 1,         // no chroma at all
    colour_modes = 2,        // chroma modes like the luma's
};

// Pixels in the order sixteen values are sent.
inline constexpr std::array<uint8_t, 16> serpentine_order{0, 4, 8, 12, 13, 9, 5, 1, 2, 6, 10, 14, 15, 11, 7, 3};

struct BlockSyntax {
    uint8_t chroma_mode = 0;
    uint8_t pair_count = 0;  // 0 (grey), 1, 2, 4 or 16
    std::array<uint8_t, 16> pairs{};
    uint8_t luma_mode = 0;
    uint8_t luma_count = 0;  // 1, 2, 4 or 16
    std::array<uint8_t, 16> luma{};
    // As they apply, not as sent: masks[0] covers the first region(s),
    // masks[1] the second; 0 when not sent.  Version 1.1 sends masks[1] first.
    std::array<uint8_t, 2> masks{};

    friend bool operator==(const BlockSyntax&, const BlockSyntax&) = default;
};

// Symbols and region counts per block mode.
inline constexpr std::array<uint8_t, 5> mode_value_count{1, 2, 2, 4, 16};

constexpr uint8_t spread_index(uint8_t luma_symbol) { return luma_symbol >> 5; }
constexpr uint8_t luma_index(uint8_t luma_symbol) { return luma_symbol & 31; }
constexpr uint8_t pair_u_index(uint8_t pair_symbol) { return pair_symbol >> 4; }
constexpr uint8_t pair_v_index(uint8_t pair_symbol) { return pair_symbol & 15; }

// Reading one symbol with code table `table`: one 13-bit peek, one lookup
// that gives the symbol and its length, one skip.
template <class Reader>
[[gnu::always_inline]] inline uint8_t read_symbol(Reader& reader, const VersionTables& tables, unsigned table) {
    const uint32_t peek = reader.peek_bits(stream::max_code_length);
    if (tables.escapes && peek == 0) {
        const uint8_t symbol = static_cast<uint8_t>(reader.peek_bits(stream::escape_length));
        reader.skip_bits(stream::escape_length);
        return symbol;
    }
    const uint16_t entry = tables.symbol_lookup[table][peek];
    reader.skip_bits(entry >> 8);
    return static_cast<uint8_t>(entry);
}

// Reading one block mode (0 to 4).
template <class Reader>
inline uint8_t read_mode(Reader& reader, const VersionTables& tables) {
    const uint16_t entry = tables.mode_lookup[reader.peek_bits(stream::mode_peek_bits)];
    reader.skip_bits(entry >> 8);
    return static_cast<uint8_t>(entry);
}

// Reads one block's elements.  Reader: the BitReader, or anything with its
// peek_bits and skip_bits.  Inlined into the strip loop, so the reader stays
// in registers.
template <class Reader>
[[gnu::always_inline]] inline void parse_block(Reader& reader, const VersionTables& tables, uint16_t colour_mode,
                                               BlockSyntax& out) {
    // Only the entries the counts cover are written; the rest keep what they held.
    BlockSyntax& s = out;
    s.chroma_mode = mode_whole;
    s.pair_count = 0;
    s.masks = {0, 0};
    if (colour_mode != colour_grey) {
        s.pairs[0] = read_symbol(reader, tables, stream::pair_code_table);
        s.pair_count = 1;
        if (colour_mode == colour_modes) {
            // The first pair covers the mode's first region; the rest follow.
            s.chroma_mode = read_mode(reader, tables);
            s.pair_count = mode_value_count[s.chroma_mode];
            for (unsigned i = 1; i < s.pair_count; ++i) {
                s.pairs[i] = read_symbol(reader, tables, stream::pair_code_table);
            }
        }
    }
    s.luma[0] = read_symbol(reader, tables, stream::luma_code_table);
    s.luma_mode = read_mode(reader, tables);
    s.luma_count = mode_value_count[s.luma_mode];
    for (unsigned i = 1; i < s.luma_count; ++i) s.luma[i] = read_symbol(reader, tables, stream::luma_code_table);

    // Masks follow for each region group with a non-zero spread; a mask not
    // sent stays 0.
    const auto mask = [&] { return read_symbol(reader, tables, stream::mask_code_table); };
    switch (s.luma_mode) {
    case mode_whole:
        if (spread_index(s.luma[0]) != 0) {
            if (tables.version == stream::version_1_1) {
                // Version 1.1: pixels 8 to 15 first.
                s.masks[1] = mask();
                s.masks[0] = mask();
            } else {
                s.masks[0] = mask();
                s.masks[1] = mask();
            }
        }
        break;
    case mode_halves_tb:
    case mode_halves_lr:
        if (spread_index(s.luma[0]) != 0) s.masks[0] = mask();
        if (spread_index(s.luma[1]) != 0) s.masks[1] = mask();
        break;
    case mode_quadrants:
        // First mask TL and BL, second TR and BR; luma order is TL, BL, BR, TR.
        if ((spread_index(s.luma[0]) | spread_index(s.luma[1])) != 0) s.masks[0] = mask();
        if ((spread_index(s.luma[2]) | spread_index(s.luma[3])) != 0) s.masks[1] = mask();
        break;
    default:
        break;  // sixteen values carry no masks
    }
}

}  // namespace kaz::decoder
