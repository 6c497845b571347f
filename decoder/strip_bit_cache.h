// A 64-bit window on the bit reader, for the length of one strip.
//
// Reading a symbol straight from the ring makes every peek wait for the
// position of the one before.  The cache keeps the next bits in a register;
// refill() tops it up with one 8-byte load, after which the register holds
// the next 64 bits of the stream (it counts 56 to 63 of them, up to the
// last whole byte loaded), and the parser calls it at fixed points of a
// block, so that what it consumes between two refills and the peek after
// stay within those 64 bits.  A symbol then costs one lookup, a shift and a
// subtraction, with no test for the cache running dry.
//
// The load's address does not wait for the symbols: it is the first byte
// not yet in the cache, known since the refill before, so only the shift
// that puts the loaded bits behind the held ones waits for the last symbol.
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

    // A copy starts with no top-up waiting, so a loop that copies the cache
    // in knows that every skip but the one after refill_behind shifts the
    // held bits alone.
    StripBitCache(const StripBitCache& other)
        : ring_(other.ring_), next_byte_(other.next_byte_), bits_(other.bits_ | other.behind_), count_(other.count_) {}
    StripBitCache& operator=(const StripBitCache& other) {
        ring_ = other.ring_;
        next_byte_ = other.next_byte_;
        bits_ = other.bits_ | other.behind_;
        behind_ = 0;
        count_ = other.count_;
        return *this;
    }

    // Every step below is forced inline: a loop that reads two strips at
    // once is large enough for the inliner to leave one out, and a call
    // makes the whole cache live in memory.

    // Tops the cache up to 56 to 63 counted bits, 64 true ones: the loaded
    // bits fill the register below the counted ones.  The bits held below
    // the counted ones are the true bits of the bytes that follow (or
    // zero), so the same bytes can be ORed in again.
    [[gnu::always_inline]] void refill() {
        const unsigned held = count_ & 63;
        bits_ |= behind_ | load() >> held;
        behind_ = 0;
        next_byte_ += (63 - held) >> 3;
        count_ = held | cache_refill_bits;
    }

    // The same top-up, with the loaded bits joining the cache only at the
    // next skip: the peek right after it reads the bits already held, so
    // the load and its shift run alongside that symbol's lookup instead of
    // before it.  Only where the bits held cover the next symbol's peek.
    [[gnu::always_inline]] void refill_behind() {
        const unsigned held = count_ & 63;
        behind_ |= load() >> held;
        next_byte_ += (63 - held) >> 3;
        count_ = held | cache_refill_bits;
    }
    [[gnu::always_inline]] void settle() {
        bits_ |= behind_;
        behind_ = 0;
    }

    // The next n bits (1 to max_peek_bits), first bit highest.
    [[gnu::always_inline]] uint32_t peek_bits(unsigned n) const { return static_cast<uint32_t>(bits_ >> (64 - n)); }

    // Consumes n bits (0 to 63).
    [[gnu::always_inline]] void skip_bits(unsigned n) {
        bits_ = (bits_ | behind_) << (n & 63);
        behind_ = 0;
        count_ -= n;
    }

    // Consumes the bits of a lookup entry: its low six bits.  The count of
    // valid bits is kept modulo 64 (its higher bits are not used), so the
    // entry is taken off whole.
    [[gnu::always_inline]] void skip_entry(uint32_t entry) {
        bits_ = (bits_ | behind_) << (entry & 63);
        behind_ = 0;
        count_ -= entry;
    }

    // The reader after the bits consumed so far.
    void store(BitReader& reader) const {
        const uint32_t bit = (next_byte_ * 8 - (count_ & 63)) & (ring_bytes * 8 - 1);
        reader.position = static_cast<uint16_t>(bit >> 3);
        reader.bit_offset = static_cast<uint8_t>(bit & 7);
    }

private:
    // Eight ring bytes from next_byte_ on, the first in the top byte; the
    // position is brought back into the ring when the load nears its end.
    uint64_t load() {
        if (next_byte_ > ring_bytes - 8) [[unlikely]] {
            next_byte_ &= ring_bytes - 1;
            if (next_byte_ > ring_bytes - 8) {
                uint64_t v = 0;
                for (unsigned i = 0; i < 8; ++i) v = v << 8 | ring_[(next_byte_ + i) & (ring_bytes - 1)];
                return v;
            }
        }
        uint64_t v;
        std::memcpy(&v, ring_ + next_byte_, 8);
        if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
        return v;
    }

    const uint8_t* ring_;
    uint32_t next_byte_;  // first ring byte not yet in the cache (may pass the ring's end until a load)
    uint64_t bits_ = 0;   // the next bits, first bit highest
    uint64_t behind_ = 0; // loaded bits that join bits_ at the next skip
    uint32_t count_ = 0;  // valid bits in bits_ and behind_, modulo 64
};

}  // namespace kaz::decoder
