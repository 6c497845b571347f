// Construction of the code tables, decode lookups and mode code.
#include "stream/code_tables.h"

#include <algorithm>

#include "stream/code_weights.h"

namespace kaz::stream {
namespace {

// A symbol's sort entry is 256 * weight + symbol: the weight orders the
// symbols, the symbol number breaks ties, and the construction sums and
// compares these entries, not the bare weights.  The list is kept in
// descending order, heaviest first; all entries differ.
struct SortedList {
    std::array<uint32_t, symbol_count> entry{};
};

SortedList sort_weights(const WeightTable& weights) {
    SortedList list;
    for (unsigned s = 0; s < symbol_count; ++s) list.entry[s] = 256u * weights[s] + s;
    std::sort(list.entry.begin(), list.entry.end(), [](uint32_t a, uint32_t b) { return a > b; });
    return list;
}

uint8_t symbol_at(const SortedList& list, unsigned position) {
    return static_cast<uint8_t>(list.entry[position] & 0xFF);
}

// A run of consecutive positions [begin, end) of the sorted list and the sum
// of its entries.
struct Range {
    unsigned begin;
    unsigned end;
    uint32_t total;
    unsigned size() const { return end - begin; }
};

// Split by weight: entries are taken from the heavy end while twice their sum
// is below the range total.  The first part holds at least one entry and
// never all of a range of two or more.
void split_range(const SortedList& list, const Range& range, Range& first, Range& second) {
    uint32_t sum = 0;
    unsigned position = range.begin;
    while (2 * sum < range.total) sum += list.entry[position++];
    first = {range.begin, position, sum};
    second = {position, range.end, range.total - sum};
}

Range whole_list(const SortedList& list) {
    uint32_t total = 0;
    for (uint32_t e : list.entry) total += e;
    return {0, symbol_count, total};
}

// Version 3.0: codes of at most 13 bits.  Once a range holds more entries
// than a split can usefully separate in the bits left, the rest of the code
// is the entry's plain position within the range.
void assign_codes_v3(const SortedList& list, const Range& range, uint16_t code, unsigned bits_left,
                     CodeTable& table) {
    if (range.size() == 1) {
        const uint8_t s = symbol_at(list, range.begin);
        table.code_word[s] = code;
        table.length[s] = static_cast<uint8_t>(max_code_length - bits_left);
        return;
    }
    if (range.size() - 1 >= (1u << (bits_left - 1))) {
        for (unsigned p = range.begin; p < range.end; ++p) {
            const uint8_t s = symbol_at(list, p);
            table.code_word[s] = static_cast<uint16_t>((code << bits_left) | (p - range.begin));
            table.length[s] = max_code_length;
        }
        return;
    }
    Range first{}, second{};
    split_range(list, range, first, second);
    assign_codes_v3(list, first, static_cast<uint16_t>((code << 1) | 1), bits_left - 1, table);
    assign_codes_v3(list, second, static_cast<uint16_t>(code << 1), bits_left - 1, table);
}

// Version 2.0 escape: code word is the symbol, sent after 13 zero bits.
void set_escape(CodeTable& table, uint8_t s) {
    table.code_word[s] = s;
    table.length[s] = escape_length;
}

// Version 2.0: no code of 13 bits or fewer is all zeros, so that 13 zero bits
// always begin an escape.  An all-zero path is closed with a 1 bit while
// there is room; symbols that still need more than 13 bits are escaped.
void assign_codes_v2(const SortedList& list, const Range& range, uint16_t code, unsigned length,
                     CodeTable& table) {
    if (range.size() == 1) {
        const uint8_t s = symbol_at(list, range.begin);
        if (code == 0 && length < max_code_length) {
            code = 1;  // 0...0 followed by a closing 1
            ++length;
        } else if (code == 0) {
            set_escape(table, s);
            return;
        }
        table.code_word[s] = code;
        table.length[s] = static_cast<uint8_t>(length);
        return;
    }
    if (length == max_code_length) {
        for (unsigned p = range.begin; p < range.end; ++p) set_escape(table, symbol_at(list, p));
        return;
    }
    Range first{}, second{};
    split_range(list, range, first, second);
    assign_codes_v2(list, first, static_cast<uint16_t>((code << 1) | 1), length + 1, table);
    assign_codes_v2(list, second, static_cast<uint16_t>(code << 1), length + 1, table);
}

}  // namespace

bool build_code_table(uint8_t version, unsigned table_number, CodeTable& table) {
    if (!is_known_version(version) || table_number >= code_table_count) return false;
    if (version == version_1_1) {
        for (unsigned s = 0; s < symbol_count; ++s) {
            table.code_word[s] = static_cast<uint16_t>(s);
            table.length[s] = plain_symbol_length;
        }
        return true;
    }
    const WeightTable& weights =
        version == version_3_0 ? code_weights_v3[table_number] : code_weights_v2[table_number];
    const SortedList list = sort_weights(weights);
    if (version == version_3_0)
        assign_codes_v3(list, whole_list(list), 0, max_code_length, table);
    else
        assign_codes_v2(list, whole_list(list), 0, 0, table);
    return true;
}

void build_decode_lookup(const CodeTable& table, DecodeLookup& lookup) {
    // Cleared first, so that entries no code covers read as symbol 0 even
    // after the tables of another version were built into the same memory.
    lookup.entry.fill(0);
    for (unsigned s = 0; s < symbol_count; ++s) {
        const unsigned length = table.length[s];
        if (length == 0 || length > max_code_length) continue;  // escapes have no entries
        const unsigned span = 1u << (max_code_length - length);
        const unsigned first = table.code_word[s] * span;
        std::fill_n(lookup.entry.begin() + first, span, static_cast<uint8_t>(s));
    }
}

ModeCode mode_code_for(uint8_t version) {
    // Peeked 3 bits -> mode: 000 -> 1, 001 -> 2, 010 -> 3, 011 -> 4 (3.0) or
    // 3 (2.0, where mode 3 is the 2-bit pattern 01), 1xx -> 0.
    ModeCode mode;
    const bool v3 = version == version_3_0;
    mode.lookup = {1, 2, 3, static_cast<uint8_t>(v3 ? 4 : 3), 0, 0, 0, 0};
    mode.length = {1, 3, 3, static_cast<uint8_t>(v3 ? 3 : 2), 3};
    mode.mask = 7;
    if (version == version_1_1) {
        // No mode bits at all: the masked peek is 0, which gives mode 0 of length 0.
        mode.mask = 0;
        mode.lookup[0] = 0;
        mode.length[0] = 0;
    }
    return mode;
}

bool build_symbol_tables(uint8_t version, SymbolTables& tables) {
    if (!is_known_version(version)) return false;
    for (unsigned n = 0; n < code_table_count; ++n) build_code_table(version, n, tables.code[n]);
    for (unsigned n = 0; n < code_table_count; ++n) build_decode_lookup(tables.code[n], tables.lookup[n]);
    tables.mode = mode_code_for(version);
    tables.version = version;
    return true;
}

VersionStep prepare_for_stream_version(uint8_t version, SymbolTables& tables) {
    if (!is_known_version(version)) return VersionStep::unknown_version;
    VersionStep step = VersionStep::reused;
    if (version != tables.version) {
        build_symbol_tables(version, tables);
        step = VersionStep::rebuilt;
    }
    tables.mode = mode_code_for(version);
    return step;
}

void build_encoder_code_tables(EncoderCodeTables& tables) {
    for (unsigned n = 0; n < code_table_count; ++n) build_code_table(version_3_0, n, tables.code[n]);
}

}  // namespace kaz::stream
