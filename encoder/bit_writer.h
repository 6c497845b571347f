// Packs the frame's symbols, mode patterns and padding into the frame buffer,
// first bit highest: the first bit sent in a frame is bit 7 of the first
// bitstream byte.
//
// Pending bits sit in the low end of the accumulator, the oldest highest.
// Whole bytes are final as soon as they are complete, so between calls at most
// 7 bits are pending (free count 25..32).  Every append stores the pending
// bits as the next eight bytes at the write position, in one store and without
// a branch, then moves the position past the whole ones; the bytes past the
// position are scratch that the next append or the padding overwrites.  The
// writer never tests the end of the buffer: the frame encoder tests the write
// position between strips and keeps room above its limit for the largest
// strip, and those eight scratch bytes.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "encoder/block_mode.h"
#include "stream/code_tables.h"

namespace kaz::encoder {

class BitWriter {
public:
    // The free count is 32 less the pending bits.
    static constexpr unsigned accumulator_bits = 32;
    // Widest single append: 32 bits on top of 7 pending still fit the 64-bit
    // word that each append stores.
    static constexpr unsigned max_put_bits = 32;

    BitWriter() = default;
    BitWriter(uint8_t* buffer, const stream::EncoderCodeTables* codes) : buffer_(buffer), codes_(codes) {}

    // Empties the writer; the next byte goes to `position`.
    void reset(uint32_t position) {
        accumulator_ = 0;
        pending_ = 0;
        position_ = position;
    }

    // Appends the low `count` bits of `bits` (count 0..32, no bits set above
    // them), highest first.
    void put_bits(uint32_t bits, unsigned count) {
        accumulator_ = (accumulator_ << count) | bits;
        pending_ += count;  // at most 7 + 32
        // The pending bits, first one in bit 63 of the word (two shifts, as
        // a shift by the full 64 would be undefined when nothing is pending).
        uint64_t word = (accumulator_ << (63 - pending_)) << 1;
        if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
        std::memcpy(buffer_ + position_, &word, sizeof word);
        position_ += pending_ >> 3;
        pending_ &= 7;
    }

    // Appends two pieces in one go, `first` before `second`; together at most
    // max_put_bits.
    void put_bits(uint32_t first, unsigned first_count, uint32_t second, unsigned second_count) {
        put_bits((first << second_count) | second, first_count + second_count);
    }

    // Appends the code of `symbol` from code table 0 (pair), 1 (luma) or 2 (mask).
    void put_symbol(unsigned table_number, uint8_t symbol) {
        stream::write_symbol(codes_->code[table_number], symbol, *this);
    }

    // Appends the code of `symbol` only when `send` is set: the choice costs
    // no branch, as the code shrinks to no bits at all.
    void put_symbol_if(bool send, unsigned table_number, uint8_t symbol) {
        const stream::CodeTable& table = codes_->code[table_number];
        put_bits(send ? table.code_word[symbol] : 0u, send ? table.length[symbol] : 0u);
    }

    // Appends the codes of two mask symbols, each only when its `send` is set.
    void put_masks_if(bool send_first, uint8_t first, bool send_second, uint8_t second) {
        const stream::CodeTable& table = codes_->code[stream::mask_code_table];
        put_bits(send_first ? table.code_word[first] : 0u, send_first ? table.length[first] : 0u,
                 send_second ? table.code_word[second] : 0u, send_second ? table.length[second] : 0u);
    }

    // Appends the code of `symbol` and then the pattern of `mode`, the order
    // of a block's first value and its mode.
    void put_symbol_and_mode(unsigned table_number, uint8_t symbol, BlockMode mode) {
        const stream::CodeTable& table = codes_->code[table_number];
        const auto m = static_cast<uint8_t>(mode);
        put_bits(table.code_word[symbol], table.length[symbol], stream::mode_pattern_v3[m],
                 stream::mode_pattern_length_v3[m]);
    }

    // Appends the pattern of a block mode.
    void put_mode(BlockMode mode) { stream::write_mode(static_cast<uint8_t>(mode), *this); }

    // Offset in the buffer where the next whole byte is stored.
    uint32_t position() const { return position_; }
    // Bits sent but not yet stored (0..7 between calls).
    unsigned pending_bits() const { return pending_; }
    unsigned free_bits() const { return accumulator_bits - pending_; }
    // The pending bits, right-aligned.
    uint32_t pending_value() const { return static_cast<uint32_t>(accumulator_ & ((1u << pending_) - 1)); }

private:
    uint8_t* buffer_ = nullptr;
    const stream::EncoderCodeTables* codes_ = nullptr;
    uint64_t accumulator_ = 0;  // bits above the pending ones are stale
    unsigned pending_ = 0;
    uint32_t position_ = 0;
};

}  // namespace kaz::encoder
