// The fixed palette of the 256-colour modes: 3-3-2 colour, or 64 greys.
#pragma once

#include <array>
#include <cstdint>

namespace kaz::display {

inline constexpr unsigned palette_entry_count = 256;
// Each colour component is a 6-bit VGA DAC value, 0 to 63.
inline constexpr uint8_t dac_component_max = 63;
inline constexpr unsigned grey_level_count = 64;

// 256 entries of (red, green, blue), three bytes each, in the order the DAC
// load takes them: rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2].
struct PaletteTable {
    std::array<uint8_t, 3 * palette_entry_count> rgb{};

    const uint8_t* data() const { return rgb.data(); }
    uint8_t red(unsigned entry) const { return rgb[3 * entry]; }
    uint8_t green(unsigned entry) const { return rgb[3 * entry + 1]; }
    uint8_t blue(unsigned entry) const { return rgb[3 * entry + 2]; }
};

// Colour palette: entry 32 r + 4 g + b is (9 r, 9 g, 21 b), so a pixel holds
// red in bits 5-7, green in bits 2-4, blue in bits 0-1.
// Grey palette (black_and_white): entries 0-63 are (i, i, i), the rest black.
void build_palette(bool black_and_white, PaletteTable& palette);

}  // namespace kaz::display
