// The decoder's tables: the fixed ones, built once at start-up, and the
// per-version ones, rebuilt when a stream of another version is opened
// (right after the code tables).  Nothing here changes while frames play.
#pragma once

#include <array>
#include <cstdint>

#include "display/output_tables.h"

namespace kaz::decoder {

// Channel sums reach Y + the largest colour term: 255 + 453 (version 3.0
// blue).  The output tables are carried on past the display's 560 entries
// with the full component value, so no sum needs limiting before a lookup.
inline constexpr unsigned output_sum_count = 768;

// Two levels of a luma region: mean - below and mean + above.
struct Deviation {
    uint8_t below = 0;
    uint8_t above = 0;
    friend bool operator==(const Deviation&, const Deviation&) = default;
};

struct FixedTables {
    // r[0] = 16384, r[k] = 16384 x sqrt((16 - k) / k) rounded, k = 1..15.
    std::array<uint16_t, 16> ratio_table{};

    // Grey palette index per luma, one table per dither variant
    // (variant = column parity + 2 x row parity).
    std::array<std::array<uint8_t, 256>, 4> grey_tables{};
    // The same four indices of a luma as one value, variant k in byte k.
    std::array<uint32_t, 256> grey_variants{};

    // 256-colour form, all four variants per entry (variant k in byte k).
    std::array<uint32_t, output_sum_count> palette_red{};
    std::array<uint32_t, output_sum_count> palette_green{};
    std::array<uint32_t, output_sum_count> palette_blue{};

    // 65,536-colour form, per pixel variant k: red already in the high byte
    // and green already taken from the opposite variant 3 - k, so a pixel of
    // variant k is direct_red[k][r] | direct_green[k][g] | direct_blue[k][b].
    std::array<std::array<uint16_t, output_sum_count>, 4> direct_red{};
    std::array<std::array<uint16_t, output_sum_count>, 4> direct_green{};
    std::array<std::array<uint16_t, output_sum_count>, 4> direct_blue{};
};

// Start-up, after the display's colour output tables.
void build_fixed_tables(const display::OutputTables& output, FixedTables& tables);

// The quick lookups: the pair, luma and mask code tables, then the luma
// symbol and mode.  The luma symbol with its mode takes the most bits and
// gets the widest prefix; every mask code of either version fits 11 bits,
// so a wider mask prefix would only take first-level cache from the
// others.  quick_lookup_base[3] is the total of the first three (the luma
// symbol with its mode has a table of its own).
inline constexpr unsigned quick_luma_and_mode = 3;
inline constexpr std::array<unsigned, 4> quick_lookup_bits{10, 11, 11, 12};
inline constexpr std::array<unsigned, 4> quick_lookup_base = [] {
    std::array<unsigned, 4> base{};
    for (unsigned i = 0; i < 3; ++i) base[i + 1] = base[i] + (1u << quick_lookup_bits[i]);
    return base;
}();

// The pair symbol and the chroma mode behind it (colour mode 2) come from
// one lookup of the first quick_pair_mode_bits bits whenever both codes lie
// within them, as they do for nearly every block.
inline constexpr unsigned quick_pair_mode_bits = 11;

// Lookup entries keep the bits they take in their low six bits, so a
// symbol's skip is a shift by the entry itself (a 64-bit shift uses only
// those six bits), with nothing in between: every symbol's start waits on
// that skip.  Symbol entries: the bits taken in bits 0 to 5, the symbol in
// bits 8 to 15.  Luma-and-mode entries: the bits taken in bits 0 to 5, the
// luma symbol in bits 8 to 15, the mode in bits 16 to 18, and bit 19 set
// for a block of one region whose spread is 0 (it sends no masks).
// Pair-and-mode entries: the bits taken in bits 0 to 5, the pair symbol in
// bits 8 to 15, the chroma mode in bits 16 to 18.
constexpr unsigned entry_bits(uint32_t entry) { return entry & 63; }
constexpr uint8_t entry_symbol(uint32_t entry) { return static_cast<uint8_t>(entry >> 8); }

struct VersionTables {
    uint8_t version = 0;  // 0 until built

