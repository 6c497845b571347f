// One 4 by 4 block as luma and the two colour-difference planes, one unsigned
// byte per pixel, pixel index 4 * row + column with row 0 at the top.  The
// converter fills it from bitmap pixels and codes it; the player rebuilds it
// from the bitstream and draws it.  Both sides share this one type so that the
// encoder's reconstruction can be set beside the player's value for value.
#pragma once

#include <array>
#include <cstdint>

namespace kaz::stream {

inline constexpr unsigned block_side = 4;
inline constexpr unsigned block_pixels = 16;

struct BlockPlanes {
    std::array<uint8_t, block_pixels> y{};  // luma
    std::array<uint8_t, block_pixels> u{};  // blue difference
    std::array<uint8_t, block_pixels> v{};  // red difference

    friend bool operator==(const BlockPlanes&, const BlockPlanes&) = default;
};

}  // namespace kaz::stream
