/*
 * Pins the tables that turn a byte difference or a variance into an index, then the quantisers
 * that use them to move a predictor towards a value. Differences and steps are bytes modulo 256,
 * so a step may wrap, and the tests check that the predictor still ends on the value's side. The
 * last test walks the predictors through a frame in the order the calls need: begin frame, begin
 * strip, seed chroma, seed luma, save the strip start.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "encoder/quantiser.h"
#include "encoder_test_support.h"

namespace kaz::encoder {
namespace {

using test::quant_tables;

// (last difference byte of a run, index of the run), in increasing order.
using Runs = std::vector<std::pair<unsigned, unsigned>>;

// The difference d carries on from one run to the next, so each run begins just after the last one
// ended: {2, 1} after {0, 0} covers differences 1 and 2.
void expect_runs(const std::array<uint8_t, 256>& table, const Runs& runs) {
    unsigned d = 0;
    for (const auto& [last, index] : runs) {
        for (; d <= last; ++d) EXPECT_EQ(table[d], index) << "difference " << d;
    }
    // Reaching 256 shows that the runs covered the whole table; a list that stopped early would
    // otherwise pass.
    EXPECT_EQ(d, 256u);
}

TEST(QuantTables, LumaIndexTableFollowsTheNearestLevel) {
    expect_runs(quant_tables().luma_index_table,
                {{0, 0},    {2, 1},    {4, 2},    {8, 3},    {12, 4},   {18, 5},   {24, 6},   {33, 7},
                 {41, 8},   {50, 9},   {60, 10},  {72, 11},  {84, 12},  {98, 13},  {112, 14}, {127, 15},
                 {142, 16}, {157, 17}, {170, 18}, {183, 19}, {194, 20}, {205, 21}, {214, 22}, {223, 23},
                 {230, 24}, {237, 25}, {242, 26}, {247, 27}, {250, 28}, {253, 29}, {254, 30}, {255, 31}});
}

TEST(QuantTables, ChromaIndexTableFollowsTheNearestLevel) {
    expect_runs(quant_tables().chroma_index_table,
                {{0, 0},    {4, 1},    {12, 2},   {26, 3},   {44, 4},   {68, 5},   {96, 6},   {127, 7},
                 {158, 8},  {187, 9},  {210, 10}, {229, 11}, {242, 12}, {251, 13}, {254, 14}, {255, 15}});
}

TEST(QuantTables, SpreadIndexByVarianceRanges) {
    // The entries pair the last variance of one range with the first of the next, such as 35 and
    // 36. The ranges start at squares: 4, 36, 121, 324, 729, 1444 and 2601 are those of 2, 6, 11,
    // 18, 27, 38 and 51. Larger variances stay at index 7.
    const std::vector<std::pair<uint32_t, uint8_t>> bounds{{0, 0},    {3, 0},    {4, 1},    {35, 1},   {36, 2},
                                                           {120, 2},  {121, 3},  {323, 3},  {324, 4},  {728, 4},
                                                           {729, 5},  {1443, 5}, {1444, 6}, {2600, 6}, {2601, 7},
                                                           {3248, 7}, {3249, 7}, {100000, 7}, {UINT32_MAX, 7}};
    for (const auto& [variance, index] : bounds) EXPECT_EQ(spread_index(quant_tables(), variance), index) << variance;
    // Within the table every step up lands on one of the listed bounds.
    const auto& t = quant_tables().spread_index_table;
    for (uint32_t v = 1; v < spread_table_size; ++v) {
        if (t[v] != t[v - 1]) {
            EXPECT_EQ(t[v], t[v - 1] + 1) << v;
            EXPECT_TRUE(v == 4 || v == 36 || v == 121 || v == 324 || v == 729 || v == 1444 || v == 2601) << v;
        }
    }
}

TEST(QuantTables, SquaresAndLevels) {
    const QuantTables& t = quant_tables();
    EXPECT_EQ(t.squares[0], 0u);
    EXPECT_EQ(t.squares[255], 65025u);
    EXPECT_EQ(t.squares[17], 289u);
    EXPECT_EQ(t.luma_levels[8], 38);
    // Levels are stored as bytes, so negative ones need the cast to read as such: -37 is held as
    // 219.
    EXPECT_EQ(static_cast<int8_t>(t.luma_levels[23]), -37);
    EXPECT_EQ(static_cast<int8_t>(t.chroma_levels[8]), -113);
    EXPECT_EQ(t.spread_levels[7], 57);
}

struct QuantiseCase {
    const char* name;
    bool chroma;
    uint8_t predictor;
    uint8_t value;
    uint8_t index;
    uint8_t reconstruction;
};

TEST(Quantise, WrapAndSideCheckCases) {
    // In the first case the difference 5 selects luma index 3, whose step would pass 255, so index
    // 2 is sent and adds 3, giving 253. In the second, 0 - 3 is 253 and selects index 29; that
    // would wrap below 0, so index 30 takes 2 off instead. A wrap that lands on the right side is
    // kept: from 10 to 200 the difference 190 selects index 20, a step of -67, and 10 - 67 wraps
    // to 199.
    const QuantiseCase cases[] = {
        {"luma step wraps past 255, stepped back", false, 250, 255, 2, 253},
        {"luma tie goes low, then stepped up", false, 3, 0, 30, 1},
        {"luma large negative step", false, 10, 200, 20, 199},
        {"luma wrap down accepted", false, 255, 0, 1, 0},
        {"luma exact", false, 100, 100, 0, 100},
        {"chroma largest negative", true, 0, 255, 15, 255},
        {"chroma wraps past 255, stepped back", true, 250, 255, 1, 251},
    };
    for (const QuantiseCase& c : cases) {
        PredictorState s;
        uint8_t index;
        uint8_t reconstruction;
        if (c.chroma) {
            // U and V are independent: quantise the case in U, an exact value in V.
            s.u_predictor = c.predictor;
            s.v_predictor = 40;
            const uint8_t symbol = quantise_chroma_pair(quant_tables(), s, c.value, 40);
            // The pair is packed with U's index in the high four bits and V's in the low four; V's
            // exact value must give index 0.
            EXPECT_EQ(symbol & 15, 0) << c.name;
            EXPECT_EQ(s.v_predictor, 40) << c.name;
            index = static_cast<uint8_t>(symbol >> 4);
            reconstruction = s.u_predictor;
        } else {
            s.luma_predictor = c.predictor;
            index = quantise_luma(quant_tables(), s, c.value);
            reconstruction = s.luma_predictor;
        }
        EXPECT_EQ(index, c.index) << c.name;
        EXPECT_EQ(reconstruction, c.reconstruction) << c.name;
    }
}

// For every predictor and value: the predictor moves by exactly the sent
// level, and never lands on the far side of the predictor from the value.
TEST(Quantise, EveryPairStaysOnTheValuesSide) {
    const QuantTables& t = quant_tables();
    for (unsigned p = 0; p < 256; ++p) {
        for (unsigned x = 0; x < 256; ++x) {
            PredictorState s;
            s.luma_predictor = static_cast<uint8_t>(p);
            s.u_predictor = static_cast<uint8_t>(p);
            // V gets the pair the other way round, predictor x and value p, so that its checks
            // below compare against x.
            s.v_predictor = static_cast<uint8_t>(x);
            const uint8_t li = quantise_luma(t, s, static_cast<uint8_t>(x));
            const uint8_t pair = quantise_chroma_pair(t, s, static_cast<uint8_t>(x), static_cast<uint8_t>(p));
            const uint8_t ui = pair >> 4;
            const uint8_t vi = pair & 15;
            ASSERT_LT(li, 32);
            // The sum is cut back to a byte because the predictor wraps: 255 plus a level of 1 is
            // 0.
            ASSERT_EQ(s.luma_predictor, static_cast<uint8_t>(p + t.luma_levels[li]));
            ASSERT_EQ(s.u_predictor, static_cast<uint8_t>(p + t.chroma_levels[ui]));
            ASSERT_EQ(s.v_predictor, static_cast<uint8_t>(x + t.chroma_levels[vi]));
            for (uint8_t r : {s.luma_predictor, s.u_predictor}) {
                if (x >= p) {
                    ASSERT_GE(r, p) << p << " " << x;
                } else {
                    ASSERT_LE(r, p) << p << " " << x;
                }
            }
            if (p >= x) {
                ASSERT_GE(s.v_predictor, x);
            } else {
                ASSERT_LE(s.v_predictor, x);
            }
            if (x == p) {
                ASSERT_EQ(li, 0);
            }
        }
    }
}

TEST(Predictors, FirstBlockOfFrameSeedsAndStripStartSaves) {
    const QuantTables& t = quant_tables();
    PredictorState s;
    s.luma_predictor = 9;  // stale values of an earlier frame
    begin_frame_predictors(s);
    begin_strip_predictors(s);
    EXPECT_EQ(s.luma_predictor, 0);
    EXPECT_TRUE(s.first_block_of_frame);
    EXPECT_TRUE(s.first_block_of_strip);

    // Chroma seeds first and leaves the flag for the luma coder.
    seed_chroma_predictors(s, 90, 160);
    EXPECT_TRUE(s.first_block_of_frame);
    EXPECT_EQ(quantise_chroma_pair(t, s, 90, 160), 0);
    // Seeding luma lowers the frame flag, so it has to come after the chroma seed, which depends
    // on that flag.
    seed_luma_predictor(s, 201);
    EXPECT_FALSE(s.first_block_of_frame);
    EXPECT_EQ(quantise_luma(t, s, 201), 0);
    save_strip_start(s);
    EXPECT_FALSE(s.first_block_of_strip);
    EXPECT_EQ(s.start_luma, 201);
    EXPECT_EQ(s.start_u, 90);
    EXPECT_EQ(s.start_v, 160);
    EXPECT_EQ(s.strip_start_predictors, (std::array<uint8_t, 3>{201, 90, 160}));

    // Later blocks neither seed nor save.
    quantise_luma(t, s, 10);
    // Coding 10 has just moved luma off 201, so a seed wrongly taken would show as 77 and a save
    // wrongly made would replace the 201 in the start values.
    seed_luma_predictor(s, 77);
    seed_chroma_predictors(s, 1, 2);
    save_strip_start(s);
    EXPECT_NE(s.luma_predictor, 77);
    EXPECT_EQ(s.start_luma, 201);
    EXPECT_EQ(s.start_u, 90);
    EXPECT_EQ(s.strip_start_predictors[0], 201);

    // The next strip starts where the strip above did.
    begin_strip_predictors(s);
    // The predictors return to the saved 201, 90 and 160, not to where the last block left them.
    EXPECT_EQ(s.luma_predictor, 201);
    EXPECT_EQ(s.u_predictor, 90);
    EXPECT_EQ(s.v_predictor, 160);
}

}  // namespace
}  // namespace kaz::encoder
