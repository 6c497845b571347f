/*
 * Steps the quality settings finer and coarser from their defaults and checks all seven limits and
 * the detail level after the moves. A finer step halves each limit and a coarser one doubles it,
 * with three steps allowed either way from the defaults.
 */
#include <gtest/gtest.h>

#include "encoder/quality_settings.h"

namespace kaz::encoder {
namespace {

struct Limits {
    uint32_t values[7];
    uint8_t detail_level;
};

Limits limits_of(const QualitySettings& q) {
    // The expected lists in the tests follow this order, and the limit number in a failure message
    // counts along it from 0.
    return {{q.luma_split_limit, q.luma_quad_limit, q.chroma_split_limit, q.chroma_quad_limit, q.luma_change_limit,
             q.luma_detail_limit, q.chroma_detail_limit},
            q.detail_level};
}

void expect_limits(const QualitySettings& q, Limits expected, const char* what) {
    const Limits got = limits_of(q);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(got.values[i], expected.values[i]) << what << " limit " << i;
    EXPECT_EQ(got.detail_level, expected.detail_level) << what;
}

TEST(QualitySettings, Defaults) {
    expect_limits(QualitySettings{}, {{32, 64, 64, 16, 512, 22400, 2800}, 0}, "defaults");
}

TEST(QualitySettings, StepsAndTheirBounds) {
    QualitySettings q;
    EXPECT_TRUE(step_finer(q));
    expect_limits(q, {{16, 32, 32, 8, 256, 11200, 1400}, 1}, "+");
    EXPECT_TRUE(step_finer(q));
    EXPECT_TRUE(step_finer(q));
    expect_limits(q, {{4, 8, 8, 2, 64, 2800, 350}, 3}, "+++");
    // A refused step must also leave the settings as they were.
    EXPECT_FALSE(step_finer(q));
    expect_limits(q, {{4, 8, 8, 2, 64, 2800, 350}, 3}, "++++");

    QualitySettings c;
    EXPECT_TRUE(step_coarser(c));
    expect_limits(c, {{64, 128, 128, 32, 1024, 44800, 5600}, 0}, "-");
    EXPECT_TRUE(step_coarser(c));
    EXPECT_TRUE(step_coarser(c));
    expect_limits(c, {{256, 512, 512, 128, 4096, 179200, 22400}, 0}, "---");
    EXPECT_FALSE(step_coarser(c));
    expect_limits(c, {{256, 512, 512, 128, 4096, 179200, 22400}, 0}, "----");
}

TEST(QualitySettings, FinerThenCoarserRestoresLimitsButNotDetail) {
    QualitySettings q;
    step_finer(q);
    step_coarser(q);
    expect_limits(q, {{32, 64, 64, 16, 512, 22400, 2800}, 0}, "+-");
    step_finer(q);
    step_finer(q);
    step_finer(q);  // detail 3
    step_coarser(q);
    // The net two finer steps leave a quarter of each default limit, 32 becoming 8 for the first,
    // but the detail level falls from 3 to 1, not 2.
    expect_limits(q, {{8, 16, 16, 4, 128, 5600, 700}, 1}, "+++-");
}

}  // namespace
}  // namespace kaz::encoder
