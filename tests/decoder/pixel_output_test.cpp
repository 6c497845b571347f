#include "decoder/pixel_output.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "tables_fixture.h"

namespace kaz::decoder {
namespace {

using testing::DecoderTables;

// A screen area with guard bytes all round, to show that a stage writes its
// block and nothing else.
struct Canvas {
    static constexpr uint32_t pitch = 40;
    static constexpr uint32_t lines = 12;
    static constexpr uint32_t x0 = 4;  // block's first byte
    static constexpr uint32_t y0 = 2;  // block's first line
    static constexpr uint8_t guard = 0xEE;
    std::vector<uint8_t> bytes = std::vector<uint8_t>(pitch * lines, guard);

    uint8_t* block() { return bytes.data() + y0 * pitch + x0; }
    uint8_t at(uint32_t line, uint32_t byte) const { return bytes[(y0 + line) * pitch + x0 + byte]; }
    uint16_t word(uint32_t line, uint32_t pixel) const {
        return static_cast<uint16_t>(at(line, 2 * pixel) | (at(line, 2 * pixel + 1) << 8));
    }
    // Only the lines x bytes of the block were written.
    bool untouched_outside(uint32_t width_bytes, uint32_t height_lines) const {
        for (uint32_t l = 0; l < lines; ++l) {
            for (uint32_t b = 0; b < pitch; ++b) {
                const bool inside = l >= y0 && l < y0 + height_lines && b >= x0 && b < x0 + width_bytes;
                if (!inside && bytes[l * pitch + b] != guard) return false;
            }
        }
        return true;
    }
};

BlockPlanes grey_planes(uint8_t neutral_u, uint8_t neutral_v, std::array<uint8_t, 16> y) {
    BlockPlanes p;
    p.y = y;
    p.u.fill(neutral_u);
    p.v.fill(neutral_v);
    return p;
}

BlockTerms terms_of(const VersionTables& t, const BlockPlanes& p) {
    BlockTerms terms;
    for (unsigned i = 0; i < 16; ++i) terms.pixel[i] = colour_terms(t, p.u[i], p.v[i]);
    return terms;
}

TEST(ColourTerms, NeutralPairsAndTheEdgesOfBothSets) {
    DecoderTables v3(stream::version_3_0), v2(stream::version_2_0);
    EXPECT_EQ(colour_terms(*v3.values, 128, 128), (ColourTerms{179, 122, 227}));
    EXPECT_EQ(colour_terms(*v2.values, 126, 127), (ColourTerms{179, 122, 227}));
    // Version 3.0 (255, 255): green computes to -14 and is taken as 0.
    EXPECT_EQ(colour_terms(*v3.values, 255, 255), (ColourTerms{356, 0, 453}));
    EXPECT_EQ(int{v3.values->green_u_term[255]} - int{v3.values->green_v_term[255]}, -14);
    // Version 2.0 (0, 0): blue 353, red 306, green 32.
    EXPECT_EQ(colour_terms(*v2.values, 0, 0), (ColourTerms{306, 32, 353}));
    unsigned low = 999, high = 0;
    for (unsigned u = 0; u < 256; ++u) {
        for (unsigned v = 0; v < 256; ++v) {
            const unsigned g = colour_terms(*v2.values, uint8_t(u), uint8_t(v)).green;
            low = std::min(low, g);
            high = std::max(high, g);
        }
    }
    EXPECT_EQ(low, 32u);
    EXPECT_EQ(high, 211u);
}

TEST(GreyTables, DitherOfTheQuantisedLuma) {
    DecoderTables t(stream::version_3_0);
    const auto& g = t.fixed->grey_tables;
    struct Case {
        uint8_t y;
        std::array<uint8_t, 4> variants;
    };
    // q = 128 Y / 131; variant 2 rises at rest 1, variant 1 at 2, variant 3 at 3.
    for (const Case& c : {Case{0, {0, 0, 0, 0}}, Case{131, {32, 32, 32, 32}}, Case{255, {62, 62, 63, 62}},
                          Case{1, {0, 0, 0, 0}}, Case{2, {0, 0, 1, 0}}, Case{3, {0, 1, 1, 0}}, Case{4, {0, 1, 1, 1}}}) {
        SCOPED_TRACE(int(c.y));
        EXPECT_EQ((std::array<uint8_t, 4>{g[0][c.y], g[1][c.y], g[2][c.y], g[3][c.y]}), c.variants);
    }
}

// The decoder's copies of the colour output tables, carried on past the
// display's 560 entries: the check entries of both forms.
TEST(OutputCopies, CheckEntriesOfBothForms) {
    DecoderTables palette(stream::version_3_0, 0x101), direct(stream::version_3_0, 0x111);
    const FixedTables& p = *palette.fixed;
    EXPECT_EQ(p.palette_red[227], 0x20202040u);
    EXPECT_EQ(p.palette_green[227], 0x0C080C0Cu);
    EXPECT_EQ(p.palette_blue[227], 0u);
    EXPECT_EQ(p.palette_red[300], 0x60606080u);
    EXPECT_EQ(p.palette_green[300], 0x14141414u);
    EXPECT_EQ(p.palette_blue[300], 0x01010001u);
    const FixedTables& d = *direct.fixed;
    const auto pixel = [&](unsigned k, unsigned sum) {
        return d.direct_red[k][sum] | d.direct_green[k][sum] | d.direct_blue[k][sum];
    };
    const std::array<unsigned, 4> at230{0x3B61, 0x3360, 0x3360, 0x3360}, at300{0x7DA9, 0x7D89, 0x7D89, 0x7DA9};
    for (unsigned k = 0; k < 4; ++k) {
        EXPECT_EQ(pixel(k, 230), at230[k]) << k;
        EXPECT_EQ(pixel(k, 300), at300[k]) << k;
        EXPECT_EQ(pixel(k, 0), 0u);
        for (unsigned sum : {482u, 559u, 560u, output_sum_count - 1}) {
            EXPECT_EQ(pixel(k, sum), 0xFFFFu) << sum;
            EXPECT_EQ((p.palette_red[sum] | p.palette_green[sum] | p.palette_blue[sum]) >> (8 * k) & 0xFF, 0xFFu);
        }
    }
}

class PixelOutput : public ::testing::Test {
protected:
    DecoderTables palette{stream::version_3_0, 0x101};
    DecoderTables direct{stream::version_3_0, 0x111};
    // A block of varied luma under one strongly coloured pair.
    BlockPlanes colour_block() {
        BlockPlanes p;
        for (unsigned i = 0; i < 16; ++i) p.y[i] = static_cast<uint8_t>(16 * i + 7);
        p.u.fill(90);
        p.v.fill(200);
        return p;
    }
};

TEST_F(PixelOutput, PaletteColourTakesEachPixelsOwnVariantOfAllThreeTables) {
    const BlockPlanes p = colour_block();
    const BlockTerms terms = terms_of(*palette.values, p);
    Canvas canvas;
    draw_palette_block(*palette.fixed, p, terms, canvas.block(), Canvas::pitch);
    EXPECT_TRUE(canvas.untouched_outside(4, 4));
    const auto& out = palette.output->palette_form;
    for (unsigned r = 0; r < 4; ++r) {
        for (unsigned c = 0; c < 4; ++c) {
            const unsigned i = 4 * r + c;
            const ColourTerms& t = terms.pixel[i];
            const uint32_t all = display::palette_pixels(out, p.y[i] + t.red, p.y[i] + t.green, p.y[i] + t.blue);
            const unsigned variant = (c % 2) + 2 * (r % 2);
            EXPECT_EQ(canvas.at(r, c), uint8_t(all >> (8 * variant))) << r << "," << c;
        }
    }
}

TEST_F(PixelOutput, HighColourTakesTheOppositeGreenVariant) {
    const BlockPlanes p = colour_block();
    const BlockTerms terms = terms_of(*direct.values, p);
    Canvas canvas;
    draw_high_colour_block(*direct.fixed, p, terms, canvas.block(), Canvas::pitch);
    EXPECT_TRUE(canvas.untouched_outside(8, 4));
    const auto& out = direct.output->direct_form;
    for (unsigned r = 0; r < 4; ++r) {
        for (unsigned c = 0; c < 4; ++c) {
            const unsigned i = 4 * r + c;
            const ColourTerms& t = terms.pixel[i];
            const unsigned variant = (c % 2) + 2 * (r % 2);
            EXPECT_EQ(canvas.word(r, c), display::direct_pixel(out, variant, p.y[i] + t.red, p.y[i] + t.green,
                                                               p.y[i] + t.blue))
                << r << "," << c;
        }
    }
    // Sums 230 everywhere give 3B61h, 3360h, 3360h, 3360h (variants 0 to 3).
    BlockPlanes flat;
    flat.y.fill(0);
    BlockTerms sums;
    sums.pixel.fill(ColourTerms{230, 230, 230});
    draw_high_colour_block(*direct.fixed, flat, sums, canvas.block(), Canvas::pitch);
    EXPECT_EQ(canvas.word(0, 0), 0x3B61);
    EXPECT_EQ(canvas.word(0, 1), 0x3360);
    EXPECT_EQ(canvas.word(1, 0), 0x3360);
    EXPECT_EQ(canvas.word(1, 1), 0x3360);
}

// A block with one pair may be drawn from the table rows of its terms; the
// pixels must be those of the per-pixel path, in every colour stage.
TEST_F(PixelOutput, OnePairBlocksDrawTheSameThroughTheSharedTableRows) {
    const BlockPlanes p = colour_block();
    for (const DecoderTables* t : {&palette, &direct}) {
        BlockTerms each = terms_of(*t->values, p);
        BlockTerms shared = each;
        shared.uniform = true;
        using Draw = void (*)(const FixedTables&, const BlockPlanes&, const BlockTerms&, uint8_t*, uint32_t);
        const Draw draws[] = {
            draw_palette_block, draw_high_colour_block, draw_palette_doubled,
            [](const FixedTables& f, const BlockPlanes& b, const BlockTerms& terms, uint8_t* dst, uint32_t pitch) {
                DoubledState state;
                start_left_column(state, b);
                draw_high_colour_doubled(f, b, terms, state, 0, true, dst, pitch);
            }};
        for (Draw draw : draws) {
            Canvas a, b;
            draw(*t->fixed, p, each, a.block(), Canvas::pitch);
            draw(*t->fixed, p, shared, b.block(), Canvas::pitch);
            EXPECT_EQ(a.bytes, b.bytes);
        }
    }
}

TEST_F(PixelOutput, SumsPastTheDisplayTablesShowTheFullComponent) {
    // Y 255 under U 255 (blue term 453) and V 255 (red term 356): sums 708 and 611.
    BlockPlanes p;
    p.y.fill(255);
    p.u.fill(255);
    p.v.fill(255);
    Canvas canvas;
    draw_palette_block(*palette.fixed, p, terms_of(*palette.values, p), canvas.block(), Canvas::pitch);
    // Red in bits 5 to 7 and blue in bits 0 and 1 are full in every variant.
    for (unsigned r = 0; r < 2; ++r)
        for (unsigned c = 0; c < 2; ++c) EXPECT_EQ(canvas.at(r, c) & 0xE3, 0xE3);
    draw_high_colour_block(*direct.fixed, p, terms_of(*direct.values, p), canvas.block(), Canvas::pitch);
    for (unsigned r = 0; r < 2; ++r)
        for (unsigned c = 0; c < 2; ++c) EXPECT_EQ(canvas.word(r, c) & 0xF81F, 0xF81F);
}

TEST_F(PixelOutput, GreyFrameInColourShowsEqualChannels) {
    // Neutral terms: every channel sum is Y + its own bias, so all channels equal Y.
    const BlockPlanes p = grey_planes(128, 128, {0, 255, 0, 255, 255, 0, 255, 0, 0, 255, 0, 255, 255, 0, 255, 0});
    Canvas canvas;
    draw_palette_block(*palette.fixed, p, terms_of(*palette.values, p), canvas.block(), Canvas::pitch);
    EXPECT_EQ(canvas.at(0, 0), 0x00);
    EXPECT_EQ(canvas.at(0, 1), 0xFF);
    draw_high_colour_block(*direct.fixed, p, terms_of(*direct.values, p), canvas.block(), Canvas::pitch);
    EXPECT_EQ(canvas.word(0, 0), 0x0000);
    EXPECT_EQ(canvas.word(0, 1), 0xFFFF);
}

TEST_F(PixelOutput, GreyUsesTheVariantOfEachPosition) {
    BlockPlanes p;
    p.y.fill(255);  // 62, 62, 63, 62 by variant
    Canvas canvas;
    draw_grey_block(*palette.fixed, p, canvas.block(), Canvas::pitch);
    EXPECT_TRUE(canvas.untouched_outside(4, 4));
    for (unsigned r = 0; r < 4; ++r) {
        for (unsigned c = 0; c < 4; ++c) EXPECT_EQ(canvas.at(r, c), (r % 2 == 1 && c % 2 == 0) ? 63 : 62);
    }
}

TEST_F(PixelOutput, PaletteDoubledRepeatsEachPixelWithItsFourVariants) {
    const BlockPlanes p = colour_block();
    const BlockTerms terms = terms_of(*palette.values, p);
    Canvas canvas;
    draw_palette_doubled(*palette.fixed, p, terms, canvas.block(), Canvas::pitch);
    EXPECT_TRUE(canvas.untouched_outside(8, 8));
    const auto& out = palette.output->palette_form;
    for (unsigned r = 0; r < 4; ++r) {
        for (unsigned c = 0; c < 4; ++c) {
            const unsigned i = 4 * r + c;
            const ColourTerms& t = terms.pixel[i];
            const uint32_t w = display::palette_pixels(out, p.y[i] + t.red, p.y[i] + t.green, p.y[i] + t.blue);
            EXPECT_EQ(canvas.at(2 * r, 2 * c), uint8_t(w));
            EXPECT_EQ(canvas.at(2 * r, 2 * c + 1), uint8_t(w >> 8));
            EXPECT_EQ(canvas.at(2 * r + 1, 2 * c), uint8_t(w >> 16));
            EXPECT_EQ(canvas.at(2 * r + 1, 2 * c + 1), uint8_t(w >> 24));
        }
    }
}

// Luma whose grey index is the same in all four variants (q a multiple of
// 4), so interpolated lines can be written down by hand: Y = 131 k / 32
// rounded up gives index k.
uint8_t luma_of_grey(unsigned k) { return static_cast<uint8_t>((131 * k + 31) / 32); }

TEST_F(PixelOutput, GreyDoubledFirstStripLeftEdgeAndNextBlock) {
    const auto& g = palette.fixed->grey_tables;
    for (unsigned k : {0u, 8u, 16u, 40u, 60u}) {
        for (unsigned v = 0; v < 4; ++v) ASSERT_EQ(g[v][luma_of_grey(k)], k);
    }
    // Rows by grey index: row r holds 8, 16, 40, 60 plus 0 / 2 / ... below.
    std::array<uint8_t, 16> y{};
    const unsigned idx[4][4] = {{8, 16, 40, 60}, {16, 16, 16, 16}, {0, 0, 60, 60}, {40, 40, 40, 40}};
    for (unsigned r = 0; r < 4; ++r)
        for (unsigned c = 0; c < 4; ++c) y[4 * r + c] = luma_of_grey(idx[r][c]);
    const BlockPlanes p = grey_planes(128, 128, y);

    DoubledState state;
    start_left_column(state, p);
    Canvas canvas;
    draw_grey_doubled(*palette.fixed, p, state, 0, true, canvas.block(), Canvas::pitch);
    EXPECT_TRUE(canvas.untouched_outside(8, 8));
    // h0: L = p0 at the left edge: p0 three times, then the averages.
    const std::array<uint8_t, 8> h0{8, 8, 8, 12, 16, 28, 40, 50};
    const std::array<uint8_t, 8> h1{16, 16, 16, 16, 16, 16, 16, 16};
    const std::array<uint8_t, 8> h2{0, 0, 0, 0, 0, 30, 60, 60};
    const std::array<uint8_t, 8> h3{40, 40, 40, 40, 40, 40, 40, 40};
    auto line = [&](unsigned j) {
        std::array<uint8_t, 8> l{};
        for (unsigned k = 0; k < 8; ++k) l[k] = canvas.at(j, k);
        return l;
    };
    auto mean = [](const std::array<uint8_t, 8>& a, const std::array<uint8_t, 8>& b) {
        std::array<uint8_t, 8> m{};
        for (unsigned k = 0; k < 8; ++k) m[k] = static_cast<uint8_t>((a[k] + b[k]) / 2);
        return m;
    };
    // First strip: lines 0 and 1 both h0; the last row shows only through line 7.
    EXPECT_EQ(line(0), h0);
    EXPECT_EQ(line(1), h0);
    EXPECT_EQ(line(2), h0);
    EXPECT_EQ(line(3), mean(h0, h1));
    EXPECT_EQ(line(4), h1);
    EXPECT_EQ(line(5), mean(h1, h2));
    EXPECT_EQ(line(6), h2);
    EXPECT_EQ(line(7), mean(h2, h3));
    for (unsigned k = 0; k < 8; ++k) EXPECT_EQ(state.line_buffer[k], h3[k]);
    EXPECT_EQ(state.left_column, (std::array<uint8_t, 4>{y[3], y[7], y[11], y[15]}));

    // The block to the right starts with the left block's last column; in
    // the strip below, line 0 is the line buffer.
    std::array<uint8_t, 16> flat{};
    flat.fill(luma_of_grey(20));
    const BlockPlanes right = grey_planes(128, 128, flat);
    draw_grey_doubled(*palette.fixed, right, state, 0, false, canvas.block(), Canvas::pitch);
    EXPECT_EQ(line(0), h3);  // from the buffer
    EXPECT_EQ(canvas.at(2, 0), 60);  // row 0 of the new block: L = 60 (pixel 3 of row 0)
    EXPECT_EQ(canvas.at(2, 1), 40);  // avg(60, 20)
    EXPECT_EQ(canvas.at(2, 2), 20);
}

TEST_F(PixelOutput, HighColourDoubledInterpolatesLumaOnly) {
    // Grey chroma, so each output pixel is the 5-6-5 pixel of its luma.
    const auto& out = direct.output->direct_form;
    auto pixel = [&](unsigned variant, unsigned luma) {
        return display::direct_pixel(out, variant, luma + 179, luma + 122, luma + 227);
    };
    std::array<uint8_t, 16> y{};
    const uint8_t rows[4][4] = {{10, 50, 100, 200}, {20, 20, 20, 20}, {0, 255, 0, 255}, {90, 90, 90, 90}};
    for (unsigned r = 0; r < 4; ++r)
        for (unsigned c = 0; c < 4; ++c) y[4 * r + c] = rows[r][c];
    const BlockPlanes p = grey_planes(128, 128, y);
    const BlockTerms terms = terms_of(*direct.values, p);

    DoubledState state;
    start_left_column(state, p);
    Canvas canvas;
    draw_high_colour_doubled(*direct.fixed, p, terms, state, 0, true, canvas.block(), Canvas::pitch);
    EXPECT_TRUE(canvas.untouched_outside(16, 8));
    // H0 = avg(L, p0), p0, avg(p0, p1), p1, ... with L = p0 on the strip's first block.
    const std::array<unsigned, 8> h0{10, 10, 30, 50, 75, 100, 150, 200};
    // First strip: the line above is row 0 doubled (10, 10, 50, 50, 100, 100, 200, 200).
    const std::array<unsigned, 8> above{10, 10, 50, 50, 100, 100, 200, 200};
    for (unsigned k = 0; k < 8; ++k) {
        EXPECT_EQ(canvas.word(0, k), pixel(k % 2, (above[k] + h0[k]) / 2)) << k;
        EXPECT_EQ(canvas.word(1, k), pixel(2 + k % 2, h0[k])) << k;
    }
    // Column 0 shows p0 and column 2 avg(p1, avg(p0, p1)) = 40 on line 0.
    EXPECT_EQ(canvas.word(0, 0), pixel(0, 10));
    EXPECT_EQ(canvas.word(0, 2), pixel(0, 40));
    // Row 2 alternates 0 and 255: H2 = 0, 0, 127, 255, 127, 0, 127, 255 (L = 0).
    const std::array<unsigned, 8> h2{0, 0, 127, 255, 127, 0, 127, 255};
    for (unsigned k = 0; k < 8; ++k) {
        EXPECT_EQ(canvas.word(4, k), pixel(k % 2, (20 + h2[k]) / 2)) << k;
        EXPECT_EQ(canvas.word(5, k), pixel(2 + k % 2, h2[k])) << k;
    }
    for (unsigned k = 0; k < 8; ++k) EXPECT_EQ(state.line_buffer[k], 90);
    EXPECT_EQ(state.left_column, (std::array<uint8_t, 4>{200, 20, 255, 90}));
}

}  // namespace
}  // namespace kaz::decoder
