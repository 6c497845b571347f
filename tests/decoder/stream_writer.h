// Test helpers: a tiny bit writer and a record builder, for bitstreams made
// by hand.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "stream/code_tables.h"
#include "stream/record.h"

namespace kaz::decoder::testing {

// Packs bits first bit highest.
class BitString {
public:
    // The low `count` bits of `bits`, highest first.
    void put(uint32_t bits, unsigned count) {
        for (unsigned i = count; i-- > 0;) put_bit((bits >> i) & 1);
    }
    // A string of '0' and '1'; other characters are ignored.
    void put(const std::string& bits) {
        for (char c : bits) {
            if (c == '0' || c == '1') put_bit(c == '1');
        }
    }
    void put_bit(bool bit) {
        if (bit_count_ % 8 == 0) bytes_.push_back(0);
        if (bit) bytes_.back() |= static_cast<uint8_t>(0x80 >> (bit_count_ % 8));
        ++bit_count_;
    }
    std::size_t bit_count() const { return bit_count_; }
    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
    std::size_t bit_count_ = 0;
};

// Writes symbols and modes of one stream version with the real code tables.
class SymbolWriter {
public:
    explicit SymbolWriter(uint8_t version) : version_(version) {
        for (unsigned t = 0; t < stream::code_table_count; ++t) stream::build_code_table(version, t, code_[t]);
    }
    void pair(uint8_t symbol) { symbol_of(stream::pair_code_table, symbol); }
    void luma(uint8_t symbol) { symbol_of(stream::luma_code_table, symbol); }
    void mask(uint8_t symbol) { symbol_of(stream::mask_code_table, symbol); }
    // The mode patterns: 3.0: 1, 000, 001, 010, 011; 2.0: 1, 000, 001, 01; 1.1: none.
    void mode(uint8_t mode) {
        static const char* const v3[] = {"1", "000", "001", "010", "011"};
        static const char* const v2[] = {"1", "000", "001", "01", "?"};
        if (version_ == stream::version_3_0) bits.put(std::string(v3[mode]));
        if (version_ == stream::version_2_0) bits.put(std::string(v2[mode]));
    }
    void symbol_of(unsigned table, uint8_t symbol) {
        const stream::CodeTable& t = code_[table];
        if (t.length[symbol] == stream::escape_length) {
            bits.put(0, 13);
            bits.put(symbol, 8);
        } else {
            bits.put(t.code_word[symbol], t.length[symbol]);
        }
    }
    uint8_t version() const { return version_; }

    BitString bits;

private:
    uint8_t version_;
    stream::CodeTable code_[stream::code_table_count];
};

// A whole record: magic, length, header, the bitstream with three zero bytes
// of padding, trailer.
inline std::vector<uint8_t> make_record(uint8_t version, const stream::FrameHeader& header,
                                        const std::vector<uint8_t>& bitstream) {
    const uint32_t length = static_cast<uint32_t>(stream::record_overhead + bitstream.size() + 3);
    std::vector<uint8_t> record(length, 0);
    stream::write_magic(std::span<uint8_t, 4>(record.data(), 4), version);
    stream::write_le32(std::span<uint8_t, 4>(record.data() + 4, 4), length);
    stream::serialise_frame_header(header, std::span<uint8_t, 12>(record.data() + 8, 12));
    std::copy(bitstream.begin(), bitstream.end(), record.begin() + 20);
    stream::write_le32(std::span<uint8_t, 4>(record.data() + length - 4, 4), length);
    return record;
}

inline stream::FrameHeader make_header(uint16_t colour_mode, uint16_t width, uint16_t height, uint8_t luma = 0,
                                       uint8_t u = 0, uint8_t v = 0, uint16_t frame_time = 40) {
    stream::FrameHeader h;
    h.colour_mode = colour_mode;
    h.frame_time = frame_time;
    h.start_luma = luma;
    h.start_u = u;
    h.start_v = v;
    h.width = width;
    h.height = height;
    return h;
}

}  // namespace kaz::decoder::testing
