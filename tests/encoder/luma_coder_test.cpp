#include <gtest/gtest.h>

#include <bit>
#include <random>

#include "encoder/block_layout.h"
#include "encoder/luma_coder.h"
#include "encoder_test_support.h"

namespace kaz::encoder {
namespace {

using test::CoderBench;
using test::flat;
using test::luma_bits;
using test::mask_bits;
using test::mode_bits;
using test::quant_tables;
using test::rows;

const std::array<uint8_t, 16> checkerboard =
    rows({{{255, 0, 255, 0}, {0, 255, 0, 255}, {255, 0, 255, 0}, {0, 255, 0, 255}}});

TEST(LumaStatistics, QuadrantSumsAndHalfDifferences) {
    const auto y = rows({{{1, 2, 10, 20}, {3, 4, 30, 40}, {5, 6, 0, 0}, {7, 8, 0, 1}}});
    const LumaStatistics s = luma_statistics(quant_tables(), y);
    EXPECT_EQ(s.sum, (std::array<uint32_t, 4>{10, 100, 26, 1}));  // TL, TR, BL, BR
    EXPECT_EQ(s.square_sum, (std::array<uint32_t, 4>{30, 3000, 174, 1}));
    EXPECT_EQ(s.total, 137u);
    EXPECT_EQ(s.left_right, 90u + 25u);
    EXPECT_EQ(s.top_bottom, 16u + 99u);
}

TEST(LumaRegion, MeanRoundsToNearestAndVarianceRoundsDown) {
    // 0, 0, 1, 1: mean (2 + 2) / 4 = 1.
    LumaRegion r = describe_region(2, 2, 4);
    EXPECT_EQ(r.mean, 1);
    EXPECT_EQ(r.variance, 0u);  // (8 - 4) / 16
    // Checkerboard of 0 and 255: mean 128, variance 16256.
    r = describe_region(2040, 8 * 65025, 16);
    EXPECT_EQ(r.mean, 128);
    EXPECT_EQ(r.variance, 16256u);
    // Eight pixels 0 .. 7: mean (28 + 4) / 8 = 4, variance (8 * 140 - 784) / 64 = 5.
    r = describe_region(28, 140, 8);
    EXPECT_EQ(r.mean, 4);
    EXPECT_EQ(r.variance, 5u);
    // Largest values: no overflow.
    r = describe_region(16 * 255, 16 * 65025, 16);
    EXPECT_EQ(r.mean, 255);
    EXPECT_EQ(r.variance, 0u);
}

// The split decision alone, from the half differences of flat quadrants
// (the detail test never fires), at the default limits 32 and 64.
TEST(LumaModeChoice, SplitAndQuadrantThresholds) {
    struct Case {
        uint32_t left_right, top_bottom;
        BlockMode mode;
    };
    const Case cases[] = {
        {0, 0, BlockMode::whole},        {32, 0, BlockMode::whole},          {33, 0, BlockMode::left_right},
        {33, 32, BlockMode::left_right}, {70, 63, BlockMode::left_right},    {70, 64, BlockMode::quadrants},
        {0, 32, BlockMode::whole},       {0, 33, BlockMode::top_bottom},     {40, 40, BlockMode::top_bottom},
        {63, 64, BlockMode::top_bottom}, {64, 64, BlockMode::quadrants},     {64, 70, BlockMode::quadrants},
        {32, 32, BlockMode::whole},
    };
    for (const Case& c : cases) {
        LumaStatistics s;
        s.left_right = c.left_right;
        s.top_bottom = c.top_bottom;
        uint32_t previous = 0;
        EXPECT_EQ(choose_luma_mode(s, QualitySettings{}, previous), c.mode) << c.left_right << " " << c.top_bottom;
    }
}

TEST(LumaModeChoice, RealBlocks) {
    struct Case {
        const char* name;
        std::array<uint8_t, 16> y;
        BlockMode mode;
    };
    const Case cases[] = {
        {"flat", flat(77), BlockMode::whole},
        {"left 0, right 200", rows({{{0, 0, 200, 200}, {0, 0, 200, 200}, {0, 0, 200, 200}, {0, 0, 200, 200}}}),
         BlockMode::left_right},
        // Sums TL 20, TR 0, BL 0, BR 20: Dlr = Dtb = 40, the tie goes to top and bottom.
        {"Dlr = Dtb = 40", rows({{{5, 5, 0, 0}, {5, 5, 0, 0}, {0, 0, 5, 5}, {0, 0, 5, 5}}}), BlockMode::top_bottom},
        // Sums TL 67, TR 0, BL 3, BR 0: Dlr 70, Dtb 64.
        {"Dlr 70, Dtb 64", rows({{{17, 17, 0, 0}, {17, 16, 0, 0}, {1, 1, 0, 0}, {1, 0, 0, 0}}}),
         BlockMode::quadrants},
        {"checkerboard, detail test open", checkerboard, BlockMode::values},
    };
    for (const Case& c : cases) {
        const LumaStatistics s = luma_statistics(quant_tables(), c.y);
        uint32_t previous = 0;  // as before the first block of a run
        EXPECT_EQ(choose_luma_mode(s, QualitySettings{}, previous), c.mode) << c.name;
        EXPECT_EQ(previous, s.total) << c.name;
    }
}

// Below detail level 3 the detail test needs a change of the block sum of at
// least luma_change_limit; at level 3 it always runs and the sum is kept.
TEST(LumaModeChoice, DetailTestGate) {
    const LumaStatistics s = luma_statistics(quant_tables(), checkerboard);
    ASSERT_EQ(s.total, 2040u);
    struct Case {
        uint8_t detail_level;
        uint32_t previous;
        BlockMode mode;
        uint32_t previous_after;
    };
    const Case cases[] = {
        {0, 2040, BlockMode::whole, 2040},  {0, 2040 - 511, BlockMode::whole, 2040},
        {0, 2040 - 512, BlockMode::values, 2040}, {0, 2040 + 512, BlockMode::values, 2040},
        {0, 2040 + 511, BlockMode::whole, 2040},  {2, 2040, BlockMode::whole, 2040},
        {3, 2040, BlockMode::values, 2040},       {3, 0, BlockMode::values, 0},
        {4, 99999, BlockMode::values, 99999},
    };
    for (const Case& c : cases) {
        QualitySettings q;
        q.detail_level = c.detail_level;
        uint32_t previous = c.previous;
        EXPECT_EQ(choose_luma_mode(s, q, previous), c.mode) << int{c.detail_level} << " " << c.previous;
        EXPECT_EQ(previous, c.previous_after) << int{c.detail_level} << " " << c.previous;
    }
}

TEST(LumaModeChoice, DetailLimitIsStrict) {
    // One quadrant 0, 0, 0, 150 (4Q - S^2 = 90000 - 22500 = 67500); scale
    // the limit around it.
    const auto y = rows({{{0, 0, 0, 0}, {0, 150, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}});
    const LumaStatistics s = luma_statistics(quant_tables(), y);
    QualitySettings q;
    q.detail_level = 3;
    q.luma_detail_limit = 67500;
    uint32_t previous = 0;
    EXPECT_NE(choose_luma_mode(s, q, previous), BlockMode::values);
    q.luma_detail_limit = 67499;
    EXPECT_EQ(choose_luma_mode(s, q, previous), BlockMode::values);
}

TEST(LumaCoder, FlatFirstBlockOfFrameIsSymbolZeroAndModeZero) {
    CoderBench b;
    LumaCoding coding;
    uint32_t previous = 0;
    code_luma_block(b.context, flat(77), previous, coding);
    EXPECT_EQ(b.bits(), "1110" "1");
    EXPECT_EQ(b.predictors.start_luma, 77);
    EXPECT_EQ(b.predictors.luma_predictor, 77);
    EXPECT_EQ(b.predictors.strip_start_predictors[0], 77);
    EXPECT_FALSE(b.predictors.first_block_of_frame);
    EXPECT_EQ(previous, 77u * 16);
}

TEST(LumaCoder, HalvesWithoutSpreadSendNoMasks) {
    CoderBench b;
    b.mid_strip(0, 0, 0);
    LumaCoding coding;
    uint32_t previous = 0;
    code_luma_block(b.context, rows({{{0, 0, 200, 200}, {0, 0, 200, 200}, {0, 0, 200, 200}, {0, 0, 200, 200}}}),
                    previous, coding);
    // Left mean 0 on predictor 0: index 0; right 200: difference 200 is
    // level -56 (index 21), exact.
    EXPECT_EQ(b.bits(), luma_bits(0) + mode_bits(2) + luma_bits(21));
    EXPECT_EQ(coding.mode, BlockMode::left_right);
    EXPECT_EQ(b.predictors.luma_predictor, 200);
    EXPECT_EQ(coding.masks, (std::array<uint8_t, 2>{0, 0}));
}

TEST(LumaCoder, CheckerboardWholeBlockMasks) {
    CoderBench b;
    b.mid_strip(128, 0, 0);
    LumaCoding coding;
    uint32_t previous = 2040;  // no change: the detail test does not run
    code_luma_block(b.context, checkerboard, previous, coding);
    EXPECT_EQ(coding.mode, BlockMode::whole);
    EXPECT_EQ(coding.spreads[0], 7);
    EXPECT_EQ(coding.masks, (std::array<uint8_t, 2>{0x5A, 0x5A}));
    EXPECT_EQ(b.bits(), luma_bits(7 << 5) + mode_bits(0) + mask_bits(0x5A) + mask_bits(0x5A));
}

TEST(LumaCoder, WholeBlockMaskHighByteIsPixelsZeroToSeven) {
    CoderBench b;
    b.mid_strip(100, 0, 0);
    QualitySettings& q = b.quality;
    q.luma_split_limit = 100000;  // keep it whole
    LumaCoding coding;
    uint32_t previous = 14 * 120 + 2 * 20;  // unchanged sum: no detail test
    // Pixel 0 and pixel 15 low, the rest high.
    auto y = flat(120);
    y[0] = 20;
    y[15] = 20;
    code_luma_block(b.context, y, previous, coding);
    ASSERT_EQ(coding.mode, BlockMode::whole);
    EXPECT_EQ(coding.masks, (std::array<uint8_t, 2>{0x80, 0x01}));
}

TEST(LumaCoder, QuadrantsSendOnlyTheMaskWithASpread) {
    // TL flat 200, BL flat 0, TR flat 0, BR 0 0 / 60 60 (variance 900,
    // spread index 5): spreads in send order 0, 0, 5, 0.
    const auto y = rows({{{200, 200, 0, 0}, {200, 200, 0, 0}, {0, 0, 0, 0}, {0, 0, 60, 60}}});
    CoderBench b;
    b.mid_strip(200, 0, 0);
    LumaCoding coding;
    uint32_t previous = 0;
    code_luma_block(b.context, y, previous, coding);
    ASSERT_EQ(coding.mode, BlockMode::quadrants);
    EXPECT_EQ(coding.spreads, (std::array<uint8_t, 4>{0, 0, 5, 0}));
    EXPECT_EQ(coding.masks, (std::array<uint8_t, 2>{0x00, 0x0C}));

    // Means quantised in the order TL, BL, BR, TR.
    PredictorState shadow;
    shadow.luma_predictor = 200;
    const uint8_t tl = quantise_luma(quant_tables(), shadow, 200);
    const uint8_t bl = quantise_luma(quant_tables(), shadow, 0);
    const uint8_t br = quantise_luma(quant_tables(), shadow, 30);
    const uint8_t tr = quantise_luma(quant_tables(), shadow, 0);
    EXPECT_EQ(b.bits(), luma_bits(tl) + mode_bits(3) + luma_bits(bl) + luma_bits((5 << 5) | br) + luma_bits(tr) +
                            mask_bits(0x0C));
    EXPECT_EQ(b.predictors.luma_predictor, shadow.luma_predictor);
}

TEST(LumaCoder, QuadrantWithoutSpreadStillFillsItsNibble) {
    // TL 10 10 / 90 90 has a spread; BL flat 50: the first mask carries TL's
    // bits 1100 and BL's 0000 (nothing below its own mean).
    const auto y = rows({{{10, 10, 250, 250}, {90, 90, 250, 250}, {50, 50, 0, 0}, {50, 50, 0, 0}}});
    CoderBench b;
    b.mid_strip(0, 0, 0);
    b.quality.detail_level = 0;
    LumaCoding coding;
    uint32_t previous = 0;
    b.quality.luma_detail_limit = 1u << 30;
    code_luma_block(b.context, y, previous, coding);
    ASSERT_EQ(coding.mode, BlockMode::quadrants);
    EXPECT_NE(coding.spreads[0], 0);
    EXPECT_EQ(coding.spreads[1], 0);
    EXPECT_EQ(coding.masks[0], 0xC0);
    EXPECT_EQ(coding.masks[1], 0x00);  // TR and BR flat: not sent
}

TEST(LumaCoder, TopHalfMaskAndBottomMaskAlone) {
    // Top flat 100, bottom 0 / 60 rows: only the bottom has a spread.
    const auto y = rows({{{100, 100, 100, 100}, {100, 100, 100, 100}, {0, 0, 0, 0}, {60, 60, 60, 60}}});
    CoderBench b;
    b.mid_strip(100, 0, 0);
    LumaCoding coding;
    uint32_t previous = 0;
    b.quality.luma_detail_limit = 1u << 30;
    code_luma_block(b.context, y, previous, coding);
    ASSERT_EQ(coding.mode, BlockMode::top_bottom);
    PredictorState shadow;
    shadow.luma_predictor = 100;
    const uint8_t top = quantise_luma(quant_tables(), shadow, 100);
    const uint8_t bottom = quantise_luma(quant_tables(), shadow, 30);
    const uint8_t spread = spread_index(quant_tables(), 900);
    EXPECT_EQ(b.bits(), luma_bits(top) + mode_bits(1) + luma_bits((spread << 5) | bottom) + mask_bits(0xF0));
}

TEST(LumaCoder, SixteenValuesFollowTheSerpentine) {
    CoderBench b;
    b.quality.detail_level = 3;
    LumaCoding coding;
    uint32_t previous = 5;
    std::array<uint8_t, 16> y;
    for (unsigned i = 0; i < 16; ++i) y[i] = static_cast<uint8_t>(i % 2 ? 250 - 13 * i : 7 * i);
    y[5] = 255;  // make one quadrant detailed enough regardless
    y[0] = 0;
    code_luma_block(b.context, y, previous, coding);
    ASSERT_EQ(coding.mode, BlockMode::values);
    EXPECT_EQ(previous, 5u);

    PredictorState shadow;
    shadow.luma_predictor = 0;  // seeded with sample 0 = 0
    std::string expected = luma_bits(quantise_luma(quant_tables(), shadow, y[0])) + mode_bits(4);
    ASSERT_EQ(shadow.luma_predictor, 0);
    for (unsigned i = 1; i < 16; ++i) {
        const uint8_t pixel = serpentine_order[i];
        const uint8_t index = quantise_luma(quant_tables(), shadow, y[pixel]);
        expected += luma_bits(index);
        EXPECT_EQ(coding.values[pixel], shadow.luma_predictor) << int{pixel};
    }
    EXPECT_EQ(b.bits(), expected);
    EXPECT_EQ(b.predictors.luma_predictor, coding.values[3]);
    EXPECT_EQ(b.predictors.start_luma, 0);
    EXPECT_EQ(b.predictors.strip_start_predictors[0], 0);
}

TEST(LumaCoder, StripStartIsTheFirstRegionMeanNotTheLast) {
    // First block of a strip (not of the frame), quadrant mode: the strip
    // start is the TL reconstruction.
    const auto y = rows({{{200, 200, 0, 0}, {200, 200, 0, 0}, {0, 0, 0, 0}, {0, 0, 60, 60}}});
    CoderBench b;
    b.predictors.first_block_of_frame = false;
    b.predictors.luma_predictor = 190;
    LumaCoding coding;
    uint32_t previous = 0;
    code_luma_block(b.context, y, previous, coding);
    ASSERT_EQ(coding.mode, BlockMode::quadrants);
    EXPECT_EQ(b.predictors.strip_start_predictors[0], coding.means[0]);
    EXPECT_NE(b.predictors.luma_predictor, coding.means[0]);
    EXPECT_FALSE(b.predictors.first_block_of_strip);
}

// No sent mask marks every pixel of its region: the largest sample is never
// below the rounded mean.  The player relies on that.
TEST(LumaCoder, NoMaskMarksAWholeRegion) {
    std::mt19937 random(7);
    for (int trial = 0; trial < 20000; ++trial) {
        std::array<uint8_t, 16> y;
        const unsigned range = 1u + random() % 256;
        const unsigned base = random() % 256;
        for (auto& s : y) s = static_cast<uint8_t>(base + random() % range);
        CoderBench b;
        b.quality.luma_detail_limit = 1u << 30;  // keep to the region modes
        b.quality.luma_split_limit = random() % 128;
        b.quality.luma_quad_limit = random() % 256;
        LumaCoding coding;
        uint32_t previous = 0;
        code_luma_block(b.context, y, previous, coding);
        switch (coding.mode) {
        case BlockMode::whole: ASSERT_NE((coding.masks[0] << 8) | coding.masks[1], 0xFFFF); break;
        case BlockMode::top_bottom:
        case BlockMode::left_right:
            ASSERT_NE(coding.masks[0], 0xFF);
            ASSERT_NE(coding.masks[1], 0xFF);
            break;
        case BlockMode::quadrants:
            for (uint8_t m : coding.masks) {
                ASSERT_NE(m >> 4, 15);
                ASSERT_NE(m & 15, 15);
            }
            break;
        case BlockMode::values: FAIL() << "detail test disabled";
        }
    }
}

}  // namespace
}  // namespace kaz::encoder
