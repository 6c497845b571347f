// Colour output tables for both pixel forms.
#include "display/output_tables.h"

#include <array>

namespace kaz::display {
namespace {

// The component value an index stands for: the index less the component's
// bias, limited to 0..255.
unsigned limited_value(unsigned index, unsigned bias) {
    if (index < bias) return 0;
    const unsigned v = index - bias;
    return v > 255 ? 255 : v;
}

// 256-colour form.  A component of q levels (q = v * levels / divisor) is
// spread over four pixel variants whose values add up to q, each q / 4
// rounded down or up, so that a 2 by 2 area shows the fine level on average.
// a and b are q's halves, rounded up and down.
enum class DitherOrder {
    red_blue,  // one more level raises variants 0, 2, 3, 1 in turn
    green,     // 3, 1, 0, 2: green raises the opposite pixels first
};

uint32_t quarter_variants(unsigned q, DitherOrder order, unsigned shift) {
    const unsigned a = (q + 1) / 2;
    const unsigned b = q / 2;
    std::array<unsigned, dither_variant_count> variant{};
    if (order == DitherOrder::red_blue)
        variant = {(a + 1) / 2, b / 2, (b + 1) / 2, a / 2};
    else
        variant = {a / 2, (b + 1) / 2, b / 2, (a + 1) / 2};
    uint32_t packed = 0;
    for (unsigned k = 0; k < dither_variant_count; ++k) packed |= static_cast<uint32_t>(variant[k] << shift) << (8 * k);
    return packed;
}

// 3-bit red and green: 0..28 quarter levels; 2-bit blue: 0..12.
constexpr unsigned red_green_levels = 16, red_green_divisor = 141;
constexpr unsigned blue_levels = 8, blue_divisor = 157;
constexpr unsigned red_shift_8bit = 5, green_shift_8bit = 2;

void build_palette_form(PaletteOutputTables& t) {
    for (unsigned i = output_index_count; i-- > 0;) {
        const unsigned r = limited_value(i, red_bias);
        const unsigned g = limited_value(i, green_bias);
        const unsigned b = limited_value(i, blue_bias);
        t.red_table[i] = quarter_variants(r * red_green_levels / red_green_divisor, DitherOrder::red_blue, red_shift_8bit);
        t.green_table[i] = quarter_variants(g * red_green_levels / red_green_divisor, DitherOrder::green, green_shift_8bit);
        t.blue_table[i] = quarter_variants(b * blue_levels / blue_divisor, DitherOrder::red_blue, 0);
    }
}

// 65,536-colour form.  The component's top bits are the base; the dropped
// fraction raises the base by one step in some of the four variants, the
// more of them the larger the fraction, but never past the top level.
// Fraction thresholds per variant; a threshold above the largest fraction
// means "never".
constexpr std::array<unsigned, dither_variant_count> eighth_thresholds{2, 8, 6, 4};   // red, blue
constexpr std::array<unsigned, dither_variant_count> quarter_thresholds{1, 4, 3, 2};  // green

unsigned raised(unsigned base, unsigned fraction, unsigned threshold, unsigned step, unsigned top) {
    return (fraction >= threshold && base != top) ? base + step : base;
}

constexpr unsigned red_top_16bit = 248, green_top_16bit = 63, blue_top_16bit = 31;
constexpr unsigned green_shift_16bit = 5;

void build_direct_form(DirectOutputTables& t) {
    for (unsigned i = output_index_count; i-- > 0;) {
        const unsigned r = limited_value(i, red_bias);
        const unsigned g = limited_value(i, green_bias);
        const unsigned b = limited_value(i, blue_bias);
        for (unsigned k = 0; k < dither_variant_count; ++k) {
            t.red_table[k][i] = static_cast<uint8_t>(raised(r & 0xF8, r & 7, eighth_thresholds[k], 8, red_top_16bit));
            t.green_table[k][i] = static_cast<uint16_t>(
                raised(g >> 2, g & 3, quarter_thresholds[k], 1, green_top_16bit) << green_shift_16bit);
            t.blue_table[k][i] = static_cast<uint8_t>(raised(b >> 3, b & 7, eighth_thresholds[k], 1, blue_top_16bit));
        }
    }
}

}  // namespace

void build_output_tables(uint16_t mode_number, OutputTables& tables) {
    tables.form = output_form_for_mode(mode_number);
    if (tables.form == OutputForm::palette_8bit)
        build_palette_form(tables.palette_form);
    else
        build_direct_form(tables.direct_form);
}

}  // namespace kaz::display
