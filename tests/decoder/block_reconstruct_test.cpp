#include "decoder/block_reconstruct.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "decoder/legacy_levels.h"
#include "tables_fixture.h"

namespace kaz::decoder {
namespace {

using testing::DecoderTables;
using Plane = std::array<uint8_t, 16>;

Plane filled(uint8_t value) {
    Plane p;
    p.fill(value);
    return p;
}

constexpr uint8_t luma_symbol(uint8_t spread, uint8_t index) { return static_cast<uint8_t>(spread << 5 | index); }

BlockSyntax grey_block(uint8_t luma_mode, std::initializer_list<uint8_t> luma, std::array<uint8_t, 2> masks = {}) {
    BlockSyntax s;
    s.luma_mode = luma_mode;
    s.luma_count = mode_value_count[luma_mode];
    std::copy(luma.begin(), luma.end(), s.luma.begin());
    s.masks = masks;
    return s;
}

class Reconstruct : public ::testing::Test {
protected:
    DecoderTables v3{stream::version_3_0};
    DecoderTables v2{stream::version_2_0};

    BlockPlanes rebuild(const DecoderTables& t, const BlockSyntax& s, uint16_t colour_mode, Predictors& p,
                        bool first = false) {
        BlockPlanes out;
        reconstruct_block(s, *t.values, colour_mode, first, p, out);
        return out;
    }
};

TEST_F(Reconstruct, ValueTablesOfBothSets) {
    const VersionTables& a = *v3.values;
    EXPECT_EQ(int8_t(a.luma_levels[8]), 38);
    EXPECT_EQ(int8_t(a.luma_levels[16]), -121);
    EXPECT_EQ(int8_t(a.chroma_levels[8]), -113);
    EXPECT_EQ(a.spread_levels, (std::array<uint8_t, 8>{0, 3, 7, 13, 21, 31, 43, 57}));
    const VersionTables& b = *v2.values;
    const std::array<int, 32> legacy_luma{0,    4,    8,    12,  20,  28,  36,  44,  52,  60,  68,
                                          76,   84,   96,   108, 120, -124, -112, -100, -88, -80, -72,
                                          -64,  -56,  -48,  -40, -32, -24,  -16,  -12,  -8,  -4};
    for (unsigned i = 0; i < 32; ++i) EXPECT_EQ(int8_t(b.luma_levels[i]), legacy_luma[i]) << i;
    const std::array<int, 16> legacy_chroma{0, 4, 20, 36, 56, 76, 96, 116, -120, -100, -80, -60, -40, -24, -8, -4};
    for (unsigned i = 0; i < 16; ++i) EXPECT_EQ(int8_t(b.chroma_levels[i]), legacy_chroma[i]) << i;
    EXPECT_EQ(b.spread_levels, (std::array<uint8_t, 8>{0, 4, 8, 12, 24, 36, 56, 80}));
    // Version 1.1 shares the set.
    DecoderTables v1(stream::version_1_1);
    EXPECT_EQ(v1.values->luma_levels, b.luma_levels);
    EXPECT_EQ(v1.values->deviation_table, b.deviation_table);
}

TEST_F(Reconstruct, RatioAndDeviationTables) {
    EXPECT_EQ(v3.fixed->ratio_table, (std::array<uint16_t, 16>{16384, 63455, 43348, 34106, 28378, 24301, 21152, 18578,
                                                                16384, 14449, 12691, 11046, 9459, 7871, 6193, 4230}));
    const auto& d3 = v3.values->deviation_table;
    const auto& d2 = v2.values->deviation_table;
    for (unsigned k = 0; k < 16; ++k) {
        EXPECT_EQ(d3[k], (Deviation{0, 0}));
        EXPECT_EQ(d2[k], (Deviation{0, 0}));
    }
    EXPECT_EQ(d3[16 * 7 + 1], (Deviation{220, 14}));
    EXPECT_EQ(d3[16 * 7 + 2], (Deviation{150, 21}));
    EXPECT_EQ(d3[16 * 2 + 8], (Deviation{7, 7}));
    unsigned largest = 0;
    for (const Deviation& d : d3) largest = std::max<unsigned>({largest, d.below, d.above});
    EXPECT_EQ(largest, 220u);
    // The two values of the older set that do not fit a byte keep their low eight bits.
    EXPECT_EQ(d2[16 * 7 + 1], (Deviation{53, 20}));
    EXPECT_EQ(d2[16 * 7 + 15], (Deviation{20, 53}));
}

TEST_F(Reconstruct, ChromaStepsWrapAndFillTheirRegions) {
    Predictors p;
    p.u = 10;
    p.v = 0;
    BlockSyntax s = grey_block(0, {0});
    s.pair_count = 1;
    s.pairs[0] = 0x00;  // no step
    BlockPlanes out = rebuild(v3, s, colour_single_pair, p);
    EXPECT_EQ(p.u, 10);
    EXPECT_EQ(p.v, 0);
    EXPECT_EQ(out.u, filled(10));
    s.pairs[0] = 0xFF;  // -1, -1
    out = rebuild(v3, s, colour_single_pair, p);
    EXPECT_EQ(p.u, 9);
    EXPECT_EQ(p.v, 255);

    // Quadrants in the order TL, BL, BR, TR; steps +1, +7, +18, -1 on U.
    BlockSyntax q = grey_block(0, {0});
    q.chroma_mode = mode_quadrants;
    q.pair_count = 4;
    q.pairs = {0x10, 0x20, 0x30, 0xF0};
    p.u = 100;
    p.v = 50;
    out = rebuild(v3, q, colour_modes, p);
    EXPECT_EQ(out.u, (Plane{101, 101, 125, 125, 101, 101, 125, 125, 108, 108, 126, 126, 108, 108, 126, 126}));
    EXPECT_EQ(p.u, 125);
    EXPECT_EQ(out.v, filled(50));

    // Left then right half; V index 1 adds 1.
    BlockSyntax h = grey_block(0, {0});
    h.chroma_mode = mode_halves_lr;
    h.pair_count = 2;
    h.pairs = {0x01, 0x01};
    p.v = 254;
    out = rebuild(v3, h, colour_modes, p);
    EXPECT_EQ(out.v, (Plane{255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0}));

    // Sixteen pairs along the serpentine, V +1 each.
    BlockSyntax all = grey_block(0, {0});
    all.chroma_mode = mode_sixteen;
    all.pair_count = 16;
    all.pairs.fill(0x01);
    p.v = 0;
    out = rebuild(v3, all, colour_modes, p);
    EXPECT_EQ(out.v, (Plane{1, 8, 9, 16, 2, 7, 10, 15, 3, 6, 11, 14, 4, 5, 12, 13}));
}

TEST_F(Reconstruct, GreyFramesCarryTheNeutralPairOfTheirSet) {
    for (const auto& [tables, u, v] : {std::tuple{&v3, 128, 128}, std::tuple{&v2, 126, 127}}) {
        Predictors p;
        p.u = 3;
        p.v = 4;
        const BlockPlanes out = rebuild(*tables, grey_block(0, {5}), colour_grey, p);
        EXPECT_TRUE(std::all_of(out.u.begin(), out.u.end(), [&](uint8_t x) { return x == u; }));
        EXPECT_TRUE(std::all_of(out.v.begin(), out.v.end(), [&](uint8_t x) { return x == v; }));
        EXPECT_EQ(p.u, 3);  // chroma predictors untouched
        EXPECT_EQ(p.v, 4);
    }
}

TEST_F(Reconstruct, TwoLevelRegions) {
    struct Case {
        const char* name;
        bool version3;
        uint8_t start;
        BlockSyntax syntax;
        Plane y;
    };
    const Case cases[] = {
        // Predictor 250 + step 21 wraps to a mean of 15; spread 0 is flat.
        {"mean wraps", true, 250, grey_block(0, {luma_symbol(0, 6)}, {0xFF, 0x00}),
         Plane{15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15}},
        // Top half: spread 7, one pixel of 8 marked, mean 100: k 2, (150, 21).
        {"half, low saturates", true, 100, grey_block(1, {luma_symbol(7, 0), luma_symbol(0, 0)}, {0x80, 0x00}),
         Plane{0, 121, 121, 121, 121, 121, 121, 121, 100, 100, 100, 100, 100, 100, 100, 100}},
        // Quadrant TL spread 2, two of four marked, mean 200: k 8, (7, 7).
        {"quadrant", true, 200,
         grey_block(3, {luma_symbol(2, 0), luma_symbol(0, 0), luma_symbol(0, 0), luma_symbol(0, 0)}, {0xC0, 0x00}),
         Plane{193, 193, 200, 200, 207, 207, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200}},
        // Version 2.0 whole block, spread 7, one of 16 marked, mean 200: (53, 20).
        {"wrapped deviation", false, 200, grey_block(0, {luma_symbol(7, 0)}, {0x00, 0x01}),
         Plane{220, 220, 220, 220, 220, 220, 220, 220, 220, 220, 220, 220, 220, 220, 220, 147}},
        // High level saturates at 255: mean 250, spread 3 (13), nothing marked: k 0, (13, 13).
        {"high saturates", true, 250, grey_block(0, {luma_symbol(3, 0)}, {0x00, 0x00}),
         Plane{255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}},
        // Every pixel marked: k 16 takes the next spread index's count-0
        // entry: 100 - spread_levels[3] = 87 everywhere.
        {"k = 16", true, 100, grey_block(0, {luma_symbol(2, 0)}, {0xFF, 0xFF}),
         Plane{87, 87, 87, 87, 87, 87, 87, 87, 87, 87, 87, 87, 87, 87, 87, 87}},
        // From spread index 7 the entry wraps to 0: flat at the mean.
        {"k = 16 at spread 7", true, 100, grey_block(0, {luma_symbol(7, 0)}, {0xFF, 0xFF}),
         Plane{100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100}},
        // Left/right halves: the first mask byte holds 0, 1, 4, 5, 8, 9, 12, 13.
        // Left: spread 1 (3), pixels 1 and 12 marked (k 4: (5, 1)).  Right:
        // spread 0 but every pixel marked, so k 16 gives (3, 3) below 51.
        {"left half mask order", true, 50, grey_block(2, {luma_symbol(1, 0), luma_symbol(0, 1)}, {0x42, 0xFF}),
         Plane{51, 45, 48, 48, 51, 51, 48, 48, 51, 51, 48, 48, 45, 51, 48, 48}},
        // Quadrants: the second mask has TR in its high and BR in its low nibble.
        // BR spread 1 with pixel 15 marked (k 4: (5, 1)); TR spread 0 with all
        // four marked (k 16: 3 below); TL and BL flat.
        {"second quadrant mask", true, 60,
         grey_block(3, {luma_symbol(0, 0), luma_symbol(0, 0), luma_symbol(1, 0), luma_symbol(0, 0)}, {0x00, 0xF1}),
         Plane{60, 60, 57, 57, 60, 60, 57, 57, 60, 60, 61, 61, 60, 60, 61, 55}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Predictors p;
        p.luma = c.start;
        const BlockPlanes out = rebuild(c.version3 ? v3 : v2, c.syntax, colour_grey, p);
        EXPECT_EQ(out.y, c.y);
    }
}

TEST_F(Reconstruct, SixteenValuesWrapWithoutClamping) {
    BlockSyntax s = grey_block(4, {});
    s.luma[0] = luma_symbol(5, 0);  // spread bits play no part
    for (unsigned i = 1; i < 16; ++i) s.luma[i] = luma_symbol(i % 8, 1);
    Predictors p;
    p.luma = 254;
    const BlockPlanes out = rebuild(v3, s, colour_grey, p);
    // Serpentine 0, 4, 8, 12, 13, 9, 5, 1, 2, 6, 10, 14, 15, 11, 7, 3 runs 254, 255, 0, 1, ...
    EXPECT_EQ(out.y, (Plane{254, 5, 6, 13, 255, 4, 7, 12, 0, 3, 8, 11, 1, 2, 9, 10}));
    EXPECT_EQ(p.luma, 13);  // the value of pixel 3
    EXPECT_EQ(p.first_luma, 254);
}

TEST_F(Reconstruct, FirstBlockOfAStripSetsTheNextStripsStart) {
    // Quadrant means 10, 20, 30, 40 (steps 10 each, index 4); chroma +1, +7.
    BlockSyntax s = grey_block(3, {luma_symbol(0, 4), luma_symbol(0, 4), luma_symbol(0, 4), luma_symbol(0, 4)});
    s.pair_count = 1;
    s.pairs[0] = 0x12;
    Predictors p;
    start_frame_predictors(p, 0, 100, 200);
    start_strip_predictors(p);
    rebuild(v3, s, colour_single_pair, p, true);
    EXPECT_EQ(p.luma, 40);
    EXPECT_EQ(p.strip_start, (std::array<uint8_t, 3>{10, 101, 207}));
    // Later blocks of the strip leave it alone.
    rebuild(v3, s, colour_single_pair, p, false);
    EXPECT_EQ(p.strip_start, (std::array<uint8_t, 3>{10, 101, 207}));
    start_strip_predictors(p);
    EXPECT_EQ(p.luma, 10);
    EXPECT_EQ(p.u, 101);
    EXPECT_EQ(p.v, 207);
}

}  // namespace
}  // namespace kaz::decoder