    // Symbol decoding, derived from the version's code tables: per code table
    // and 13-bit peek, the entry of the symbol and its code length
    // (entries no code covers give symbol 0 with symbol 0's length).
    std::array<std::array<uint16_t, 8192>, 3> symbol_lookup{};
    // Version 2.0: a 13-bit peek of 0 starts an escape, the plain symbol in
    // the 8 bits that follow.
    bool escapes = false;
    // Per 3-bit peek: the entry of the block mode and the bits it takes
    // (version 1.1: mode 0 and no bits for every peek).
    std::array<uint16_t, 8> mode_lookup{};
    // Per 13-bit peek: the luma symbol (code table 1) and, when its bits
    // follow within the peek, the luma mode behind it (block_syntax.h has
    // the layout).  Saves a lookup on the path every block takes.
    std::array<uint32_t, 8192> luma_mode_lookup{};
    // The same entries indexed by the first few bits of the peek, small
    // enough to stay in the first-level cache together: one entry per
    // prefix whose 13-bit entries all agree and whose bits lie within the
    // prefix, and 0 for every other prefix (a long code, an escape), which
    // is then looked up in full.  quick_lookup_base and quick_lookup_bits
    // place each table.
    std::array<uint16_t, quick_lookup_base[3]> quick_lookup{};
    std::array<uint32_t, 1u << quick_lookup_bits[quick_luma_and_mode]> quick_luma_mode{};
    // Per prefix of quick_pair_mode_bits bits: the pair-and-mode entry when
    // the pair's code and the mode's bits behind it lie within the prefix,
    // else 0 (the pair and the mode are then read one by one).
    std::array<uint32_t, 1u << quick_pair_mode_bits> quick_pair_mode{};

    // Steps, two's complement bytes; predictors add them modulo 256.
    std::array<uint8_t, 32> luma_levels{};
    std::array<uint8_t, 16> chroma_levels{};
    std::array<uint8_t, 8> spread_levels{};
    // Per pair symbol: the U step in the high byte, the V step in the low byte.
    std::array<uint16_t, 256> chroma_steps{};
    // The same steps with U in bits 0 to 7 and V in bits 16 to 23.
    std::array<uint32_t, 256> chroma_pair_steps{};
    // Entry 16 x spread index + count of marked pixels (out of 16).
    std::array<Deviation, 128> deviation_table{};
    // The same entries as (256 - below) | above << 16, for the rebuild's
    // two levels in one addition (block_reconstruct.h); entry 128, where
    // a region of the last spread index with every pixel marked lands,
    // repeats entry 0 as the deviation table's index wraps.
    std::array<uint32_t, 129> level_offsets{};
    // mean x 0x10001 + a level offsets entry holds 256 + mean - below in its
    // low half and mean + above in its high half: each limited to 0 to 255
    // here.
    std::array<uint8_t, 512> low_levels{};
    std::array<uint8_t, 512> high_levels{};
    // The two masks of a block of one region in one addition: the marked
    // pixels in the low 16 bits (the first mask's pixels 0 to 7, bit 7
    // first, the second's 8 to 15) and the count of marked pixels from bit
    // 16.  Kept here beside the tables the same block reads.
    std::array<std::array<uint32_t, 256>, 2> whole_mask_terms{};
    // For blocks of two or four regions: marked pixels per mask count
    // (bits set), and the mask as marked pixels (bit i = pixel i) laid out
    // as rows (pixels 0 to 7, bit 7 first) or as column pairs (pixels 0, 1,
    // 4, 5, 8, 9, 12, 13), as block_reconstruct.h has them.
    std::array<uint8_t, 256> mask_counts{};
    // Per luma symbol: its luma step in the low byte, 16 x its spread index
    // (the row of the level offsets) in the high byte.
    std::array<uint16_t, 256> luma_symbol_terms{};
    std::array<uint16_t, 256> row_mask_pixels{};
    std::array<uint16_t, 256> pair_mask_pixels{};

    // The colourless (U, V) pair; grey frames carry it everywhere.
    uint8_t neutral_u = 0;
    uint8_t neutral_v = 0;

    // Colour terms: blue_term[U], red_term[V], and
    // green_term(U, V) = green_u_term[U] - green_v_term[V], or 0 if negative.
    std::array<uint16_t, 256> blue_term{};
    std::array<uint16_t, 256> red_term{};
    std::array<uint16_t, 256> green_u_term{};
    std::array<uint16_t, 256> green_v_term{};
};

// Per-version step for version byte 0x11, 0x20 or 0x30, right after the code
// tables; false (tables unchanged) for any other.  The symbol lookups come
// from the stream's own code table construction for the version.
bool build_version_tables(uint8_t version, const FixedTables& fixed, VersionTables& tables);

// The colour terms of one pair, once per pair as blocks are rebuilt.
struct ColourTerms {
    uint16_t red = 0;
    uint16_t green = 0;
    uint16_t blue = 0;
    friend bool operator==(const ColourTerms&, const ColourTerms&) = default;
};

inline ColourTerms colour_terms(const VersionTables& t, uint8_t u, uint8_t v) {
    const int green = int{t.green_u_term[u]} - int{t.green_v_term[v]};
    return {t.red_term[v], static_cast<uint16_t>(green < 0 ? 0 : green), t.blue_term[u]};
}

}  // namespace kaz::decoder
