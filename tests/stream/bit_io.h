// Minimal bit reader and writer with the shapes the code table templates
// expect, for the stream tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kaz::stream::testing {

// Bits as a '0'/'1' string, first bit first.
struct StringWriter {
    std::string bits;
    void put_bits(uint32_t value, unsigned count) {
        for (unsigned i = count; i-- > 0;) bits += ((value >> i) & 1) ? '1' : '0';
    }
};

// Reads a '0'/'1' string; bits beyond the end read as 0.
struct StringReader {
    std::string bits;
    std::size_t position = 0;
    uint32_t peek_bits(unsigned n) const {
        uint32_t value = 0;
        for (unsigned i = 0; i < n; ++i) {
            const std::size_t p = position + i;
            value = (value << 1) | (p < bits.size() && bits[p] == '1' ? 1u : 0u);
        }
        return value;
    }
    void skip_bits(unsigned n) { position += n; }
};

}  // namespace kaz::stream::testing
