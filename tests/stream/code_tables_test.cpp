/*
 * Pins the symbol codes of stream versions 1.1, 2.0 and 3.0 from both ends. The build side is
 * compared with fixed weights, lengths and code words; the read side is checked by writing symbols
 * as '0'/'1' strings and decoding them through the lookup. Codes have at most 13 bits, so the
 * lookup has 8192 entries, one for each 13-bit pattern, and a short code owns a run of them.
 * Version 2.0 adds 21-bit escapes that lie outside the lookup. Each test builds its own tables, so
 * the tests share no state and can run in any order.
 */
#include "stream/code_tables.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "stream/code_weights.h"
#include "tests/stream/bit_io.h"

namespace kaz::stream {
namespace {

using testing::StringReader;
using testing::StringWriter;

// The tables are large; keep them off the stack.
std::unique_ptr<SymbolTables> built(uint8_t version) {
    auto tables = std::make_unique<SymbolTables>();
    // EXPECT rather than ASSERT, because gtest's fatal assertions need a function returning void.
    // After a failed build the caller still gets the tables and goes on.
    EXPECT_TRUE(build_symbol_tables(version, *tables));
    return tables;
}

// Goes through write_symbol instead of formatting code_word and length directly, so the expected
// strings also pin the bit order and the 21-bit form of escapes.
std::string code_string(const CodeTable& table, uint8_t symbol) {
    StringWriter w;
    write_symbol(table, symbol, w);
    return w.bits;
}

// How many symbols have each code length, keyed by length. The counts of a case add up to 256, one
// for each symbol.
struct LengthCase {
    uint8_t version;
    unsigned table;
    std::map<unsigned, unsigned> codes_per_length;
};

// The lengths fix how much of the lookup the codes fill: a code of length n takes 2^(13-n)
// entries. For version 3.0 table 0 the counts give 1*1024 + 6*512 + ... + 143*1 = 8079 of 8192,
// which leaves the 113 entries that UncoveredLookupEntries lists. A change to the counts here
// therefore changes that test too.
TEST(CodeTables, CodesPerLength) {
    const std::vector<LengthCase> cases = {
        {version_2_0, 0, {{3, 2}, {4, 5}, {5, 5}, {6, 3}, {7, 5}, {8, 7}, {9, 24}, {10, 80}, {11, 65}, {12, 38}, {13, 13}, {21, 9}}},
        {version_2_0, 1, {{5, 11}, {6, 18}, {7, 23}, {8, 19}, {9, 24}, {10, 27}, {11, 64}, {12, 65}, {13, 5}}},
        {version_2_0, 2, {{5, 4}, {6, 9}, {7, 39}, {8, 52}, {9, 87}, {10, 50}, {11, 15}}},
        {version_3_0, 0, {{3, 1}, {4, 6}, {5, 6}, {6, 10}, {7, 7}, {8, 5}, {9, 7}, {10, 9}, {11, 54}, {12, 8}, {13, 143}}},
        {version_3_0, 1, {{4, 2}, {5, 11}, {6, 13}, {7, 14}, {8, 26}, {9, 30}, {10, 25}, {11, 6}, {13, 129}}},
        {version_3_0, 2, {{5, 4}, {6, 8}, {7, 39}, {8, 58}, {9, 83}, {10, 52}, {11, 12}}},
        {version_1_1, 0, {{8, 256}}},
        {version_1_1, 1, {{8, 256}}},
        {version_1_1, 2, {{8, 256}}},
    };
    for (const auto& c : cases) {
        CodeTable table;
        ASSERT_TRUE(build_code_table(c.version, c.table, table));
        std::map<unsigned, unsigned> counts;
        // Only lengths that occur get a key, so comparing the maps also catches a length that
        // should not be there at all.
        for (unsigned s = 0; s < symbol_count; ++s) ++counts[table.length[s]];
        EXPECT_EQ(counts, c.codes_per_length) << "version " << std::hex << int(c.version) << " table " << c.table;
    }
}

// The sum of all sort entries (256 * weight + symbol) of each stored table:
// pins every weight byte that the construction depends on.
TEST(CodeTables, RangeTotalsOfStoredWeights) {
    auto total = [](const WeightTable& w) {
        uint32_t sum = 0;
        // The symbols alone add 0 + 1 + ... + 255 = 32640, whatever the weights. A total of 392064
        // thus means weights summing to (392064 - 32640) / 256 = 1404.
        for (unsigned s = 0; s < symbol_count; ++s) sum += 256u * w[s] + s;
        return sum;
    };
    EXPECT_EQ(total(code_weights_v2[0]), 392064u);
    EXPECT_EQ(total(code_weights_v2[1]), 1444224u);
    EXPECT_EQ(total(code_weights_v2[2]), 1537920u);
    EXPECT_EQ(total(code_weights_v3[0]), 485504u);
    EXPECT_EQ(total(code_weights_v3[1]), 1069696u);
    EXPECT_EQ(total(code_weights_v3[2]), 1835648u);
    // A few bytes at both ends of the rows, where a transcription slip shows.
    EXPECT_EQ(code_weights_v3[0][0x00], 0xFF);
    EXPECT_EQ(code_weights_v3[2][0xFF], 0x32);
    EXPECT_EQ(code_weights_v2[2][0xAA], 0xFF);
    EXPECT_EQ(code_weights_v2[1][0xFF], 0x01);
}

// One symbol's expected code, written first bit first.
struct SingleCode {
    uint8_t version;
    unsigned table;
    uint8_t symbol;
    std::string bits;
};

TEST(CodeTables, SingleCodes) {
    // The prefix of a version 2.0 escape. The symbol follows as 8 plain bits, so 05 becomes 13
    // zeros and 00000101, 21 bits in all.
    const std::string zeros13(13, '0');
    const std::vector<SingleCode> cases = {
        {version_3_0, 0, 0x00, "1111"},
        {version_3_0, 0, 0x10, "1110"},
        {version_3_0, 0, 0x11, "110"},  // shorter than the two heavier symbols' codes
        {version_3_0, 0, 0x01, "1011"},
        {version_3_0, 0, 0xE1, "1010"},
        {version_3_0, 0, 0x1E, "1001"},
        {version_3_0, 0, 0x05, "0000010001100"},
        {version_3_0, 0, 0x04, "0000010001101"},
        {version_3_0, 0, 0x03, "0000010001110"},
        {version_3_0, 1, 0x23, "11111"},
        {version_3_0, 1, 0x3D, "11110"},
        {version_3_0, 1, 0x00, "1110"},
        {version_3_0, 1, 0x3C, "11011"},
        {version_3_0, 1, 0x2C, "0000010000000"},
        {version_3_0, 2, 0x0F, "11111"},
        {version_3_0, 2, 0xAA, "11110"},
        {version_3_0, 2, 0xF0, "11101"},
        {version_3_0, 2, 0x55, "11100"},
        {version_3_0, 2, 0x6D, "0000000000"},  // all-zero codes are ordinary in 3.0
        {version_2_0, 0, 0x00, "111"},
        {version_2_0, 0, 0x10, "110"},
        {version_2_0, 0, 0x11, "1011"},
        {version_2_0, 0, 0x05, zeros13 + "00000101"},  // escape
        {version_2_0, 1, 0x00, "11111"},
        {version_2_0, 1, 0x0A, "000000000001"},
        {version_2_0, 1, 0x09, "0000000000001"},  // all-zero path closed with a 1
        {version_2_0, 2, 0xAA, "11111"},
        {version_2_0, 2, 0xCC, "110111"},
        {version_2_0, 2, 0x5B, "00000000001"},
        {version_1_1, 0, 0x00, "00000000"},
        {version_1_1, 1, 0xA5, "10100101"},
        {version_1_1, 2, 0xFF, "11111111"},
    };
    for (const auto& c : cases) {
        CodeTable table;
        ASSERT_TRUE(build_code_table(c.version, c.table, table));
        EXPECT_EQ(code_string(table, c.symbol), c.bits)
            << "version " << std::hex << int(c.version) << " table " << c.table << " symbol " << int(c.symbol);
    }
}

// Version 2.0 keeps 13 zero bits for escapes: no shorter code is all zeros,
// and only the listed pair symbols are escaped.
TEST(CodeTables, Version2Escapes) {
    auto tables = built(version_2_0);
    const std::set<unsigned> expected = {0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x16, 0x18, 0x19};
    for (unsigned n = 0; n < code_table_count; ++n) {
        std::set<unsigned> escaped;
        for (unsigned s = 0; s < symbol_count; ++s) {
            const CodeTable& t = tables->code[n];
            if (t.length[s] == escape_length) {
                escaped.insert(s);
                // The code word of an escape is the symbol itself. Written in 21 bits, a value
                // below 256 brings its 13 leading zeros with it.
                EXPECT_EQ(t.code_word[s], s);
            } else {
                EXPECT_LE(t.length[s], max_code_length);
                // A zero code word would be all zeros at any length and could be taken for the
                // start of an escape.
                EXPECT_NE(t.code_word[s], 0) << "table " << n << " symbol " << s;
            }
        }
        // Tables 1 and 2 must have no escapes at all, hence the empty set for them.
        EXPECT_EQ(escaped, n == 0 ? expected : std::set<unsigned>{}) << "table " << n;
    }
}

// Every symbol of every table reads back through the decode lookup with
// exactly its own bits consumed, whatever bits follow it.
TEST(CodeTables, ReadSymbolInvertsWriteSymbol) {
    // The lookup index is 13 bits wide, so a shorter code is looked up together with bits of
    // whatever follows. The tails vary those bits; with the empty one the reader supplies zeros
    // past the end.
    const std::vector<std::string> tails = {"", std::string(24, '0'), std::string(24, '1'), "1010011100101101"};
    for (uint8_t version : {version_1_1, version_2_0, version_3_0}) {
        auto tables = built(version);
        for (unsigned n = 0; n < code_table_count; ++n) {
            for (unsigned s = 0; s < symbol_count; ++s) {
                for (const auto& tail : tails) {
                    StringWriter w;
                    write_symbol(tables->code[n], static_cast<uint8_t>(s), w);
                    // Taken before the tail is added: this is where the reader must stop.
                    const std::size_t code_bits = w.bits.size();
                    StringReader r{w.bits + tail};
                    ASSERT_EQ(read_symbol(*tables, n, r), s)
                        << "version " << std::hex << int(version) << " table " << n << " symbol " << s;
                    ASSERT_EQ(r.position, code_bits);
                }
            }
        }
    }
}

// A sequence of symbols written back to back reads back in order.
TEST(CodeTables, SymbolSequenceRoundTrip) {
    for (uint8_t version : {version_1_1, version_2_0, version_3_0}) {
        auto tables = built(version);
        StringWriter w;
        std::vector<std::pair<unsigned, uint8_t>> sent;
        for (unsigned i = 0; i < 600; ++i) {
            const unsigned n = i % 3;
            // 37 is odd, so the symbols run through all 256 values before repeating. Escapes are
            // met too: i = 498 gives table 0 and symbol 05, which version 2.0 writes in 21 bits.
            const uint8_t s = static_cast<uint8_t>((i * 37 + 11) & 0xFF);
            write_symbol(tables->code[n], s, w);
            sent.emplace_back(n, s);
        }
        StringReader r{w.bits};
        // The bits do not say which table coded them, so the reader has to follow the same order
        // of tables. One wrong length would shift all later symbols.
        for (const auto& [n, s] : sent) ASSERT_EQ(read_symbol(*tables, n, r), s);
        EXPECT_EQ(r.position, w.bits.size());
    }
}

// Returns the lookup indexes that no code of the table reaches, and reports codes that claim the
// same index, which would mean that one is a prefix of the other.
std::set<unsigned> uncovered_entries(const CodeTable& table) {
    std::vector<bool> covered(decode_lookup_size, false);
    for (unsigned s = 0; s < symbol_count; ++s) {
        const unsigned len = table.length[s];
        // Escapes have no place in the lookup, and their length of 21 would make the shift count
        // below wrap around.
        if (len > max_code_length) continue;
        // The code forms the top bits of the index and the remaining bits are free. The 3-bit code
        // 110 has a span of 1024 and covers 6 * 1024 = 6144 up to 7167.
        const unsigned span = 1u << (max_code_length - len);
        for (unsigned i = 0; i < span; ++i) {
            EXPECT_FALSE(covered[table.code_word[s] * span + i]) << "codes overlap at symbol " << s;
            covered[table.code_word[s] * span + i] = true;
        }
    }
    std::set<unsigned> out;
    for (unsigned i = 0; i < decode_lookup_size; ++i)
        if (!covered[i]) out.insert(i);
    return out;
}

// Both ends are included: span_set(0, 3) holds four values.
std::set<unsigned> span_set(unsigned first, unsigned last) {
    std::set<unsigned> out;
    for (unsigned i = first; i <= last; ++i) out.insert(i);
    return out;
}

// Entries no code covers (reachable only in a damaged stream) hold symbol 0
// and a read there consumes symbol 0's length.
TEST(CodeTables, UncoveredLookupEntries) {
    struct Case {
        uint8_t version;
        unsigned table;
        std::set<unsigned> uncovered;
    };
    // The gaps lie at the low end, below or among the longest codes. In version 2.0 table 2 the
    // lowest code is 00000000001, 11 bits with a span of 4, so it covers 4 to 7 and leaves 0 to 3.
    const std::vector<Case> cases = {
        {version_2_0, 0, {0, 1, 3}},
        {version_2_0, 1, {0}},
        {version_2_0, 2, span_set(0, 3)},
        {version_3_0, 0, span_set(143, 255)},
        {version_3_0, 1, span_set(129, 255)},
        {version_3_0, 2, {}},
        {version_1_1, 0, {}},
    };
    for (const auto& c : cases) {
        auto tables = built(c.version);
        const CodeTable& code = tables->code[c.table];
        EXPECT_EQ(uncovered_entries(code), c.uncovered) << "version " << std::hex << int(c.version) << " table " << c.table;
        for (unsigned p : c.uncovered) {
            EXPECT_EQ(tables->lookup[c.table].entry[p], 0);
            // The entry itself is still checked above; only the read is left out, since it would
            // go on to take the 8 symbol bits of an escape.
            if (p == 0 && c.version == version_2_0) continue;  // a zero peek is an escape there
            StringWriter w;
            // Written at full width, so the reader's peek is exactly the index p.
            w.put_bits(p, max_code_length);
            StringReader r{w.bits};
            EXPECT_EQ(read_symbol(*tables, c.table, r), 0);
            // The bits consumed need not match symbol 0's code: in version 3.0 table 0 the read
            // moves on by 4 bits, the length of 1111, though the pattern starts with zeros.
            EXPECT_EQ(r.position, code.length[0]);
        }
    }
}

TEST(CodeTables, Version1LookupIsThePlainByte) {
    auto tables = built(version_1_1);
    for (unsigned n = 0; n < code_table_count; ++n)
        for (unsigned i = 0; i < decode_lookup_size; ++i) ASSERT_EQ(tables->lookup[n].entry[i], i / 32);
    // The top 8 of the 13 index bits are the byte and the low 5 belong to what follows, hence the
    // division by 32: 8191 / 32 = 255.
    EXPECT_EQ(tables->lookup[2].entry[8191], 0xFF);
}

// A damaged version 2.0 escape naming a symbol that has a short code still
// consumes the whole 21-bit escape, so the reader stays on the escape's end.
TEST(CodeTables, Version2EscapeOfOrdinarySymbolTakes21Bits) {
    auto tables = built(version_2_0);
    StringWriter w;
    w.put_bits(0x00, escape_length);  // 13 zeros then symbol 00, whose real code is 111
    w.put_bits(0b111, 3);
    StringReader r{w.bits};
    EXPECT_EQ(read_symbol(*tables, 0, r), 0x00);
    // The symbol read is 00 for the escape and for the short code alike, so the position is what
    // tells 21 bits consumed from 3.
    EXPECT_EQ(r.position, escape_length);
    EXPECT_EQ(read_symbol(*tables, 0, r), 0x00);
    EXPECT_EQ(r.position, escape_length + 3u);
}

// The encoder builds its codes through a separate function. Both sides must agree on each word and
// length, or the player would misread version 3.0 streams.
TEST(CodeTables, EncoderTablesMatchPlayerVersion3) {
    auto player = built(version_3_0);
    auto encoder = std::make_unique<EncoderCodeTables>();
    build_encoder_code_tables(*encoder);
    for (unsigned n = 0; n < code_table_count; ++n) {
        EXPECT_EQ(encoder->code[n].code_word, player->code[n].code_word);
        EXPECT_EQ(encoder->code[n].length, player->code[n].length);
    }
}

TEST(CodeTables, UnknownVersionBuildsNothing) {
    CodeTable table;
    // 99 is no length that a build produces, so finding it afterwards shows that the refused calls
    // left the table alone.
    table.length.fill(99);
    EXPECT_FALSE(build_code_table(0x21, 0, table));
    // The version is known here but the table number is not: tables run from 0 to 2.
    EXPECT_FALSE(build_code_table(version_3_0, 3, table));
    EXPECT_EQ(table.length[0], 99);
    auto tables = std::make_unique<SymbolTables>();
    // 0x00 is also the version number that tables hold before anything is built, so it must be
    // refused and not taken as a match with the current one.
    EXPECT_EQ(prepare_for_stream_version(0x00, *tables), VersionStep::unknown_version);
    EXPECT_EQ(prepare_for_stream_version(0x31, *tables), VersionStep::unknown_version);
    EXPECT_EQ(tables->version, 0);
}

}  // namespace
}  // namespace kaz::stream
