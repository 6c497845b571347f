// A 64-bit window on the bit reader, for the length of one strip.
//
// Reading a symbol straight from the ring makes every peek wait for the
// position of the one before.  The cache keeps the next bits in a register;
// refill() tops it up to at least 56 bits with one 8-byte load, and the
// parser calls it at fixed points of a block, so that no more than 56 bits
// are ever consumed between two refills.  A symbol then costs one lookup
// and a shift, with no test for the cache running dry.
//
// It reads the same bits as the BitReader: positions wrap modulo the ring
// size, and the rare load that would pass the ring's end takes its bytes
// one by one from the ring's start, as the mirror holds them.  At the
// strip's end the reader is set to the bit after the last one consumed; the
// bytes loaded beyond it are forgotten, so refilling the ring between
// strips is safe.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "decoder/bit_reader.h"

namespace kaz::decoder {

// Bits that refill() guarantees in the cache.
inline constexpr unsigned cache_refill_bits = 56;

class StripBitCache {
public:
    explicit StripBitCache(const BitReader& reader) : ring_(reader.ring), next_byte_(reader.position) {
        refill();
        skip_bits(reader.bit_offset);
    }

    // Tops the cache up to 56 to 63 bits.  The bits already held below the
    // valid ones are the true bits of the bytes that follow (or zero), so
    // the same bytes can be ORed in again.
    void refill() {
        bits_ |= behind_ | load(next_byte_) >> count_;
        behind_ = 0;
        advance();
    }

    // The same top-up, with the loaded bits joining the cache only at the
    // next skip: the peek right after it reads the bits already held, so
    // the load runs alongside that symbol's lookup instead of before it.
    // Only where the cache still holds the whole next symbol (13 bits).
    void refill_behind() {
        behind_ |= load(next_byte_) >> count_;
        advance();
    }

    // The next n bits (1 to max_peek_bits), first bit highest.
    uint32_t peek_bits(unsigned n) const { return static_cast<uint32_t>(bits_ >> (64 - n)); }

    // Consumes n bits; the bits consumed since the last refill stay within 56.
    // The bits held are shifted on their own and the loaded ones joined
    // after, so the next symbol's peek waits for the one shift only.
    void skip_bits(unsigned n) {
        bits_ = (bits_ << n) | (behind_ << n);
        behind_ = 0;
        count_ -= n;
    }

    // The reader after the bits consumed so far.
    void store(BitReader& reader) const {
        const uint32_t bit = (next_byte_ * 8 + ring_bytes * 8 - count_) & (ring_bytes * 8 - 1);
        reader.position = static_cast<uint16_t>(bit >> 3);
        reader.bit_offset = static_cast<uint8_t>(bit & 7);
    }

private:
    void advance() {
        next_byte_ = (next_byte_ + ((63 - count_) >> 3)) & (ring_bytes - 1);
        count_ |= cache_refill_bits;
    }

    // Eight ring bytes from `at` on, the first in the top byte.
    uint64_t load(uint32_t at) const {
        uint64_t v = 0;
        if (at <= ring_bytes - 8 && std::endian::native == std::endian::little) {
            std::memcpy(&v, ring_ + at, 8);
            return __builtin_bswap64(v);
        }
        for (unsigned i = 0; i < 8; ++i) v = v << 8 | ring_[(at + i) & (ring_bytes - 1)];
        return v;
    }

    const uint8_t* ring_;
    uint32_t next_byte_;  // first ring byte not yet wholly in the cache
    uint64_t bits_ = 0;   // the next bits, first bit highest
    uint64_t behind_ = 0; // loaded bits that join bits_ at the next skip
    unsigned count_ = 0;  // valid bits in bits_
};

}  // namespace kaz::decoder
