// The processor classes the programs' start-up test tells apart, and what the
// flags register of each makes of a value pushed into it (PUSHF/POPF).
#pragma once

#include <cstdint>

namespace kaz::platform {

enum class Processor : uint8_t {
    i8086,   // bits 12 to 15 of the flags always read as 1
    i80286,  // in real mode bits 12 to 15 always read as 0
    i386,    // bits 12 to 14 can be set, bit 15 reads as 0
};

// What the flags register of `processor` makes of `value` on PUSHF/POPF.
constexpr uint16_t flags_after_round_trip(Processor processor, uint16_t value) {
    // Bit 1 always reads as 1, bits 3 and 5 as 0 on every chip.
    const uint16_t low = static_cast<uint16_t>((value & 0x0FD5) | 0x0002);
    switch (processor) {
        case Processor::i8086: return static_cast<uint16_t>(low | 0xF000);
        case Processor::i80286: return low;
        case Processor::i386: return static_cast<uint16_t>(low | (value & 0x7000));
    }
    return low;
}

}  // namespace kaz::platform
