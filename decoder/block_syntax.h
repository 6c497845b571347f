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
#include "stream/block_grammar.h"
#include "stream/code_tables.h"

namespace kaz::decoder {

// The grammar's words (stream/block_grammar.h).
using stream::BlockMode;
using stream::mode_whole;
using stream::mode_halves_tb;
using stream::mode_halves_lr;
using stream::mode_quadrants;
using stream::mode_sixteen;
using stream::mode_value_count;
using stream::ColourMode;
using stream::colour_single_pair;
using stream::colour_grey;
using stream::colour_modes;
using stream::serpentine_order;
using stream::spread_index;
using stream::luma_index;
using stream::pair_u_index;
using stream::pair_v_index;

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

// The luma-and-mode lookup entry (decoder_tables.h has the layout): the
// mode is mode_not_in_entry when its bits lie beyond the peek and are read
// on their own.  A block of one luma region whose spread is 0 sends no
// masks: its entry says so in luma_no_masks, so that the common block, one
// region with masks, is told apart by a single test of luma_path_bits.
inline constexpr uint8_t mode_not_in_entry = 7;
inline constexpr uint32_t luma_no_masks = 1u << 19;
inline constexpr uint32_t luma_path_bits = 15u << 16;
constexpr uint8_t luma_mode_entry_mode(uint32_t entry) { return static_cast<uint8_t>((entry >> 16) & 7); }
// The entry's fields apart from the bits it takes.
constexpr uint32_t luma_mode_fields(uint8_t symbol, uint8_t mode) {
    const bool no_masks = mode == stream::mode_whole && stream::spread_index(symbol) == 0;
    return uint32_t{symbol} << 8 | uint32_t{mode} << 16 | (no_masks ? luma_no_masks : 0);
}

// The quick lookup entry of a 13-bit peek (0: look it up in full).
[[gnu::always_inline]] inline uint16_t quick_entry(const VersionTables& tables, unsigned quick, uint32_t peek) {
    const unsigned prefix = peek >> (stream::max_code_length - quick_lookup_bits[quick]);
    return tables.quick_lookup[quick_lookup_base[quick] + prefix];
}
[[gnu::always_inline]] inline uint32_t quick_luma_mode_entry(const VersionTables& tables, uint32_t peek) {
    return tables.quick_luma_mode[peek >> (stream::max_code_length - quick_lookup_bits[quick_luma_and_mode])];
}

// The pair-and-mode entry of a 13-bit peek (0: read the pair and the mode
// one by one).
[[gnu::always_inline]] inline uint32_t quick_pair_mode_entry(const VersionTables& tables, uint32_t peek) {
    return tables.quick_pair_mode[peek >> (stream::max_code_length - quick_pair_mode_bits)];
}
constexpr uint8_t pair_mode_entry_mode(uint32_t entry) { return static_cast<uint8_t>((entry >> 16) & 7); }

// Reading one symbol with code table `table`: one 13-bit peek, one lookup
// that gives the symbol and its length (a second one for the rare long
// code), one skip.  `escapes` is the
// version's (tables.escapes), passed in so a strip loop holds it in a register.
template <class Reader>
[[gnu::always_inline]] inline uint8_t read_symbol(Reader& reader, const VersionTables& tables, unsigned table,
                                                  bool escapes) {
    // The quick lookup's index straight from the cache, one shift; the full
    // peek only for the rare entry looked up in full.
    uint16_t entry = tables.quick_lookup[quick_lookup_base[table] + reader.peek_bits(quick_lookup_bits[table])];
    if (entry == 0) [[unlikely]] {
        // A top-up waiting behind this lookup covers only the quick peek.
        reader.settle();
        const uint32_t peek = reader.peek_bits(stream::max_code_length);
        if (escapes && peek == 0) {
            const uint8_t symbol = static_cast<uint8_t>(reader.peek_bits(stream::escape_length));
            reader.skip_bits(stream::escape_length);
            return symbol;
        }
        entry = tables.symbol_lookup[table][peek];
    }
    reader.skip_entry(entry);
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
    reader.skip_entry(entry);
    return entry_symbol(entry);
}

// Reading a luma symbol and the luma mode behind it, in one lookup whenever
// the mode's bits lie within the same 13-bit peek.  Returns the entry
// (luma_mode_fields and the bits it took); its mode is mode_not_in_entry
// when the mode is still to be read (resolve_luma_mode).
template <class Reader>
[[gnu::always_inline]] inline uint32_t read_luma_and_mode_entry(Reader& reader, const VersionTables& tables,
                                                                bool escapes) {
    uint32_t entry = tables.quick_luma_mode[reader.peek_bits(quick_lookup_bits[quick_luma_and_mode])];
    if (entry == 0) [[unlikely]] {
        reader.settle();
        const uint32_t peek = reader.peek_bits(stream::max_code_length);
        if (escapes && peek == 0) {
            const uint8_t symbol = static_cast<uint8_t>(reader.peek_bits(stream::escape_length));
            reader.skip_bits(stream::escape_length);
            return luma_mode_fields(symbol, read_mode(reader, tables));
        }
        entry = tables.luma_mode_lookup[peek];
    }
    reader.skip_entry(entry);
    return entry;
}

// The mode of a long luma code, read on its own: the cache tops up first, so
// that the block's further symbols find the bits they count on.
template <class Reader>
[[gnu::always_inline]] inline uint32_t resolve_luma_mode(Reader& reader, const VersionTables& tables, uint32_t entry) {
    if (luma_mode_entry_mode(entry) != mode_not_in_entry) return entry;
    reader.refill();
    return luma_mode_fields(entry_symbol(entry), read_mode(reader, tables));
}

template <class Reader>
[[gnu::always_inline]] inline uint32_t read_luma_and_mode(Reader& reader, const VersionTables& tables,
                                                          bool escapes) {
    return resolve_luma_mode(reader, tables, read_luma_and_mode_entry(reader, tables, escapes));
}

template <class Reader>
[[gnu::always_inline]] inline uint8_t read_luma_and_mode(Reader& reader, const VersionTables& tables,
                                                         uint8_t& mode, bool escapes) {
    const uint32_t fields = read_luma_and_mode(reader, tables, escapes);
    mode = luma_mode_entry_mode(fields);
    return entry_symbol(fields);
}

// The grammar's parts.  Reader: the strip's bit cache (strip_bit_cache.h),
// or anything with its peek_bits, skip_bits, refill, refill_behind and
// settle.  read_block says where the refills stand.  All of it is inlined
// into the strip's parse loop, so the reader stays in registers.

// A top-up before the next symbol: with escapes before its peek, which may
// take 21 bits; without, behind its lookup (the bits held cover its quick
// peek).
template <class Reader>
[[gnu::always_inline]] inline void top_up(Reader& reader, bool escapes) {
    if (escapes) {
        reader.refill();
    } else {
        reader.refill_behind();
    }
}

// Symbols 1 to count - 1 of one code table, a top-up before every run of
// three (two with escapes): at most 39 bits (42) between two top-ups.
template <class Reader>
[[gnu::always_inline]] inline void read_symbol_runs(Reader& reader, const VersionTables& tables, unsigned table,
                                                    bool escapes, std::array<uint8_t, 16>& out, unsigned count) {
    const unsigned run = escapes ? 2 : 3;
    for (unsigned i = 1; i < count; i += run) {
        top_up(reader, escapes);
        const unsigned end = std::min(count, i + run);
        for (unsigned j = i; j < end; ++j) out[j] = read_symbol(reader, tables, table, escapes);
    }
}

// The same for a count known at compile time: the reads unroll, with no
// loop whose length changes from block to block.
template <unsigned count, class Reader>
[[gnu::always_inline]] inline void read_symbol_runs(Reader& reader, const VersionTables& tables, unsigned table,
                                                    bool escapes, std::array<uint8_t, 16>& out) {
    const unsigned run = escapes ? 2 : 3;
#pragma GCC unroll 16
    for (unsigned j = 1; j < count; ++j) {
        if ((j - 1) % run == 0) top_up(reader, escapes);
        out[j] = read_symbol(reader, tables, table, escapes);
    }
}

// The further pair symbols of s.chroma_mode; s.pairs[0] is read.  The
// caller tops up before the luma symbol that follows.
template <class Reader>
[[gnu::always_inline]] inline void parse_chroma_rest(Reader& reader, const VersionTables& tables, bool escapes,
                                                     BlockSyntax& s) {
    s.pair_count = mode_value_count[s.chroma_mode];
    read_symbol_runs(reader, tables, stream::pair_code_table, escapes, s.pairs, s.pair_count);
}

// The further luma symbols and the masks of s.luma_mode; s.luma[0] is read.
// Masks follow for each region group with a non-zero spread; a mask not sent
// stays 0.
template <class Reader>
[[gnu::always_inline]] inline void parse_luma_rest(Reader& reader, const VersionTables& tables, bool escapes,
                                                   BlockSyntax& s) {
    s.luma_count = mode_value_count[s.luma_mode];
    read_symbol_runs(reader, tables, stream::luma_code_table, escapes, s.luma, s.luma_count);
    const auto mask = [&]() __attribute__((always_inline)) {
        return read_symbol(reader, tables, stream::mask_code_table, escapes);
    };
    s.masks = {0, 0};
    switch (s.luma_mode) {
    case mode_whole:
        if (spread_index(s.luma[0]) != 0) {
            top_up(reader, escapes);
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
        top_up(reader, escapes);
        if (spread_index(s.luma[0]) != 0) s.masks[0] = mask();
        if (spread_index(s.luma[1]) != 0) s.masks[1] = mask();
        break;
    case mode_quadrants:
        // First mask TL and BL, second TR and BR; luma order is TL, BL, BR, TR.
        top_up(reader, escapes);
        if ((spread_index(s.luma[0]) | spread_index(s.luma[1])) != 0) s.masks[0] = mask();
        if ((spread_index(s.luma[2]) | spread_index(s.luma[3])) != 0) s.masks[1] = mask();
        break;
    default:
        // Sixteen values carry no masks; the top-up leaves the next block
        // the bits it counts on.
        top_up(reader, escapes);
        break;
    }
}

// The block grammar, the one every caller parses with: reads one block of a
// stream of version `version` and hands what it found to `visit`, which is
// inlined with it.
//   visit.template two_level<layout>(pair, chroma_regions, syntax, luma, first_mask, second_mask)
//       a block of two-level luma regions laid out as luma mode `layout`
//       (0 to 3): its one pair (none in a grey frame) or, with
//       chroma_regions, the chroma mode and pairs in syntax; the luma
//       symbols of its regions in the order sent; its masks as they apply
//       (0 when not sent).
//   visit.general(syntax)
//       any other block (sixteen luma values or sixteen pairs), its whole
//       syntax.
// The top-ups.  A refill leaves the cache 64 true bits (strip_bit_cache.h);
// a symbol takes at most 13 (21 for an escape, version 2.0 only), a mode
// 3, and no peek reaches past the longest code of its table.  What stands
// between two top-ups, with the peek that follows, stays within 64 bits.
// Without escapes, a block tops up right before its first luma symbol,
// behind that symbol's lookup: the bits still held cover its quick peek,
// and a quick lookup that misses joins the top-up first (settle).  The bits
// loaded serve the rest of a block of one region and the next block up to
// the same point: luma symbol with its mode 13 (a longer luma code tops up
// before its mode), masks 26, pair 13, then the next luma symbol's quick
// peek of 12: 64 (with a chroma mode: pair and mode in one lookup 11, 62;
// a pair and mode read one by one top up between the two, after at most
// 39 + 13 bits, and again before the luma symbol).
// Blocks of more regions top up again, behind a lookup each time, where at
// least 35 bits are held.
// With escapes, a block tops up at its start and after its first luma
// symbol and mode, before the next peek each time.
// Version 1.1 sends no mode bits: every block is one pair (or grey) and one
// luma region.
template <uint16_t colour_mode, uint8_t version, class Reader, class Visitor>
[[gnu::always_inline]] inline void read_block(Reader& reader, const VersionTables& values, BlockSyntax& syntax,
                                              Visitor& visit) {
    constexpr bool escapes = version == stream::version_2_0;
    constexpr bool has_modes = version != stream::version_1_1;
    // Where the bits left may not hold the next symbol's escape, the top-up
    // comes before its peek; otherwise it waits behind it.
    const auto top_up = [&]() __attribute__((always_inline)) {
        if constexpr (escapes) {
            reader.refill();
        } else {
            reader.refill_behind();
        }
    };
    const auto mask_if = [&](bool sent) __attribute__((always_inline)) {
        return sent ? read_symbol(reader, values, stream::mask_code_table, escapes) : uint8_t{0};
    };
    // The luma symbol and its mode as luma_mode_fields.
    const auto luma_and_mode = [&]() __attribute__((always_inline)) {
        if constexpr (has_modes) return read_luma_and_mode_entry(reader, values, escapes);
        return luma_mode_fields(read_symbol(reader, values, stream::luma_code_table, escapes), mode_whole);
    };
    if constexpr (escapes) reader.refill();
    uint8_t pair = 0;
    uint8_t chroma_mode = mode_whole;
    if constexpr (colour_mode == colour_modes && has_modes) {
        // The pair and its chroma mode in one lookup; one by one when they
        // do not both lie within its peek (a long pair code, an escape).
        const uint32_t entry = values.quick_pair_mode[reader.peek_bits(quick_pair_mode_bits)];
        if (entry != 0) [[likely]] {
            reader.skip_entry(entry);
            pair = entry_symbol(entry);
            chroma_mode = pair_mode_entry_mode(entry);
        } else {
            pair = read_symbol(reader, values, stream::pair_code_table, escapes);
            if constexpr (!escapes) reader.refill_behind();
            chroma_mode = read_mode(reader, values);
        }
    } else if constexpr (colour_mode != colour_grey) {
        pair = read_symbol(reader, values, stream::pair_code_table, escapes);
    }
    // The top-up before the luma symbol.
    constexpr bool top_up_before_luma = !escapes;
    uint32_t luma_fields = luma_mode_fields(0, mode_sixteen);
    // A pair per chroma region (chroma modes 1 to 3): the further pairs go
    // into the syntax, which a block of sixteen luma values takes on.
    bool chroma_regions = false;
    if (chroma_mode == mode_whole) [[likely]] {
        if constexpr (top_up_before_luma) reader.refill_behind();
        luma_fields = luma_and_mode();
    } else if (chroma_mode != mode_sixteen) {
        syntax.chroma_mode = chroma_mode;
        syntax.pairs[0] = pair;
        if (chroma_mode == mode_quadrants) {
            syntax.pair_count = 4;
            read_symbol_runs<4>(reader, values, stream::pair_code_table, escapes, syntax.pairs);
        } else {
            syntax.pair_count = 2;
            read_symbol_runs<2>(reader, values, stream::pair_code_table, escapes, syntax.pairs);
        }
        top_up();
        luma_fields = luma_and_mode();
        chroma_regions = true;
    }
    // A mode still to be read is never the common block's.
    if ((luma_fields & luma_path_bits) != 0) [[unlikely]] luma_fields = resolve_luma_mode(reader, values, luma_fields);
    if constexpr (escapes) reader.refill();
    uint8_t luma = entry_symbol(luma_fields);
    std::array<uint8_t, 4> luma_symbols{luma, 0, 0, 0};
    if ((luma_fields & luma_path_bits) == 0) [[likely]] {
        // One region with its masks.
        uint8_t first_mask = read_symbol(reader, values, stream::mask_code_table, escapes);
        uint8_t second_mask = read_symbol(reader, values, stream::mask_code_table, escapes);
        // Version 1.1 sends pixels 8 to 15 first.
        if constexpr (version == stream::version_1_1) std::swap(first_mask, second_mask);
        visit.template two_level<mode_whole>(pair, chroma_regions, syntax, luma_symbols, first_mask, second_mask);
        return;
    }
    uint8_t luma_mode = luma_mode_entry_mode(luma_fields);
    if (luma_mode == mode_whole) {
        // One region of spread 0: no masks.
        visit.template two_level<mode_whole>(pair, chroma_regions, syntax, luma_symbols, uint8_t{0}, uint8_t{0});
        return;
    }
    if constexpr (has_modes) {
        switch (luma_mode) {
        case mode_halves_tb:
        case mode_halves_lr: {
            luma_symbols[1] = read_symbol(reader, values, stream::luma_code_table, escapes);
            top_up();
            const uint8_t first_mask = mask_if(spread_index(luma) != 0);
            const uint8_t second_mask = mask_if(spread_index(luma_symbols[1]) != 0);
            if (luma_mode == mode_halves_tb) {
                visit.template two_level<mode_halves_tb>(pair, chroma_regions, syntax, luma_symbols, first_mask,
                                                         second_mask);
            } else {
                visit.template two_level<mode_halves_lr>(pair, chroma_regions, syntax, luma_symbols, first_mask,
                                                         second_mask);
            }
            // A top-up no mask took joins now: every block then ends
            // with none waiting, which the loop can count on.
            reader.settle();
            break;
        }
        case mode_quadrants: {
            luma_symbols[1] = read_symbol(reader, values, stream::luma_code_table, escapes);
            // 26 bits since the top-up: at least 30 held (with escapes, 42).
            if constexpr (!escapes) reader.refill_behind();
            luma_symbols[2] = read_symbol(reader, values, stream::luma_code_table, escapes);
            if constexpr (escapes) reader.refill();
            luma_symbols[3] = read_symbol(reader, values, stream::luma_code_table, escapes);
            // 26 bits since the top-up (21 with escapes): at least 30 held.
            top_up();
            // First mask TL and BL, second TR and BR; luma order is TL, BL, BR, TR.
            const uint8_t first_mask = mask_if((spread_index(luma) | spread_index(luma_symbols[1])) != 0);
            const uint8_t second_mask =
                mask_if((spread_index(luma_symbols[2]) | spread_index(luma_symbols[3])) != 0);
            visit.template two_level<mode_quadrants>(pair, chroma_regions, syntax, luma_symbols, first_mask,
                                                     second_mask);
            // A top-up no mask took joins now: every block then ends
            // with none waiting, which the loop can count on.
            reader.settle();
            break;
        }
        default: {
            // Any other block: the rest of its syntax.
            if (!chroma_regions) {
                syntax.chroma_mode = chroma_mode;
                syntax.pair_count = colour_mode == colour_grey ? 0 : 1;
                syntax.pairs[0] = pair;
                if (chroma_mode == mode_sixteen) {
                    parse_chroma_rest(reader, values, escapes, syntax);
                    top_up();
                    luma = read_luma_and_mode(reader, values, luma_mode, escapes);
                }
            }
            syntax.luma[0] = luma;
            syntax.luma_mode = luma_mode;
            parse_luma_rest(reader, values, escapes, syntax);
            visit.general(syntax);
            // A top-up no mask took joins now: every block then ends
            // with none waiting, which the loop can count on.
            reader.settle();
            break;
        }
        }
    }
}

}  // namespace kaz::decoder
