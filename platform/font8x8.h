// The 8 by 8 graphics font that interrupt vector 43h points at: 128 characters,
// 8 bytes each, one byte per row from the top, bit 7 the leftmost pixel.
#pragma once

#include <array>
#include <cstdint>

namespace kaz::platform {

inline constexpr int font_characters = 128;
inline constexpr int font_bytes_per_character = 8;

extern const std::array<uint8_t, font_characters * font_bytes_per_character> font_8x8;

}  // namespace kaz::platform
