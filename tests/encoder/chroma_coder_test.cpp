/*
 * Checks how the U and V samples of a 4 by 4 block become pair symbols: which mode the statistics
 * choose, which means are sent and in what order. The mode tests hand choose_chroma_mode either
 * measured statistics or differences set by hand. The coder tests run code_chroma_block on a
 * CoderBench and compare its bits with a string built through Shadow, which quantises the expected
 * pairs itself. Each pair moves the predictors, so a Shadow must start where the bench starts and
 * be called in sending order.
 */
#include <gtest/gtest.h>

#include "encoder/block_layout.h"
#include "encoder/chroma_coder.h"
#include "encoder_test_support.h"

namespace kaz::encoder {
namespace {

using test::CoderBench;
using test::flat;
using test::mode_bits;
using test::pair_bits;
using test::quant_tables;
using test::rows;

// The two halves have the same sum, 1020, in either direction, so left_right and top_bottom are 0
// although the samples vary as much as bytes can.
const std::array<uint8_t, 16> extreme_checkerboard =
    rows({{{255, 0, 255, 0}, {0, 255, 0, 255}, {255, 0, 255, 0}, {0, 255, 0, 255}}});
// Each left quadrant sums to 400 and each right one to 640, so left_right is 240 + 240 = 480 and
// top_bottom is 0.
const std::array<uint8_t, 16> v_left_100_right_160 =
    rows({{{100, 100, 160, 160}, {100, 100, 160, 160}, {100, 100, 160, 160}, {100, 100, 160, 160}}});

// Expected pair symbols from a shadow predictor pair.
struct Shadow {
    PredictorState s;
    Shadow(uint8_t u, uint8_t v) {
        s.u_predictor = u;
        s.v_predictor = v;
    }
    // Returns the symbol and moves s to the rebuilt values, from which the next call predicts.
    // Keep successive calls in separate statements: C++ does not fix the order in which the
    // operands of + are evaluated.
    uint8_t pair(uint8_t u, uint8_t v) { return quantise_chroma_pair(quant_tables(), s, u, v); }
};

// Quadrants need both differences at or above the quad limit; a split needs one strictly above the
// split limit. So (65, 16) gives quadrants although 65 would also split, (65, 15) splits, and (64,
// 15) stays whole.
TEST(ChromaModeChoice, QuadrantTestComesFirst) {
    struct Case {
        uint32_t left_right, top_bottom;
        BlockMode mode;
    };
    // Default limits: split 64, quad 16.
    const Case cases[] = {
        {0, 0, BlockMode::whole},        {20, 30, BlockMode::quadrants},  {30, 20, BlockMode::quadrants},
        {16, 16, BlockMode::quadrants},  {15, 64, BlockMode::whole},      {15, 65, BlockMode::top_bottom},
        {64, 15, BlockMode::whole},      {65, 15, BlockMode::left_right}, {65, 16, BlockMode::quadrants},
        {15, 15, BlockMode::whole},      {480, 0, BlockMode::left_right},
    };
    QualitySettings q;
    q.detail_level = 1;
    for (const Case& c : cases) {
        ChromaStatistics s;
        s.left_right = c.left_right;
        s.top_bottom = c.top_bottom;
        EXPECT_EQ(choose_chroma_mode(s, q), c.mode) << c.left_right << " " << c.top_bottom;
    }
}

TEST(ChromaModeChoice, FinestStepSplitsAtASmallerDifferenceOfTwo) {
    QualitySettings q;
    for (int i = 0; i < 3; ++i) step_finer(q);  // split 8, quad 2, detail level 3
    struct Case {
        uint32_t left_right, top_bottom;
        BlockMode mode;
    };
    // (3, 2) reaches the quad limit with both values; (3, 1) misses it, and 3 is not above 8, so
    // that block stays whole.
    const Case cases[] = {{3, 2, BlockMode::quadrants}, {3, 1, BlockMode::whole}, {9, 1, BlockMode::left_right},
                          {1, 9, BlockMode::top_bottom}, {2, 2, BlockMode::quadrants}, {1, 1, BlockMode::whole}};
    for (const Case& c : cases) {
        ChromaStatistics s;
        s.left_right = c.left_right;
        s.top_bottom = c.top_bottom;
        EXPECT_EQ(choose_chroma_mode(s, q), c.mode) << c.left_right << " " << c.top_bottom;
    }
}

TEST(ChromaModeChoice, DetailLevels) {
    const ChromaStatistics v_detail = chroma_statistics(quant_tables(), flat(128), extreme_checkerboard);
    const ChromaStatistics u_detail = chroma_statistics(quant_tables(), extreme_checkerboard, flat(128));
    struct Case {
        uint8_t detail_level;
        const ChromaStatistics* stats;
        BlockMode mode;
    };
    const Case cases[] = {
        {0, &v_detail, BlockMode::whole},  // always one pair
        {1, &v_detail, BlockMode::whole},  // no mode 4 below level 2; the checkerboard has no half difference
        {2, &v_detail, BlockMode::values}, {3, &v_detail, BlockMode::values},
        {2, &u_detail, BlockMode::whole},  // the detail test looks at V alone
    };
    for (const Case& c : cases) {
        QualitySettings q;
        q.detail_level = c.detail_level;
        EXPECT_EQ(choose_chroma_mode(*c.stats, q), c.mode) << int{c.detail_level};
    }
}

TEST(ChromaStatistics, HalfDifferencesTakeTheLargerPlane) {
    // Strong U edge between left and right, weak V edge between top and bottom.
    const auto u = rows({{{0, 0, 200, 200}, {0, 0, 200, 200}, {0, 0, 200, 200}, {0, 0, 200, 200}}});
    const auto v = rows({{{10, 10, 10, 10}, {10, 10, 10, 10}, {12, 12, 12, 12}, {12, 12, 12, 12}}});
    // Each direction gets its difference from one plane. U quadrants sum to 0 or 800, giving 800 +
    // 800 = 1600; V quadrants sum to 40 or 48, giving 8 + 8 = 16.
    const ChromaStatistics s = chroma_statistics(quant_tables(), u, v);
    EXPECT_EQ(s.left_right, 1600u);
    EXPECT_EQ(s.top_bottom, 16u);
    EXPECT_EQ(s.v_square_sum[quadrant_bl], 4u * 144);
    QualitySettings q;
    q.detail_level = 1;
    EXPECT_EQ(choose_chroma_mode(s, q), BlockMode::quadrants);  // Dtb reaches 16
}

TEST(ChromaCoder, DetailLevelZeroSendsOnePairWithoutMode) {
    CoderBench b;
    b.mid_strip(0, 128, 128);
    ChromaCoding coding;
    code_chroma_block(b.context, extreme_checkerboard, v_left_100_right_160, coding);
    Shadow shadow(128, 128);
    // Means round down: U 2040 / 16 = 127, V 2080 / 16 = 130.
    EXPECT_EQ(b.bits(), pair_bits(shadow.pair(127, 130)));
    EXPECT_EQ(coding.pair_count, 1);
}

TEST(ChromaCoder, LeftRightPairs) {
    CoderBench b;
    b.quality.detail_level = 1;
    b.mid_strip(0, 128, 128);
    ChromaCoding coding;
    code_chroma_block(b.context, flat(128), v_left_100_right_160, coding);
    ASSERT_EQ(coding.mode, BlockMode::left_right);
    Shadow shadow(128, 128);
    const uint8_t left = shadow.pair(128, 100);
    // Saved here because the next call to pair overwrites the shadow's predictors. The coding
    // holds the rebuilt values of a pair, not the means that went in.
    const uint8_t left_u = shadow.s.u_predictor, left_v = shadow.s.v_predictor;
    const uint8_t right = shadow.pair(128, 160);
    // The mode follows the first pair. Whole is the single bit 1; the others are three bits
    // holding mode - 1, so left_right is 001.
    EXPECT_EQ(b.bits(), pair_bits(left) + mode_bits(2) + pair_bits(right));
    EXPECT_EQ(coding.pair_count, 2);
    EXPECT_EQ(coding.u[0], left_u);
    EXPECT_EQ(coding.v[0], left_v);
    EXPECT_EQ(coding.v[1], shadow.s.v_predictor);
    EXPECT_EQ(b.predictors.v_predictor, shadow.s.v_predictor);
}

TEST(ChromaCoder, DetailLevelOneNeverSendsSixteenPairs) {
    CoderBench b;
    b.quality.detail_level = 1;
    // With the limit at 0, it is the detail level that has to hold back the sixteen pairs. The V
    // mean is 2040 / 16 = 127.5, sent as 127.
    b.quality.chroma_detail_limit = 0;
    b.mid_strip(0, 128, 128);
    ChromaCoding coding;
    code_chroma_block(b.context, flat(128), extreme_checkerboard, coding);
    EXPECT_EQ(coding.mode, BlockMode::whole);
    Shadow shadow(128, 128);
    EXPECT_EQ(b.bits(), pair_bits(shadow.pair(128, 127)) + mode_bits(0));
}

TEST(ChromaCoder, QuadrantMeansRoundDownInQuadrantOrder) {
    // U quadrants TL 10 10 11 11 (mean 10), TR 40, BL 70, BR 100; V flat.
    const auto u = rows({{{10, 10, 40, 40}, {11, 11, 40, 40}, {70, 70, 100, 100}, {70, 70, 100, 100}}});
    CoderBench b;
    b.quality.detail_level = 1;
    // Starting the predictors at the expected TL mean makes the first difference 0, so coding.u[0]
    // shows the mean itself; rounding 10.5 up would give 11.
    b.mid_strip(0, 10, 50);
    ChromaCoding coding;
    code_chroma_block(b.context, u, flat(50), coding);
    ASSERT_EQ(coding.mode, BlockMode::quadrants);
    Shadow shadow(10, 50);
    std::string expected = pair_bits(shadow.pair(10, 50)) + mode_bits(3);
    expected += pair_bits(shadow.pair(70, 50));   // BL
    expected += pair_bits(shadow.pair(100, 50));  // BR
    expected += pair_bits(shadow.pair(40, 50));   // TR
    EXPECT_EQ(b.bits(), expected);
    EXPECT_EQ(coding.pair_count, 4);
    EXPECT_EQ(coding.u[0], 10);  // TL mean 42 / 4 rounded down, exact on the predictor
}

TEST(ChromaCoder, TopBottomPairs) {
    const auto v = rows({{{20, 20, 20, 20}, {20, 20, 20, 20}, {90, 90, 90, 90}, {90, 90, 90, 90}}});
    CoderBench b;
    b.quality.detail_level = 1;
    b.mid_strip(0, 128, 20);
    ChromaCoding coding;
    code_chroma_block(b.context, flat(128), v, coding);
    ASSERT_EQ(coding.mode, BlockMode::top_bottom);
    Shadow shadow(128, 20);
    const uint8_t top = shadow.pair(128, 20);
    const uint8_t bottom = shadow.pair(128, 90);
    EXPECT_EQ(b.bits(), pair_bits(top) + mode_bits(1) + pair_bits(bottom));
}

TEST(ChromaCoder, SixteenPairsInSerpentineOrder) {
    std::array<uint8_t, 16> u, v;
    for (unsigned i = 0; i < 16; ++i) {
        u[i] = static_cast<uint8_t>(17 * i);
        v[i] = static_cast<uint8_t>(i % 2 ? 240 : 10 + i);
    }
    CoderBench b;  // first block of the frame
    b.quality.detail_level = 2;
    ChromaCoding coding;
    code_chroma_block(b.context, u, v, coding);
    // The U ramp has half differences of 272 and 1088, enough for quadrants, so at level 2 the
    // detail test takes precedence over the quadrant test.
    ASSERT_EQ(coding.mode, BlockMode::values);
    Shadow shadow(u[0], v[0]);  // seeded with the first pair
    std::string expected = pair_bits(shadow.pair(u[0], v[0])) + mode_bits(4);
    for (unsigned i = 1; i < 16; ++i) {
        // i counts pairs in sending order while pixel is the place in the block, so coding.u and
        // coding.v are indexed by sending order.
        const uint8_t pixel = serpentine_order[i];
        expected += pair_bits(shadow.pair(u[pixel], v[pixel]));
        EXPECT_EQ(coding.u[i], shadow.s.u_predictor);
        EXPECT_EQ(coding.v[i], shadow.s.v_predictor);
    }
    EXPECT_EQ(b.bits(), expected);
    EXPECT_EQ(coding.pair_count, 16);
}

// The predictors are seeded with the block's own first pair, so both differences are 0 and the
// symbol is 0 whatever the colour. The colour itself survives in start_u and start_v.
TEST(ChromaCoder, FirstBlockOfFrameSendsSymbolZeroAndSeedsStartValues) {
    CoderBench b;
    b.quality.detail_level = 1;
    ChromaCoding coding;
    code_chroma_block(b.context, flat(93), flat(201), coding);
    EXPECT_EQ(b.bits(), pair_bits(0) + mode_bits(0));
    EXPECT_EQ(b.predictors.start_u, 93);
    EXPECT_EQ(b.predictors.start_v, 201);
    EXPECT_EQ(b.predictors.u_predictor, 93);
    EXPECT_EQ(b.predictors.v_predictor, 201);
    // Luma runs next for the same block and ends the first block.
    EXPECT_TRUE(b.predictors.first_block_of_frame);
    // The chroma coder never records the strip start.
    EXPECT_TRUE(b.predictors.first_block_of_strip);
}

}  // namespace
}  // namespace kaz::encoder
