/*
 * Turns the part of video memory shown on the monitor into 32-bit colours. visible_page_of gathers
 * the card's state but only points at its DAC, so the page must not outlive the card.
 * convert_visible_page then works row by row, through a colour table at 8 bits per pixel and
 * directly at 16.
 */
#include "platform/page_rgb.h"

#include <algorithm>

namespace kaz::platform {

VisiblePage visible_page_of(const SvgaCard& card) {
    VisiblePage page;
    page.memory = card.memory().data();
    page.memory_size = card.memory().size();
    page.bytes_per_line = card.bytes_per_line();
    page.first_pixel = card.display_start_pixel();
    page.first_line = card.display_start_line();
    page.width = card.screen_width();
    page.height = card.screen_height();
    page.bits_per_pixel = card.bits_per_pixel();
    page.dac = &card.dac();
    return page;
}

std::array<uint32_t, 256> dac_colours(const std::array<uint8_t, 768>& dac) {
    std::array<uint32_t, 256> colours{};
    for (size_t i = 0; i < colours.size(); ++i) {
        colours[i] = uint32_t{dac_to_8bit(dac[i * 3])} << 16 | uint32_t{dac_to_8bit(dac[i * 3 + 1])} << 8 |
                     dac_to_8bit(dac[i * 3 + 2]);
    }
    return colours;
}

void convert_visible_page(const VisiblePage& page, uint32_t* rgb, size_t row_pixels) {
    const bool known = page.memory != nullptr && (page.bits_per_pixel == 8 || page.bits_per_pixel == 16);
    // Any other depth also gets 1 here, but then `known` is false, so nothing is read and every
    // row comes out black.
    const size_t bytes_per_pixel = page.bits_per_pixel == 16 ? 2 : 1;
    std::array<uint32_t, 256> colours{};
    if (known && bytes_per_pixel == 1 && page.dac != nullptr) colours = dac_colours(*page.dac);
    const size_t start = size_t{page.first_line} * page.bytes_per_line + size_t{page.first_pixel} * bytes_per_pixel;
    for (size_t y = 0; y < page.height; ++y) {
        uint32_t* out = rgb + y * row_pixels;
        const size_t line = start + y * page.bytes_per_line;
        // The pixels of the line that lie in video memory; the rest is black.
        size_t inside = 0;
        // The test on `line` keeps the unsigned subtraction from wrapping. With 100 bytes left, a
        // row gets 100 pixels at 8 bits or 50 at 16.
        if (known && line < page.memory_size) inside = std::min<size_t>(page.width, (page.memory_size - line) / bytes_per_pixel);
        const uint8_t* in = known ? page.memory + line : nullptr;
        if (bytes_per_pixel == 1) {
            for (size_t x = 0; x < inside; ++x) out[x] = colours[in[x]];
        } else {
            for (size_t x = 0; x < inside; ++x) out[x] = rgb565_to_rgb(static_cast<uint16_t>(in[2 * x] | in[2 * x + 1] << 8));
        }
        std::fill(out + inside, out + page.width, 0u);
    }
}

void convert_visible_page(const VisiblePage& page, std::vector<uint32_t>& rgb) {
    rgb.resize(size_t{page.width} * page.height);
    convert_visible_page(page, rgb.data(), page.width);
}

}  // namespace kaz::platform
