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
        bits_ = uint64_t{word()} << 32;
        count_ = 32;
        loaded_bits_ = 32;
        next_byte_ = (next_byte_ + 4) & (ring_bytes - 1);
        skip_bits(reader.bit_offset);
    }

    // The next n bits (1 to max_peek_bits), first bit highest.
    uint32_t peek_bits(unsigned n) const { return static_cast<uint32_t>(bits_ >> (64 - n)); }

    // Consumes n bits (0 to max_peek_bits).  When fewer than 32 bits are
    // left, four more ring bytes go in behind them; the test is done without
    // a branch, as it falls at no predictable symbol.
    void skip_bits(unsigned n) {
        bits_ <<= n;
        count_ -= n;
        const uint32_t load = count_ < 32 ? 1u : 0u;
        const uint64_t fresh = uint64_t{word()} << ((32 - count_) & 31);
        bits_ |= fresh & (0 - uint64_t{load});
        count_ += 32 * load;
        loaded_bits_ += 32 * load;
        next_byte_ = (next_byte_ + 4 * load) & (ring_bytes - 1);
    }

    // The reader after the bits consumed so far.
    void store(BitReader& reader) const {
        const uint32_t consumed = loaded_bits_ - count_;
        reader.position = static_cast<uint16_t>((start_ + (consumed >> 3)) & (ring_bytes - 1));
        reader.bit_offset = static_cast<uint8_t>(consumed & 7);
    }

private:
    // The four ring bytes at next_byte_, the first highest (the mirror
    // continues the ring's last bytes).
    uint32_t word() const {
        const uint8_t* p = ring_ + next_byte_;
        return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
    }

    const uint8_t* ring_;
    uint32_t start_;
    uint32_t next_byte_;
    uint64_t bits_ = 0;      // the next bits, first bit highest
    unsigned count_ = 0;     // valid bits in bits_
    uint32_t loaded_bits_ = 0;
};

}  // namespace kaz::decoder
