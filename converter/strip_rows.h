// The four pixel rows of one strip, as the bitmap reader delivers them to the
// colour conversion.
#pragma once

#include <array>
#include <cstdint>

namespace kaz::converter {

// Pictures are at most 1024 pixels wide and high: the player's largest mode.
inline constexpr uint16_t max_bitmap_side = 1024;
// One row of the widest picture at the deepest pixel format, 3 bytes a pixel.
inline constexpr std::size_t strip_row_size = 3072;
inline constexpr std::size_t strip_rows = 4;

// How the pixels of a row are stored, the first pixel of a row its left-most.
enum class PixelFormat : uint8_t {
    grey8,   // one byte, a luma level; any colour table is not applied
    rgb555,  // little-endian word: red bits 10-14, green 5-9, blue 0-4
    rgb565,  // little-endian word: red bits 11-15, green 5-10, blue 0-4
    bgr24,   // three bytes: blue, green, red
};

constexpr unsigned bytes_per_pixel(PixelFormat format) {
    return format == PixelFormat::grey8 ? 1 : format == PixelFormat::bgr24 ? 3 : 2;
}

// Row 0 is the top row of the strip.  Each row holds one picture row from its
// first byte; bytes beyond the row's length keep what they held.
struct StripRows {
    std::array<std::array<uint8_t, strip_row_size>, strip_rows> rows{};
};

}  // namespace kaz::converter
