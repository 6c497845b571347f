// The 256-colour palettes.
#include "display/palette.h"

namespace kaz::display {
namespace {

// Red and green have eight levels 0, 9, ... 63; blue four levels 0, 21, 42, 63.
constexpr uint8_t red_green_step = 9;
constexpr uint8_t blue_step = 21;

void set_entry(PaletteTable& palette, unsigned entry, uint8_t red, uint8_t green, uint8_t blue) {
    palette.rgb[3 * entry] = red;
    palette.rgb[3 * entry + 1] = green;
    palette.rgb[3 * entry + 2] = blue;
}

}  // namespace

void build_palette(bool black_and_white, PaletteTable& palette) {
    palette.rgb.fill(0);
    if (black_and_white) {
        for (unsigned i = 0; i < grey_level_count; ++i) {
            const auto level = static_cast<uint8_t>(i);
            set_entry(palette, i, level, level, level);
        }
        return;
    }
    // Entry 32 r + 4 g + b: red varies slowest, blue fastest.
    unsigned entry = 0;
    for (unsigned r = 0; r < 8; ++r)
        for (unsigned g = 0; g < 8; ++g)
            for (unsigned b = 0; b < 4; ++b)
                set_entry(palette, entry++, static_cast<uint8_t>(red_green_step * r),
                          static_cast<uint8_t>(red_green_step * g), static_cast<uint8_t>(blue_step * b));
}

}  // namespace kaz::display
