#include "player/input_ring.h"

#include <algorithm>

namespace kaz::player {

void note_bytes_read(InputRing& ring, uint16_t offset, uint16_t count) {
    auto& tail = ring.last_read;
    if (count >= tail.size()) {
        std::copy_n(ring.bytes.begin() + offset + count - tail.size(), tail.size(), tail.begin());
        return;
    }
    // A short read: the older bytes move up and the new ones follow them.
    std::copy(tail.begin() + count, tail.end(), tail.begin());
    std::copy_n(ring.bytes.begin() + offset, count, tail.end() - count);
}

uint32_t last_read_value(const InputRing& ring) {
    const auto& b = ring.last_read;
    return uint32_t{b[0]} | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 24);
}

void update_mirror(InputRing& ring) {
    std::copy_n(ring.bytes.begin(), ring_mirror_size, ring.bytes.begin() + ring_size);
}

}  // namespace kaz::player
