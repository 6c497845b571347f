// A 64-bit window on the bit reader, for the length of one strip.
//
// Reading a symbol straight from the ring makes every peek wait for the
// position of the one before.  The cache keeps the next bits in a register
// and loads four ring bytes at a time when fewer than 32 are left, so a
// symbol costs one lookup and a shift.  It reads the same bits as the
// BitReader: positions wrap modulo the ring size and a load that starts in
// the ring's last bytes continues in the mirror.  At the strip's end the
// reader is set to the bit after the last one consumed; the bytes loaded
// beyond it are forgotten, so refilling the ring between strips is safe.
#pragma once

#include <cstdint>

#include "decoder/bit_reader.h"

namespace kaz::decoder {

class StripBitCache {
public:
    explicit StripBitCache(const BitReader& reader)
        : ring_(reader.ring), start_(reader.position), next_byte_(reader.position) {
        load();
        skip_bits(reader.bit_offset);
    }

    // The next n bits (1 to max_peek_bits), first bit highest.
    uint32_t peek_bits(unsigned n) const { return static_cast<uint32_t>(bits_ >> (64 - n)); }

    // Consumes n bits (0 to max_peek_bits).
    void skip_bits(unsigned n) {
        bits_ <<= n;
        count_ -= n;
        if (count_ < 32) load();
    }

    // The reader after the bits consumed so far.
    void store(BitReader& reader) const {
        const uint32_t consumed = loaded_bits_ - count_;
        reader.position = static_cast<uint16_t>((start_ + (consumed >> 3)) & (ring_bytes - 1));
        reader.bit_offset = static_cast<uint8_t>(consumed & 7);
    }

private:
    // count_ is below 32 here, so 32 more bits fit behind the valid ones.
    void load() {
        const uint8_t* p = ring_ + next_byte_;
        const uint64_t word = (uint64_t{p[0]} << 24) | (uint64_t{p[1]} << 16) | (uint64_t{p[2]} << 8) | uint64_t{p[3]};
        bits_ |= word << (32 - count_);
        count_ += 32;
        loaded_bits_ += 32;
        next_byte_ = (next_byte_ + 4) & (ring_bytes - 1);
    }

    const uint8_t* ring_;
    uint32_t start_;
    uint32_t next_byte_;
    uint64_t bits_ = 0;      // the next bits, first bit highest
    unsigned count_ = 0;     // valid bits in bits_
    uint32_t loaded_bits_ = 0;
};

}  // namespace kaz::decoder
