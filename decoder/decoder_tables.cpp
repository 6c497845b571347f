/*
 * Packs the display's colour tables, the stream's code tables and the level sets into lookups for
 * decoding. The fixed tables must be built first, since the per-version build divides by their
 * ratio table. For a version, the step and deviation tables come first, then the colour terms,
 * then the symbol entries. Later tables are folded from earlier ones in the same structure, ending
 * with short-prefix copies of the 13-bit lookups.
 */
#include "decoder/decoder_tables.h"

#include <bit>
#include <cmath>
#include <memory>

#include "decoder/block_reconstruct.h"
#include "decoder/block_syntax.h"
#include "decoder/legacy_levels.h"
#include "stream/code_tables.h"
#include "stream/value_levels.h"

namespace kaz::decoder {

namespace {

// Entry 0 is set by hand because the formula divides by k. The largest entry, r[1] = 63455, fits
// 16 bits, and the smallest, r[15] = 4230, stays above 0, which build_value_tables needs because
// it divides by these entries.
void build_ratio_table(std::array<uint16_t, 16>& r) {
    r[0] = 16384;
    for (unsigned k = 1; k < 16; ++k) {
        r[k] = static_cast<uint16_t>(std::lround(16384.0 * std::sqrt(double(16 - k) / double(k))));
    }
}

// q = 128 Y / 131 spread over the four dither positions: each carries q / 4,
// and the rest raises variants 2, 1 and 3 in that order.
void build_grey_tables(std::array<std::array<uint8_t, 256>, 4>& grey) {
    for (unsigned y = 0; y < 256; ++y) {
        const unsigned q = 128 * y / 131;
        // Luma 100 gives q = 97, so a = 24 and e = 1: variant 2 holds 25 and the others 24. The
        // four entries add up to q for every luma.
        const unsigned a = q / 4;
        const unsigned e = q % 4;
        grey[0][y] = static_cast<uint8_t>(a);
        grey[1][y] = static_cast<uint8_t>(a + (e >= 2 ? 1 : 0));
        grey[2][y] = static_cast<uint8_t>(a + (e >= 1 ? 1 : 0));
        grey[3][y] = static_cast<uint8_t>(a + (e == 3 ? 1 : 0));
    }
}

// Sums past the display's last entry show the full component value, as the
// display's own entries from 255 + bias on do.
template <class Out, class In>
void extend(Out& out, const In& in) {
    for (unsigned i = 0; i < out.size(); ++i) out[i] = in[i < in.size() ? i : in.size() - 1];
}

void build_output_copies(const display::OutputTables& output, FixedTables& t) {
    extend(t.palette_red, output.palette_form.red_table);
    extend(t.palette_green, output.palette_form.green_table);
    extend(t.palette_blue, output.palette_form.blue_table);
    const display::DirectOutputTables& d = output.direct_form;
    for (unsigned k = 0; k < 4; ++k) {
        for (unsigned i = 0; i < output_sum_count; ++i) {
            // Indices past the display's table repeat its last entry, as extend does for the
            // palette form.
            const unsigned j = i < display::output_index_count ? i : display::output_index_count - 1;
            t.direct_red[k][i] = static_cast<uint16_t>(d.red_table[k][j] << 8);
            t.direct_green[k][i] = d.green_table[3 - k][j];
            t.direct_blue[k][i] = d.blue_table[k][j];
        }
    }
}

// The order of the loops matters: the packed tables read the plain levels back from t, and
// level_offsets reads deviation_table. On a rebuild, a loop moved too early would pick up the
// previous version's values.
void build_value_tables(const stream::ValueLevels& levels, const FixedTables& fixed, VersionTables& t) {
    for (unsigned i = 0; i < 32; ++i) t.luma_levels[i] = static_cast<uint8_t>(levels.luma_levels[i]);
    for (unsigned i = 0; i < 16; ++i) t.chroma_levels[i] = static_cast<uint8_t>(levels.chroma_levels[i]);
    t.spread_levels = levels.spread_levels;
    for (unsigned s = 0; s < 256; ++s) {
        // Reading the levels back as unsigned bytes keeps a negative V step from spreading its
        // sign bits over the U step.
        t.chroma_steps[s] = static_cast<uint16_t>((t.chroma_levels[s >> 4] << 8) | t.chroma_levels[s & 15]);
        t.chroma_pair_steps[s] = uint32_t{t.chroma_levels[s >> 4]} | uint32_t{t.chroma_levels[s & 15]} << 16;
    }
    // below = s r[k] / 16384 and above = s 16384 / r[k], kept to a byte: the
    // version 1.1/2.0 set's two largest values do not fit and wrap.
    for (unsigned c = 0; c < 8; ++c) {
        const uint32_t s = t.spread_levels[c];
        for (unsigned k = 0; k < 16; ++k) {
            const uint32_t r = fixed.ratio_table[k];
            // With s = 10 and k = 4, r is 28378, giving below = 17 and above = 5. Before
            // truncation k x below equals (16 - k) x above, so lowering k pixels and raising the
            // rest keeps the mean.
            t.deviation_table[16 * c + k] = {static_cast<uint8_t>(s * r / 16384),
                                             static_cast<uint8_t>(s * 16384 / r)};
        }
    }
    // The low index is biased by 256 so that a negative level still has an entry: mean 10 with
    // below 17 reads entry 249 and gives 0. Mean 250 with above 10 reads high entry 260 and gives
    // 255.
    for (unsigned i = 0; i < 512; ++i) {
        t.low_levels[i] = static_cast<uint8_t>(i < 256 ? 0 : i - 256);
        t.high_levels[i] = static_cast<uint8_t>(i < 255 ? i : 255);
    }
    for (unsigned m = 0; m < 256; ++m) {
        uint32_t pixels = 0;
        for (unsigned i = 0; i < 8; ++i) {
            if (m & (0x80u >> i)) pixels |= 1u << i;
        }
        const uint32_t count = uint32_t(std::popcount(m)) << 16;
        // Mask 0xC0 gives 0x20003 as first mask and 0x20300 as second. The two use separate pixel
        // bytes, so adding them carries nothing into the count, which reaches at most 16.
        t.whole_mask_terms[0][m] = pixels | count;
        t.whole_mask_terms[1][m] = pixels << 8 | count;
        t.mask_counts[m] = static_cast<uint8_t>(std::popcount(m));
        // The shift by 12 leaves 16 x the spread index in the high byte: index 5 gives 0x50 = 80,
        // the start of its row.
        t.luma_symbol_terms[m] = static_cast<uint16_t>(t.luma_levels[luma_index(static_cast<uint8_t>(m))] |
                                                       spread_index(static_cast<uint8_t>(m)) << 12);
        t.row_mask_pixels[m] = reconstruct_detail::row_mask_pixels[m];
        t.pair_mask_pixels[m] = reconstruct_detail::pair_mask_pixels[m];
    }
    for (unsigned i = 0; i < t.level_offsets.size(); ++i) {
        const Deviation d = t.deviation_table[i & 127];
        // Below 17 and above 5 give halves of 239 and 5; adding mean 100 to both yields 339 and
        // 105. The low half reaches at most 511, so it cannot carry into the high one.
        t.level_offsets[i] = (256u - d.below) | uint32_t{d.above} << 16;
    }
}

// Version 3.0 colour model: U = 128 + 144 (B - Y) / 256, V = 128 + 183 (R - Y) / 256.
void build_terms_v3(VersionTables& t) {
    for (unsigned i = 0; i < 256; ++i) {
        t.blue_term[i] = static_cast<uint16_t>(256 * i / 144);
        t.red_term[i] = static_cast<uint16_t>(256 * i / 183);
        // The factors are 29/150 of the blue term's and 77/150 of the red term's. The unsigned
        // subtraction stays positive, as the quotient reaches only 87.
        t.green_u_term[i] = static_cast<uint16_t>(256 - 7424 * i / 21600);
        t.green_v_term[i] = static_cast<uint16_t>(19712 * i / 27450);
    }
    // At this pair the terms are red 179, green 213 - 91 = 122 and blue 227. The legacy terms must
    // give the same offsets at their own neutral pair, because both share the fixed output tables.
    t.neutral_u = 128;
    t.neutral_v = 128;
}

// Versions 1.1 and 2.0: plain differences stored inverted, B = Y + 126 - U
// and R = Y + 127 - V.
void build_terms_legacy(VersionTables& t) {
    for (unsigned i = 0; i < 256; ++i) {
        const unsigned inverted = 255 - i;
        // The added constants match version 3.0's offsets: U = 126 gives 129 + 98 = 227, and V =
        // 127 gives 128 + 51 = 179.
        t.blue_term[i] = static_cast<uint16_t>(inverted + 98);
        t.red_term[i] = static_cast<uint16_t>(inverted + 51);
        t.green_u_term[i] = static_cast<uint16_t>(256 - (29 * inverted / 150 + 19));
        t.green_v_term[i] = static_cast<uint16_t>(77 * inverted / 150 + 26);
    }
    t.neutral_u = 126;
    t.neutral_v = 127;
}

// A prefix stands for its 13-bit entries when they are all the same entry
// and take no more bits than the prefix holds.  With escapes, the all-zero
// prefix may start one and is always looked up in full.
template <class Entry>
void build_prefix_lookup(const std::array<Entry, 8192>& full, unsigned bits, bool escapes, Entry* quick) {
    // With 10 bits a prefix covers 8 full entries: a 9-bit code fills two whole prefixes, while a
    // 12-bit code fills only two of the 8 entries and leaves 0.
    const unsigned span = 1u << (stream::max_code_length - bits);
    for (unsigned prefix = 0; prefix < (1u << bits); ++prefix) {
        const Entry first = full[prefix * span];
        bool same = entry_bits(first) <= bits && !(escapes && prefix == 0);
        for (unsigned i = 1; i < span && same; ++i) same = full[prefix * span + i] == first;
        quick[prefix] = same ? first : Entry{0};
    }
}

// The code table's number also selects the width and the start, here 0, 1024 or 3072.
void build_quick_lookup(const std::array<uint16_t, 8192>& full, unsigned quick, VersionTables& t) {
    build_prefix_lookup(full, quick_lookup_bits[quick], t.escapes,
                                    t.quick_lookup.data() + quick_lookup_base[quick]);
}

// A prefix stands for a pair symbol and the chroma mode behind it when it
// stands for the pair alone and the mode's bits follow within it.
void build_quick_pair_mode(VersionTables& t) {
    // The pair lookup in quick_lookup has 10-bit prefixes, so an 11-bit one is made here for the
    // time of the build.
    std::array<uint16_t, 1u << quick_pair_mode_bits> pairs{};
    build_prefix_lookup(t.symbol_lookup[stream::pair_code_table], quick_pair_mode_bits, t.escapes, pairs.data());
    for (unsigned prefix = 0; prefix < pairs.size(); ++prefix) {
        const uint16_t pair = pairs[prefix];
        t.quick_pair_mode[prefix] = 0;
        if (pair == 0) continue;
        // A 6-bit pair leaves 5 bits, and the peek becomes prefix >> 2, whose low three bits are
        // the top three of those 5.
        const unsigned left = quick_pair_mode_bits - entry_bits(pair);
        // The mode's peek: the bits behind the pair's code, zeros past the prefix.
        const uint16_t mode = t.mode_lookup[(prefix << stream::mode_peek_bits >> left) & 7];
        // A mode longer than the bits left was picked partly from the padding zeros, so the entry
        // stays 0.
        if (entry_bits(mode) > left) continue;
        t.quick_pair_mode[prefix] = (entry_bits(pair) + entry_bits(mode)) | uint32_t{entry_symbol(pair)} << 8 |
                                    uint32_t{entry_symbol(mode)} << 16;
    }
}

void build_symbol_decoding(uint8_t version, VersionTables& t) {
    auto codes = std::make_unique<stream::SymbolTables>();
    stream::prepare_for_stream_version(version, *codes);
    for (unsigned n = 0; n < stream::code_table_count; ++n) {
        for (unsigned peek = 0; peek < stream::decode_lookup_size; ++peek) {
            const uint8_t symbol = codes->lookup[n].entry[peek];
            // The length is taken by symbol, so all peeks of one symbol get identical entries,
            // which the prefix comparison relies on.
            t.symbol_lookup[n][peek] = static_cast<uint16_t>(codes->code[n].length[symbol] | (symbol << 8));
        }
    }
    // Must be set before the prefix lookups below, which would otherwise follow the previous
    // version's setting.
    t.escapes = version == stream::version_2_0;
    const stream::ModeCode& mode = codes->mode;
    for (unsigned peek = 0; peek < 8; ++peek) {
        const uint8_t m = mode.lookup[peek & mode.mask];
        t.mode_lookup[peek] = static_cast<uint16_t>(mode.length[m] | (m << 8));
    }
    // Luma symbol and mode: the mode's three peek bits lie inside the 13 when
    // the symbol's code is at most 10 bits long.
    for (unsigned peek = 0; peek < stream::decode_lookup_size; ++peek) {
        const uint16_t luma = t.symbol_lookup[stream::luma_code_table][peek];
        const unsigned length = entry_bits(luma);
        unsigned bits = length;
        unsigned m = mode_not_in_entry;
        // A 6-bit symbol shifts the peek by 4, so the mode comes from bits 4 to 6. A code over 10
        // bits counts only its own length and carries the marker instead.
        if (length + stream::mode_peek_bits <= stream::max_code_length) {
            const uint16_t entry =
                t.mode_lookup[(peek >> (stream::max_code_length - length - stream::mode_peek_bits)) & 7];
            m = entry_symbol(entry);
            bits += entry_bits(entry);
        }
        t.luma_mode_lookup[peek] = bits | luma_mode_fields(entry_symbol(luma), static_cast<uint8_t>(m));
    }
    build_quick_lookup(t.symbol_lookup[stream::pair_code_table], stream::pair_code_table, t);
    build_quick_lookup(t.symbol_lookup[stream::luma_code_table], stream::luma_code_table, t);
    build_quick_lookup(t.symbol_lookup[stream::mask_code_table], stream::mask_code_table, t);
    // These prefixes span two entries, so a luma code of 11 or 12 bits can still have a quick
    // entry, with mode_not_in_entry as its mode.
    build_prefix_lookup(t.luma_mode_lookup, quick_lookup_bits[quick_luma_and_mode], t.escapes,
                                    t.quick_luma_mode.data());
    build_quick_pair_mode(t);
}

}  // namespace

void build_fixed_tables(const display::OutputTables& output, FixedTables& tables) {
    build_ratio_table(tables.ratio_table);
    build_grey_tables(tables.grey_tables);
    // Reads the tables just built above: luma 100 packs to 0x18191818.
    for (unsigned y = 0; y < 256; ++y) {
        tables.grey_variants[y] = uint32_t{tables.grey_tables[0][y]} | uint32_t{tables.grey_tables[1][y]} << 8 |
                                  uint32_t{tables.grey_tables[2][y]} << 16 | uint32_t{tables.grey_tables[3][y]} << 24;
    }
    build_output_copies(output, tables);
}

bool build_version_tables(uint8_t version, const FixedTables& fixed, VersionTables& tables) {
    if (!stream::is_known_version(version)) return false;
    if (version == stream::version_3_0) {
        build_value_tables(stream::value_levels_v3, fixed, tables);
        build_terms_v3(tables);
    } else {
        // Versions 1.1 and 2.0 share levels and colour terms; they part only in
        // build_symbol_decoding, which receives the version.
        build_value_tables(value_levels_legacy, fixed, tables);
        build_terms_legacy(tables);
    }
    build_symbol_decoding(version, tables);
    tables.version = version;
    return true;
}

}  // namespace kaz::decoder
