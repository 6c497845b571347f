// Fuzz target: the code-table symbol reader over arbitrary bits.
//
// Input: byte 0 picks the stream version (0x11, 0x20, 0x30) and the code
// table; the rest is the bitstream.  Symbols and block modes are read until
// the bits run out, and every read is checked against a slow reference that
// matches the peeked bits against all 256 code words: the lookup must give
// the one symbol whose code is a prefix of the peek, consume exactly its
// length, and give symbol 0 only where no code covers the peek.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "stream/code_tables.h"

namespace {

using kaz::stream::SymbolTables;

// The versions the player reads, in the order byte 0 selects them.
constexpr std::array<uint8_t, 3> versions{kaz::stream::version_1_1, kaz::stream::version_2_0,
                                          kaz::stream::version_3_0};

// Bits behind the last input byte read as zero, as a peek past the end of a
// record reads whatever the ring holds; four bytes cover the widest peek.
constexpr std::size_t peek_slack = 4;

// A first-bit-highest reader over a copy of the input.
struct ByteReader {
    std::vector<uint8_t> bytes;
    std::size_t bit = 0;

    uint32_t peek_bits(unsigned n) const {
        const std::size_t byte = bit >> 3;
        const uint32_t window = (uint32_t{bytes[byte]} << 24) | (uint32_t{bytes[byte + 1]} << 16) |
                                (uint32_t{bytes[byte + 2]} << 8) | uint32_t{bytes[byte + 3]};
        return (window << (bit & 7)) >> (32 - n);
    }
    void skip_bits(unsigned n) { bit += n; }
    bool has_bits(std::size_t data_bytes) const { return (bit >> 3) < data_bytes; }
};

// Built once per process: the tables do not depend on the input.
const std::array<SymbolTables, 3>& tables_for_all_versions() {
    static const std::array<SymbolTables, 3> built = [] {
        std::array<SymbolTables, 3> t{};
        for (std::size_t i = 0; i < versions.size(); ++i) {
            if (!kaz::stream::build_symbol_tables(versions[i], t[i])) std::abort();
        }
        return t;
    }();
    return built;
}

// The symbol whose code is a prefix of the 13-bit peek, or -1 when none is.
int reference_symbol(const kaz::stream::CodeTable& table, uint32_t peek) {
    int found = -1;
    for (unsigned s = 0; s < kaz::stream::symbol_count; ++s) {
        const unsigned length = table.length[s];
        if (length == 0 || length > kaz::stream::max_code_length) continue;
        if ((peek >> (kaz::stream::max_code_length - length)) != table.code_word[s]) continue;
        if (found >= 0) std::abort();  // two codes share a prefix
        found = static_cast<int>(s);
    }
    return found;
}

void check_symbol(const SymbolTables& tables, unsigned table_number, ByteReader& reader) {
    const uint32_t peek = reader.peek_bits(kaz::stream::max_code_length);
    const std::size_t before = reader.bit;
    const uint8_t symbol = kaz::stream::read_symbol(tables, table_number, reader);
    const std::size_t used = reader.bit - before;
    const kaz::stream::CodeTable& code = tables.code[table_number];

    if (tables.version == kaz::stream::version_2_0 && peek == 0) {
        // Escape: 13 zero bits, then the symbol's own 8 bits.
        ByteReader after = reader;
        after.bit = before + kaz::stream::max_code_length;
        if (used != kaz::stream::escape_length || symbol != after.peek_bits(8)) std::abort();
        return;
    }
    if (tables.version == kaz::stream::version_1_1) {
        if (used != kaz::stream::plain_symbol_length || symbol != (peek >> 5)) std::abort();
        return;
    }
    const int expected = reference_symbol(code, peek);
    if (expected < 0) {
        // Damaged stream: an uncovered entry reads as symbol 0.
        if (symbol != 0 || used != code.length[0]) std::abort();
        return;
    }
    if (symbol != expected || used != code.length[symbol]) std::abort();
}

void check_mode(const SymbolTables& tables, ByteReader& reader) {
    const std::size_t before = reader.bit;
    const uint8_t mode = kaz::stream::read_mode(tables.mode, reader);
    if (mode >= kaz::stream::block_mode_count) std::abort();
    if (reader.bit - before != tables.mode.length[mode]) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const uint8_t choice = data[0];
    const SymbolTables& tables = tables_for_all_versions()[(choice & 0x0F) % versions.size()];
    // Low nibble: version; high nibble: table 0..2, or 3 for a mix of all
    // three tables with a block mode before each symbol, as a block reads.
    const unsigned table_choice = (choice >> 4) % 4;

    const std::size_t data_bytes = size - 1;
    ByteReader reader;
    reader.bytes.assign(data + 1, data + size);
    reader.bytes.resize(data_bytes + peek_slack + 4, 0);

    unsigned turn = 0;
    while (reader.has_bits(data_bytes)) {
        if (table_choice < kaz::stream::code_table_count) {
            check_symbol(tables, table_choice, reader);
        } else {
            check_mode(tables, reader);
            check_symbol(tables, turn % kaz::stream::code_table_count, reader);
            ++turn;
        }
    }
    return 0;
}
