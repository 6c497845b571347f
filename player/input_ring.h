// The player's 16 KB input ring.
//
// A frame of any size passes through the ring: one read of up to 16 KB at
// offset 0 when the record starts, then reads of up to 8 KB into the half the
// bit reader has left, between strips.  Offset 0 receives the first byte after
// a record's length field.  Four bytes behind the ring repeat ring bytes 0 to
// 3, so the bit reader's 4-byte peeks never have to wrap by hand.
#pragma once

#include <array>
#include <cstdint>

#include "decoder/bit_reader.h"

namespace kaz::player {

inline constexpr uint16_t ring_size = decoder::ring_bytes;
inline constexpr uint16_t ring_mirror_size = decoder::ring_mirror_bytes;
inline constexpr uint16_t ring_half = ring_size / 2;

enum class RingHalf : uint8_t { first, second };

struct InputRing {
    std::array<uint8_t, ring_size + ring_mirror_size> bytes{};
    // Bytes still to be asked for from the file for the current record,
    // counted so that they end with the next record's magic and length.
    uint32_t remaining = 0;
    uint16_t valid_end = 0;  // just behind the last byte read
    RingHalf next_half = RingHalf::first;
    uint16_t read_position = 0;  // the bit reader's position at the last strip end
    // The last four bytes read from the file, oldest first, whatever the sizes
    // of the reads that brought them: the next record's length at a record's end.
    std::array<uint8_t, 4> last_read{};
    // What the file really held for the current record: the bytes read for it
    // so far, and whether a read came up short (the file has ended).
    uint32_t record_bytes_read = 0;
    bool file_ended = false;
};

// Notes the `count` bytes just read at `offset` into the ring.
void note_bytes_read(InputRing& ring, uint16_t offset, uint16_t count);

// The last four bytes read, as a little-endian number.
uint32_t last_read_value(const InputRing& ring);

// Copies ring bytes 0 to 3 behind the ring.
void update_mirror(InputRing& ring);

}  // namespace kaz::player
