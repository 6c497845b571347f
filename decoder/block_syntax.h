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

// The luma-and-mode lookup entry (decoder_tables.h has the layout): the
// mode is mode_not_in_entry when its bits lie beyond the peek and are read
// on their own.
inline constexpr uint8_t mode_not_in_entry = 7;
constexpr uint8_t luma_mode_entry_mode(uint32_t entry) { return static_cast<uint8_t>(entry >> 16); }

// The quick lookup entry of a 13-bit peek (0: look it up in full).
[[gnu::always_inline]] inline uint16_t quick_entry(const VersionTables& tables, unsigned quick, uint32_t peek) {
    const unsigned prefix = peek >> (stream::max_code_length - quick_lookup_bits[quick]);
    return tables.quick_lookup[quick_lookup_base[quick] + prefix];
}
[[gnu::always_inline]] inline uint32_t quick_luma_mode_entry(const VersionTables& tables, uint32_t peek) {
    return tables.quick_luma_mode[peek >> (stream::max_code_length - quick_lookup_bits[quick_luma_and_mode])];
}

// Reading one symbol with code table `table`: one 13-bit peek, one lookup
// that gives the symbol and its length (a second one for the rare long
// code), one skip.  `escapes` is the
// version's (tables.escapes), passed in so a strip loop holds it in a register.
template <class Reader>
[[gnu::always_inline]] inline uint8_t read_symbol(Reader& reader, const VersionTables& tables, unsigned table,
                                                  bool escapes) {
    const uint32_t peek = reader.peek_bits(stream::max_code_length);
    uint16_t entry = quick_entry(tables, table, peek);
    if (entry == 0) [[unlikely]] {
        if (escapes && peek == 0) {
            const uint8_t symbol = static_cast<uint8_t>(reader.peek_bits(stream::escape_length));
            reader.skip_bits(stream::escape_length);
            return symbol;
        }
        entry = tables.symbol_lookup[table][peek];
    }
    reader.skip_bits(entry_bits(entry));
    return entry_symbol(entry);
}

template <class Reader>
[[gnu::always_inline]] inline uint8_t read_symbol(Reader& reader, const VersionTables& tables, unsigned table) {
    return read_symbol(reader, tables, table, tables.escapes);
}

// Reading one block mode (0 to 4).
template <class Reader>
[[gnu::always_inline]] inline uint8_t read_mode(Reader& reader, const VersionTables& tables) {
    const uint16_t entry = tables.mode_lookup[reader.peek_bits(stream::mode_peek_bits)];
    reader.skip_bits(entry_bits(entry));
    return entry_symbol(entry);
}

// Reading a luma symbol and the luma mode behind it, in one lookup whenever
// the mode's bits lie within the same 13-bit peek.
template <class Reader>
[[gnu::always_inline]] inline uint8_t read_luma_and_mode(Reader& reader, const VersionTables& tables,
                                                         uint8_t& mode, bool escapes) {
    const uint32_t peek = reader.peek_bits(stream::max_code_length);
    uint32_t entry = quick_luma_mode_entry(tables, peek);
    if (entry == 0) [[unlikely]] {
        if (escapes && peek == 0) {
            const uint8_t symbol = static_cast<uint8_t>(reader.peek_bits(stream::escape_length));
            reader.skip_bits(stream::escape_length);
            mode = read_mode(reader, tables);
            return symbol;
        }
        entry = tables.luma_mode_lookup[peek];
    }
    reader.skip_bits(entry_bits(entry));
    mode = luma_mode_entry_mode(entry);
    if (mode == mode_not_in_entry) mode = read_mode(reader, tables);
    return entry_symbol(entry);
}

// Parsing is split where a strip loop may look at what it has read so far:
// the block's first pair symbol and chroma mode, then the rest of its
// chroma; its first luma symbol and luma mode, then the rest of its luma.
// Reader: the BitReader, or anything with its peek_bits, skip_bits and
// refill.  The refills stand where at most 56 bits have been taken since
// the last one: a symbol takes at most 21 bits (an escape), a mode 3.  All
// of it is inlined into the strip loop, so the reader stays in registers.

// The further pair symbols of s.chroma_mode; s.pairs[0] is read.
template <class Reader>
[[gnu::always_inline]] inline void parse_chroma_rest(Reader& reader, const VersionTables& tables, bool escapes,
                                                     BlockSyntax& s) {
    s.pair_count = mode_value_count[s.chroma_mode];
    for (unsigned i = 1; i < s.pair_count; ++i) {
        reader.refill();
        s.pairs[i] = read_symbol(reader, tables, stream::pair_code_table, escapes);
    }
}

// The further luma symbols and the masks of s.luma_mode; s.luma[0] is read.
// Masks follow for each region group with a non-zero spread; a mask not sent
// stays 0.
template <class Reader>
[[gnu::always_inline]] inline void parse_luma_rest(Reader& reader, const VersionTables& tables, bool escapes,
                                                   BlockSyntax& s) {
    s.luma_count = mode_value_count[s.luma_mode];
    for (unsigned i = 1; i < s.luma_count; ++i) {
        reader.refill();
        s.luma[i] = read_symbol(reader, tables, stream::luma_code_table, escapes);
    }
    const auto mask = [&]() __attribute__((always_inline)) {
        return read_symbol(reader, tables, stream::mask_code_table, escapes);
    };
    s.masks = {0, 0};
    switch (s.luma_mode) {
    case mode_whole:
        if (spread_index(s.luma[0]) != 0) {
            reader.refill();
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
        reader.refill();
        if (spread_index(s.luma[0]) != 0) s.masks[0] = mask();
        if (spread_index(s.luma[1]) != 0) s.masks[1] = mask();
        break;
    case mode_quadrants:
        // First mask TL and BL, second TR and BR; luma order is TL, BL, BR, TR.
        reader.refill();
        if ((spread_index(s.luma[0]) | spread_index(s.luma[1])) != 0) s.masks[0] = mask();
        if ((spread_index(s.luma[2]) | spread_index(s.luma[3])) != 0) s.masks[1] = mask();
        break;
    default:
        break;  // sixteen values carry no masks
    }
}

// Reads one block's elements.  Only the entries the counts cover are
// written; the rest keep what they held.
template <uint16_t colour_mode, class Reader>
[[gnu::always_inline]] inline void parse_block_as(Reader& reader, const VersionTables& tables, BlockSyntax& s) {
    const bool escapes = tables.escapes;
    s.chroma_mode = mode_whole;
    s.pair_count = 0;
    reader.refill();
    if constexpr (colour_mode != colour_grey) {
        s.pairs[0] = read_symbol(reader, tables, stream::pair_code_table, escapes);
        s.pair_count = 1;
        if constexpr (colour_mode == colour_modes) {
            // The first pair covers the mode's first region; the rest follow.
            s.chroma_mode = read_mode(reader, tables);
            parse_chroma_rest(reader, tables, escapes, s);
        }
    }
    // At most 21 + 3 bits since the last refill.
    s.luma[0] = read_luma_and_mode(reader, tables, s.luma_mode, escapes);
    parse_luma_rest(reader, tables, escapes, s);
}

template <class Reader>
inline void parse_block(Reader& reader, const VersionTables& tables, uint16_t colour_mode, BlockSyntax& out) {
    switch (colour_mode) {
    case colour_grey: parse_block_as<colour_grey>(reader, tables, out); break;
    case colour_modes: parse_block_as<colour_modes>(reader, tables, out); break;
    default: parse_block_as<colour_single_pair>(reader, tables, out); break;
    }
}

}  // namespace kaz::decoder
