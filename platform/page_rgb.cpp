#include "platform/page_rgb.h"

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

void convert_visible_page(const VisiblePage& page, std::vector<uint32_t>& rgb) {
    rgb.assign(size_t{page.width} * page.height, 0);
    if (page.memory == nullptr || (page.bits_per_pixel != 8 && page.bits_per_pixel != 16)) return;
    const size_t bytes_per_pixel = page.bits_per_pixel / 8;
    std::array<uint32_t, 256> colours{};
    if (bytes_per_pixel == 1 && page.dac != nullptr) colours = dac_colours(*page.dac);
    const size_t start = size_t{page.first_line} * page.bytes_per_line + size_t{page.first_pixel} * bytes_per_pixel;
    for (size_t y = 0; y < page.height; ++y) {
        const size_t line = start + y * page.bytes_per_line;
        uint32_t* out = rgb.data() + y * page.width;
        for (size_t x = 0; x < page.width; ++x) {
            const size_t at = line + x * bytes_per_pixel;
            if (at + bytes_per_pixel > page.memory_size) break;  // the rest of the line is black
            if (bytes_per_pixel == 1) {
                out[x] = colours[page.memory[at]];
            } else {
                out[x] = rgb565_to_rgb(static_cast<uint16_t>(page.memory[at] | page.memory[at + 1] << 8));
            }
        }
    }
}

}  // namespace kaz::platform
