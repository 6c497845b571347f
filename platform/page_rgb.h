// The picture that the card sends to the monitor: the visible page, from the
// display start, screen width by screen height, through the DAC in the
// 256-colour modes and as 5-6-5 in the 65,536-colour modes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/svga_card.h"

namespace kaz::platform {

// Where the visible page lies in video memory and how its pixels are held.
struct VisiblePage {
    const uint8_t* memory = nullptr;
    size_t memory_size = 0;
    uint32_t bytes_per_line = 0;
    uint16_t first_pixel = 0;  // display start
    uint16_t first_line = 0;
    uint16_t width = 0;        // screen size
    uint16_t height = 0;
    uint16_t bits_per_pixel = 8;          // 8 or 16
    const std::array<uint8_t, 768>* dac = nullptr;  // 6-bit red, green, blue per colour
};

VisiblePage visible_page_of(const SvgaCard& card);

// A 6-bit DAC value as 8 bits: 0 stays 0, 63 becomes 255.
constexpr uint8_t dac_to_8bit(uint8_t value) {
    return static_cast<uint8_t>(((value & 0x3F) << 2) | ((value & 0x3F) >> 4));
}

// The colour of every DAC entry as 00RRGGBBh.
std::array<uint32_t, 256> dac_colours(const std::array<uint8_t, 768>& dac);

// A 5-6-5 pixel as 00RRGGBBh, each field widened so that its top value is 255.
constexpr uint32_t rgb565_to_rgb(uint16_t pixel) {
    const uint32_t red = (pixel >> 11) & 0x1F;
    const uint32_t green = (pixel >> 5) & 0x3F;
    const uint32_t blue = pixel & 0x1F;
    return ((red << 3 | red >> 2) << 16) | ((green << 2 | green >> 4) << 8) | (blue << 3 | blue >> 2);
}

// Fills `rgb` (width x height, rows from the top) with the page as 00RRGGBBh.
// Pixels that would lie beyond video memory are black.
void convert_visible_page(const VisiblePage& page, std::vector<uint32_t>& rgb);
// The same into rows of `row_pixels` pixels at `rgb` (a texture's memory).
void convert_visible_page(const VisiblePage& page, uint32_t* rgb, size_t row_pixels);

}  // namespace kaz::platform
