/*
 * Checks the tables that turn a colour component's index into dithered output, in four variants,
 * as palette bytes or as 16-bit pixels. Each test builds its own tables for a mode number, so the
 * tests share no state and can run in any order. For both forms, one test pins a few known values
 * and another walks through all indices, working the expected level out again from the bias
 * constants and comparing every variant with it. Palette words hold the four variants packed in
 * one word and are split before comparison, while the direct tables are indexed by variant.
 */
#include "display/output_tables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>

namespace kaz::display {
namespace {

using Variants = std::array<unsigned, dither_variant_count>;

std::unique_ptr<OutputTables> built(uint16_t mode) {
    auto t = std::make_unique<OutputTables>();
    build_output_tables(mode, *t);
    return t;
}

// Splits a packed word into its four variants and brings each down to a plain level. For example,
// 0x20202040 with shift 5 gives 2, 1, 1, 1, variant 0 coming from the lowest byte.
Variants bytes_of(uint32_t word, unsigned shift) {
    Variants v{};
    for (unsigned k = 0; k < dither_variant_count; ++k) v[k] = ((word >> (8 * k)) & 0xFF) >> shift;
    return v;
}

// An index below the bias gives 0; subtracting first would wrap round to a huge unsigned number.
// Anything more than 255 above the bias is held at 255.
unsigned limited(unsigned index, unsigned bias) { return index < bias ? 0 : std::min(index - bias, 255u); }

TEST(OutputTables, FormFollowsModeNumber) {
    for (uint16_t m : {0x101, 0x103, 0x105}) EXPECT_EQ(output_form_for_mode(m), OutputForm::palette_8bit);
    for (uint16_t m : {0x111, 0x114, 0x117}) EXPECT_EQ(output_form_for_mode(m), OutputForm::direct_16bit);
    EXPECT_EQ(built(0x105)->form, OutputForm::palette_8bit);
    EXPECT_EQ(built(0x114)->form, OutputForm::direct_16bit);
}

TEST(OutputTables, PaletteFormCheckEntries) {
    const auto t = built(0x101);
    const PaletteOutputTables& p = t->palette_form;
    // Byte k of each word is variant k.
    EXPECT_EQ(p.red_table[227], 0x20202040u);
    // The levels are 3, 3, 2, 3 for variants 0 to 3. They add up to 11, two for each variant and
    // three raises, and variant 2 is the last that green raises.
    EXPECT_EQ(p.green_table[227], 0x0C080C0Cu);
    EXPECT_EQ(p.blue_table[227], 0u);
    EXPECT_EQ(p.red_table[300], 0x60606080u);
    EXPECT_EQ(p.green_table[300], 0x14141414u);
    EXPECT_EQ(p.blue_table[300], 0x01010001u);
    // From here on all three components are at their top, and 0xE0, 0x1C and 0x03 together make
    // 0xFF.
    for (unsigned i = 482; i < output_index_count; ++i) {
        ASSERT_EQ(p.red_table[i], 0xE0E0E0E0u);
        ASSERT_EQ(p.green_table[i], 0x1C1C1C1Cu);
        ASSERT_EQ(p.blue_table[i], 0x03030303u);
        ASSERT_EQ(palette_pixels(p, i, i, i), 0xFFFFFFFFu);
    }
    EXPECT_EQ(palette_pixels(p, 0, 0, 0), 0u);
    // The components occupy disjoint bits of every pixel byte.
    for (unsigned i = 0; i < output_index_count; ++i) {
        ASSERT_EQ(p.red_table[i] & 0x1F1F1F1Fu, 0u);
        ASSERT_EQ(p.green_table[i] & 0xE3E3E3E3u, 0u);
        ASSERT_EQ(p.blue_table[i] & 0xFCFCFCFCu, 0u);
    }
}

// Over all 560 indices: the variants add up to the quantised level q, each
// is q / 4 rounded down or up, and one level more raises exactly one variant,
// in the order 0, 2, 3, 1 for red and blue and 3, 1, 0, 2 for green.
TEST(OutputTables, PaletteFormDitherIsExact) {
    const auto t = built(0x103);
    struct Component {
        const std::array<uint32_t, output_index_count>* table;
        unsigned bias, levels, divisor, shift;
        Variants raise_order;
    };
    const PaletteOutputTables& p = t->palette_form;
    // A limited index of 255 gives 255 * 16 / 141 = 28 for red and green and 255 * 8 / 157 = 12
    // for blue. That is four times the top levels 7 and 3, so no level outgrows its bits.
    const Component components[] = {
        {&p.red_table, red_bias, 16, 141, 5, {0, 2, 3, 1}},
        {&p.green_table, green_bias, 16, 141, 2, {3, 1, 0, 2}},
        {&p.blue_table, blue_bias, 8, 157, 0, {0, 2, 3, 1}},
    };
    for (const auto& c : components) {
        Variants previous{};
        unsigned previous_q = 0;
        for (unsigned i = 0; i < output_index_count; ++i) {
            const unsigned q = limited(i, c.bias) * c.levels / c.divisor;
            const Variants v = bytes_of((*c.table)[i], c.shift);
            ASSERT_EQ(v[0] + v[1] + v[2] + v[3], q) << "index " << i;
            // The two allowed values are q / 4 rounded down and up; for q = 5 they are 1 and 2.
            for (unsigned k = 0; k < dither_variant_count; ++k) ASSERT_TRUE(v[k] == q / 4 || v[k] == (q + 3) / 4);
            if (q == previous_q + 1) {
                // The level before the step says whose turn it is. Going from 5 to 6 in red, 5 % 4
                // = 1 picks the second entry, variant 2.
                const unsigned expected = c.raise_order[previous_q % 4];
                for (unsigned k = 0; k < dither_variant_count; ++k)
                    ASSERT_EQ(v[k], previous[k] + (k == expected ? 1 : 0)) << "index " << i << " variant " << k;
            } else {
                // Levels may only stay or rise by one, so a fall or a jump of two fails here.
                // Index 0 also comes this way and must match the all-zero start.
                ASSERT_EQ(q, previous_q) << "index " << i;
                ASSERT_EQ(v, previous);
            }
            previous = v;
            previous_q = q;
        }
    }
}

TEST(OutputTables, DirectFormCheckPixels) {
    const auto t = built(0x111);
    const DirectOutputTables& d = t->direct_form;
    auto pixels = [&](unsigned i) {
        std::array<uint16_t, dither_variant_count> px{};
        for (unsigned k = 0; k < dither_variant_count; ++k) px[k] = direct_pixel(d, k, i, i, i);
        return px;
    };
    // As 5, 6 and 5 bits, 0x3B61 is 7, 27, 1 and 0x3360 is 6, 27, 0: variant 0 is raised in red
    // and blue, and green is raised in none.
    EXPECT_EQ(pixels(230), (std::array<uint16_t, 4>{0x3B61, 0x3360, 0x3360, 0x3360}));
    EXPECT_EQ(pixels(300), (std::array<uint16_t, 4>{0x7DA9, 0x7D89, 0x7D89, 0x7DA9}));
    EXPECT_EQ(pixels(0), (std::array<uint16_t, 4>{0, 0, 0, 0}));
    for (unsigned i = 482; i < output_index_count; ++i)
        ASSERT_EQ(pixels(i), (std::array<uint16_t, 4>{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF})) << i;
}

// Over all 560 indices and variants: each variant is the base or the base
// raised by one step; as many variants are raised as the dropped fraction
// calls for (never variant 1), and none once the base is at the top.
TEST(OutputTables, DirectFormRaisesByFraction) {
    const auto t = built(0x117);
    const DirectOutputTables& d = t->direct_form;
    for (unsigned i = 0; i < output_index_count; ++i) {
        const unsigned r = limited(i, red_bias), g = limited(i, green_bias), b = limited(i, blue_bias);
        struct Check {
            unsigned base, step, top, raised_count;
            Variants value;
        };
        Variants rv{}, gv{}, bv{};
        for (unsigned k = 0; k < dither_variant_count; ++k) {
            rv[k] = d.red_table[k][i];
            // Checked before the shift below, which would silently drop any stray low bits.
            ASSERT_EQ(d.green_table[k][i] & 0x1F, 0);
            gv[k] = d.green_table[k][i] >> 5;
            bv[k] = d.blue_table[k][i];
        }
        // Red stays in place in steps of 8, while green and blue are compared as plain levels. Red
        // and blue drop three bits, halved to a count of 0 to 3; green drops two, used as they
        // are. A red of 93 has base 88 and fraction 5, so 5 / 2 = 2 variants read 96.
        const Check checks[] = {
            {r & 0xF8u, 8, 248, (r & 7) / 2, rv},
            {g >> 2, 1, 63, g & 3, gv},
            {b >> 3, 1, 31, (b & 7) / 2, bv},
        };
        for (const auto& c : checks) {
            // At the top a raise would leave the component's range, as 248 + 8 = 256 does for red.
            const unsigned expected_raised = c.base == c.top ? 0 : c.raised_count;
            unsigned count = 0;
            for (unsigned k = 0; k < dither_variant_count; ++k) {
                ASSERT_TRUE(c.value[k] == c.base || c.value[k] == c.base + c.step) << "index " << i;
                count += c.value[k] != c.base;
            }
            ASSERT_EQ(count, expected_raised) << "index " << i;
            ASSERT_EQ(c.value[1], c.base) << "variant 1 is never raised, index " << i;
            // Raising goes 0, then 3, then 2.
            if (count >= 1) {
                ASSERT_NE(c.value[0], c.base);
            }
            // A count of three needs no check of its own: variant 1 is ruled out above, so the
            // three must be 0, 2 and 3.
            if (count >= 2) {
                ASSERT_NE(c.value[3], c.base);
            }
        }
    }
}

}  // namespace
}  // namespace kaz::display
