// One picture as the encoder takes it: 24-bit pixels, three bytes each
// (blue, green, red, the order of a 24-bit bitmap), rows from the top, no
// padding between rows.
#pragma once

#include <cstdint>
#include <vector>

namespace kaz::kazconvert {

struct Picture {
    unsigned width = 0;
    unsigned height = 0;
    std::vector<uint8_t> bgr;  // width * height * 3 bytes

    const uint8_t* row(unsigned y) const { return bgr.data() + std::size_t{y} * width * 3; }
    uint8_t* row(unsigned y) { return bgr.data() + std::size_t{y} * width * 3; }
};

}  // namespace kaz::kazconvert
