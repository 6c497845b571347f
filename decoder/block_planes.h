// One rebuilt 4 x 4 block: luma and the two colour differences per pixel.
#pragma once

#include <array>
#include <cstdint>

namespace kaz::decoder {

inline constexpr unsigned block_side = 4;
inline constexpr unsigned block_pixels = 16;

// Pixel index 4 x row + column, row 0 at the top.
struct BlockPlanes {
    std::array<uint8_t, block_pixels> y{};  // luma
    std::array<uint8_t, block_pixels> u{};  // blue difference
    std::array<uint8_t, block_pixels> v{};  // red difference

    friend bool operator==(const BlockPlanes&, const BlockPlanes&) = default;
};

}  // namespace kaz::decoder
