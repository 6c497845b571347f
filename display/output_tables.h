// Colour output tables: per colour component a lookup from the decoder's
// channel sum (0 to 559) to the component's pixel bits.  One lookup folds the
// colour model's offset, the limiting to 0..255 and the quantisation to the
// pixel's bits together, and holds four dither variants (0 to 3) that the
// decoder assigns to pixel positions.
#pragma once

#include <array>
#include <cstdint>

namespace kaz::display {

inline constexpr unsigned output_index_count = 560;
inline constexpr unsigned dither_variant_count = 4;

// Channel sum bias per component: component value = sum - bias, limited to 0..255.
inline constexpr unsigned red_bias = 179;
inline constexpr unsigned green_bias = 122;  // 256 - 43 - 91
inline constexpr unsigned blue_bias = 227;

// VESA modes from this number up are 65,536-colour (5-6-5) modes.
inline constexpr uint16_t first_direct_colour_mode = 0x111;

enum class OutputForm : uint8_t {
    palette_8bit,  // 256-colour modes: 3-3-2 pixel bytes
    direct_16bit,  // 65,536-colour modes: 5-6-5 pixel words
};

// 256-colour form: one 32-bit word per index, variant k in byte k (bits
// 8k..8k+7), so a single read gives all four variants.  A pixel of variant k
// is byte k of (red_table[r] | green_table[g] | blue_table[b]).
struct PaletteOutputTables {
    std::array<uint32_t, output_index_count> red_table{};    // bits 5-7 of each byte
    std::array<uint32_t, output_index_count> green_table{};  // bits 2-4
    std::array<uint32_t, output_index_count> blue_table{};   // bits 0-1
};

// 65,536-colour form: one table per variant.  A pixel of variant k is
// red_table[k][r] * 256 | green_table[3 - k][g] | blue_table[k][b]:
// green always takes the variant opposite to the pixel's own.
struct DirectOutputTables {
    std::array<std::array<uint8_t, output_index_count>, dither_variant_count> red_table{};     // top 5 bits
    std::array<std::array<uint16_t, output_index_count>, dither_variant_count> green_table{};  // bits 5-10
    std::array<std::array<uint8_t, output_index_count>, dither_variant_count> blue_table{};    // bits 0-4
};

// Owned by the caller.  Only the form for the mode is filled.
struct OutputTables {
    OutputForm form = OutputForm::palette_8bit;
    PaletteOutputTables palette_form{};
    DirectOutputTables direct_form{};
};

constexpr OutputForm output_form_for_mode(uint16_t mode_number) {
    return mode_number < first_direct_colour_mode ? OutputForm::palette_8bit : OutputForm::direct_16bit;
}

// Fills the tables of the form that `mode_number` (a VESA mode) needs.
void build_output_tables(uint16_t mode_number, OutputTables& tables);

// The four 256-colour pixels of one (r, g, b) sum triple, variant k in byte k.
inline uint32_t palette_pixels(const PaletteOutputTables& t, unsigned r, unsigned g, unsigned b) {
    return t.red_table[r] | t.green_table[g] | t.blue_table[b];
}

// The 65,536-colour pixel of variant k (0..3) for one (r, g, b) sum triple.
inline uint16_t direct_pixel(const DirectOutputTables& t, unsigned variant, unsigned r, unsigned g, unsigned b) {
    return static_cast<uint16_t>((t.red_table[variant][r] << 8) | t.green_table[3 - variant][g] |
                                 t.blue_table[variant][b]);
}

}  // namespace kaz::display
