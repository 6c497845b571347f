// Code tables of the KAZ frame bitstream: the three variable-length symbol
// codes (pair, luma and mask symbols) and the block mode code.
//
// The codes are never stored in a stream; both programs derive them from the
// stored weight tables (code_weights.h) by a top-down split by weight with
// fixed tie-breaks, so the converter and the player get identical codes.
#pragma once

#include <array>
#include <cstdint>

namespace kaz::stream {

// Format version bytes, the fourth byte of every record's magic.
inline constexpr uint8_t version_1_1 = 0x11;
inline constexpr uint8_t version_2_0 = 0x20;
inline constexpr uint8_t version_3_0 = 0x30;

// True for the three version bytes the player can decode.
constexpr bool is_known_version(uint8_t version) {
    return version == version_1_1 || version == version_2_0 || version == version_3_0;
}

// Code table numbers: what each table carries in a frame.
enum CodeTableNumber : unsigned {
    pair_code_table = 0,  // chroma pair symbols: U index high nibble, V index low nibble
    luma_code_table = 1,  // luma symbols: spread index top 3 bits, luma index low 5 bits
    mask_code_table = 2,  // mask symbols: eight mask bits, the region's first pixel in bit 7
};

inline constexpr unsigned code_table_count = 3;
inline constexpr unsigned symbol_count = 256;

// Longest ordinary code; also the width of the decode lookup index, so one
// peek of this many bits always holds a whole code.
inline constexpr unsigned max_code_length = 13;
inline constexpr unsigned decode_lookup_size = 1u << max_code_length;  // 8192

// Version 2.0 escape: 13 zero bits, then the symbol's plain 8 bits.
inline constexpr uint8_t escape_length = 21;

// Version 1.1 sends every symbol as its plain 8-bit value.
inline constexpr uint8_t plain_symbol_length = 8;

// One code table: per symbol the code word (in the low `length` bits, first
// sent bit highest) and the code length in bits.
struct CodeTable {
    std::array<uint16_t, symbol_count> code_word{};
    std::array<uint8_t, symbol_count> length{};
};

// Player only: entry P is the symbol whose code is a prefix of the 13-bit
// number P.  Entries no code covers hold symbol 0.
struct DecodeLookup {
    std::array<uint8_t, decode_lookup_size> entry{};
};

// Block modes 0..4 and the mode code.
inline constexpr unsigned block_mode_count = 5;
inline constexpr unsigned mode_peek_bits = 3;

// Mode code as the player reads it: peek 3 bits, keep the bits of `mask`,
// `lookup` gives the mode, `length` (indexed by mode) the bits it took.
// Version 1.1 has mask 0 and lookup[0] = length[0] = 0: every block is
// mode 0 and takes no bits.
struct ModeCode {
    std::array<uint8_t, 8> lookup{};
    std::array<uint8_t, block_mode_count> length{};
    uint8_t mask = 0;
};

// The mode code settings of one version (0x11, 0x20 or 0x30).
ModeCode mode_code_for(uint8_t version);

// Everything the player's symbol reading needs for one stream version.
// `version` is the built version: 0 until the first build.
struct SymbolTables {
    uint8_t version = 0;
    std::array<CodeTable, code_table_count> code{};
    std::array<DecodeLookup, code_table_count> lookup{};
    ModeCode mode{};
};

// Builds one code table for a version (0x11, 0x20 or 0x30); any other
// version byte leaves the table unchanged and returns false.
bool build_code_table(uint8_t version, unsigned table_number, CodeTable& table);

// Builds the decode lookup of a code table (player only).  Escape-coded
// symbols (length 21) get no entries; uncovered entries are 0.
void build_decode_lookup(const CodeTable& table, DecodeLookup& lookup);

// Builds code tables 0, 1, 2, their lookups and the mode code for a version
// and records it as the built version.  Returns false (tables unchanged) for
// an unknown version byte.
bool build_symbol_tables(uint8_t version, SymbolTables& tables);

// What opening a stream did to the tables.
enum class VersionStep {
    reused,           // same version as built: nothing rebuilt
    rebuilt,          // tables built for the new version; the caller rebuilds
                      // its own per-version tables (value tables, colour terms)
    unknown_version,  // not 0x11, 0x20 or 0x30: tables untouched
};

// Called by the player each time a stream is opened: rebuilds the tables only
// when the stream's version differs from the built one, and sets the mode code
// for the stream's version every time (so a version 1.1 stream always reads
// every block as mode 0).
VersionStep prepare_for_stream_version(uint8_t version, SymbolTables& tables);

// Converter side: the three version 3.0 code tables, no decode lookups.
struct EncoderCodeTables {
    std::array<CodeTable, code_table_count> code{};
};
void build_encoder_code_tables(EncoderCodeTables& tables);

// Reads one symbol with code table `table_number`: one 13-bit peek, one
// lookup, one length lookup.  In version 2.0 a peek of 0 is an escape and the
// symbol is the 8 bits after the 13 zero bits.
//
// Reader: uint32_t peek_bits(unsigned n)  (next n bits, first bit highest, n <= 24)
//         void skip_bits(unsigned n)
template <class Reader>
inline uint8_t read_symbol(const SymbolTables& tables, unsigned table_number, Reader& reader) {
    const uint32_t peek = reader.peek_bits(max_code_length);
    if (peek == 0 && tables.version == version_2_0) {
        const uint8_t symbol = static_cast<uint8_t>(reader.peek_bits(escape_length) & 0xFF);
        reader.skip_bits(escape_length);
        return symbol;
    }
    const uint8_t symbol = tables.lookup[table_number].entry[peek & (decode_lookup_size - 1)];
    reader.skip_bits(tables.code[table_number].length[symbol]);
    return symbol;
}

// Reads one block mode (0..4).
template <class Reader>
inline uint8_t read_mode(const ModeCode& mode_code, Reader& reader) {
    const uint32_t peek = reader.peek_bits(mode_peek_bits) & mode_code.mask;
    const uint8_t mode = mode_code.lookup[peek];
    reader.skip_bits(mode_code.length[mode]);
    return mode;
}

// Appends one symbol's code (converter; version 3.0 has no escapes, but a
// version 2.0 escape code is written correctly too: 21 bits of the symbol).
//
// Writer: void put_bits(uint32_t bits, unsigned count)  (low `count` bits,
//         highest first, count <= 24)
template <class Writer>
inline void write_symbol(const CodeTable& code_table, uint8_t symbol, Writer& writer) {
    writer.put_bits(code_table.code_word[symbol], code_table.length[symbol]);
}

// Version 3.0 mode patterns, first bit left:
// mode 0: 1, mode 1: 000, mode 2: 001, mode 3: 010, mode 4: 011.
inline constexpr std::array<uint8_t, block_mode_count> mode_pattern_v3{1, 0, 1, 2, 3};
inline constexpr std::array<uint8_t, block_mode_count> mode_pattern_length_v3{1, 3, 3, 3, 3};

// Appends a block mode's version 3.0 pattern; `mode` must be 0..4.
template <class Writer>
inline void write_mode(uint8_t mode, Writer& writer) {
    writer.put_bits(mode_pattern_v3[mode], mode_pattern_length_v3[mode]);
}

}  // namespace kaz::stream
