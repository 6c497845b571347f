// The bit reader over the player's input ring.
//
// The frame bitstream is packed first bit highest: bits are taken from bit 7
// of each byte down to bit 0, bytes in increasing order, and a number formed
// from several bits has the first of them as its most significant bit.
//
// The reader works in place in the ring.  Four bytes behind the ring mirror
// ring bytes 0 to 3, so a peek that starts near the ring's end reads on
// without testing for it; the position itself wraps modulo the ring size.
#pragma once

#include <cstdint>

#include "stream/block_grammar.h"

namespace kaz::decoder {

// Size of the input ring; positions run modulo this.
inline constexpr uint32_t ring_bytes = stream::input_ring_bytes;
// Bytes behind the ring that repeat its first bytes, so a 4-byte peek never
// has to wrap by hand.
inline constexpr uint32_t ring_mirror_bytes = stream::input_ring_mirror_bytes;
// A frame's bitstream starts right after the 12-byte frame header.
inline constexpr uint16_t bitstream_start = 12;
// Widest peek: four bytes hold 32 bits, at most 7 of them already consumed.
inline constexpr unsigned max_peek_bits = 24;

struct BitReader {
    // ring_bytes + ring_mirror_bytes readable bytes.
    const uint8_t* ring = nullptr;
    // Byte of the ring that holds the next bit (0 to ring_bytes - 1).
    uint16_t position = 0;
    // Bits of that byte already consumed (0 to 7); the next bit is bit 7 - bit_offset.
    uint8_t bit_offset = 0;

    // Frame start: the first bit after the frame header.
    void start(const uint8_t* ring_with_mirror, uint16_t first_byte = bitstream_start) {
        ring = ring_with_mirror;
        position = static_cast<uint16_t>(first_byte % ring_bytes);
        bit_offset = 0;
    }

    // The four bytes at the position as one number, the first byte highest.
    uint32_t window() const {
        const uint8_t* p = ring + position;
        return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
    }

    // The next n bits (1 to max_peek_bits), first bit highest; nothing is consumed.
    uint32_t peek_bits(unsigned n) const {
        return (window() << bit_offset) >> (32 - n);
    }

    // Every peek reads the ring itself: nothing to top up (the parser calls
    // this where a cached reader needs it).
    void refill() {}
    void refill_behind() {}
    void settle() {}
    void skip_entry(uint32_t entry) { skip_bits(entry & 63); }

    // Consumes n bits (0 to 32 - 7).
    void skip_bits(unsigned n) {
        const unsigned bits = bit_offset + n;
        position = static_cast<uint16_t>((position + (bits >> 3)) & (ring_bytes - 1));
        bit_offset = static_cast<uint8_t>(bits & 7);
    }
};

}  // namespace kaz::decoder
