#include "display/palette.h"

#include <gtest/gtest.h>

#include <array>

namespace kaz::display {
namespace {

using Rgb = std::array<uint8_t, 3>;
Rgb entry(const PaletteTable& p, unsigned i) { return {p.red(i), p.green(i), p.blue(i)}; }

TEST(Palette, ColourPaletteIs332) {
    PaletteTable p;
    build_palette(false, p);
    for (unsigned r = 0; r < 8; ++r)
        for (unsigned g = 0; g < 8; ++g)
            for (unsigned b = 0; b < 4; ++b)
                ASSERT_EQ(entry(p, 32 * r + 4 * g + b),
                          (Rgb{uint8_t(9 * r), uint8_t(9 * g), uint8_t(21 * b)}));
    // The text colours: background, default and the H colour.
    EXPECT_EQ(entry(p, 0), (Rgb{0, 0, 0}));
    EXPECT_EQ(entry(p, 63), (Rgb{9, 63, 63}));
    EXPECT_EQ(entry(p, 255), (Rgb{63, 63, 63}));
    EXPECT_EQ(p.data(), p.rgb.data());
    EXPECT_EQ(p.rgb[3 * 0xE3], 63);  // byte layout: red of entry E3h (r = 7) at 3 * E3h
}

TEST(Palette, GreyPaletteHas64GreysThenBlack) {
    PaletteTable p;
    p.rgb.fill(0x2A);  // whatever was there before must not survive
    build_palette(true, p);
    for (unsigned i = 0; i < 64; ++i) ASSERT_EQ(entry(p, i), (Rgb{uint8_t(i), uint8_t(i), uint8_t(i)}));
    for (unsigned i = 64; i < 256; ++i) ASSERT_EQ(entry(p, i), (Rgb{0, 0, 0})) << i;
    EXPECT_EQ(entry(p, 63), (Rgb{63, 63, 63}));  // default text colour is white
    EXPECT_EQ(entry(p, 255), (Rgb{0, 0, 0}));    // H after B: black
}

}  // namespace
}  // namespace kaz::display
