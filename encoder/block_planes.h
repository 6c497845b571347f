// One 4 by 4 block as the coders see it: luma and the two colour-difference
// planes, one unsigned byte per pixel, pixel index 4 * row + column with row 0
// at the top.  The converter fills it from bitmap pixels; the luma and chroma
// coders read it; the encoder's own reconstruction is reported in the same
// shape so that it can be set beside the player's.
#pragma once

#include <array>
#include <cstdint>

namespace kaz::encoder {

inline constexpr unsigned block_pixels = 16;

struct BlockPlanes {
    std::array<uint8_t, block_pixels> y{};  // luma
    std::array<uint8_t, block_pixels> u{};  // blue difference
    std::array<uint8_t, block_pixels> v{};  // red difference

    friend bool operator==(const BlockPlanes&, const BlockPlanes&) = default;
};

}  // namespace kaz::encoder
