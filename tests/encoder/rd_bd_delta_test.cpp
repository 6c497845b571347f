// The Bjontegaard deltas that bench/rd_curves.sh prints beside the curves.
#include "bench/bd_delta.h"

#include <gtest/gtest.h>

namespace kaz::bench {
namespace {

const std::vector<RdPoint> reference{{0.5, 30}, {0.8, 33}, {1.2, 35.5}, {2.0, 38}};

std::vector<RdPoint> transformed(double rate_factor, double psnr_offset) {
    std::vector<RdPoint> out;
    for (const RdPoint& p : reference) out.push_back({p.rate * rate_factor, p.psnr + psnr_offset});
    return out;
}

TEST(RdBdDelta, FewerBitsForTheSamePictureShowAsTheirRatio) {
    const auto d = bd_delta(reference, transformed(0.7, 0));
    ASSERT_TRUE(d);
    EXPECT_NEAR(d->rate_percent, -30, 1e-6);
    EXPECT_GT(d->psnr_db, 0);
}

TEST(RdBdDelta, ABetterPictureForTheSameBitsShowsAsItsGain) {
    const auto d = bd_delta(reference, transformed(1, 1.5));
    ASSERT_TRUE(d);
    EXPECT_NEAR(d->psnr_db, 1.5, 1e-6);
    EXPECT_LT(d->rate_percent, 0);
    EXPECT_DOUBLE_EQ(d->psnr_low, 31.5);
    EXPECT_DOUBLE_EQ(d->psnr_high, 38);
}

TEST(RdBdDelta, PointsThatBuyNoPictureAreLeftOut) {
    // A step that costs more bits for the same PSNR (as kazmake's coarse
    // steps do) must not bend the curve back.
    auto with_flat_steps = reference;
    with_flat_steps.push_back({0.6, 30});
    with_flat_steps.push_back({0.7, 29.5});
    const auto d = bd_delta(with_flat_steps, transformed(0.7, 0));
    ASSERT_TRUE(d);
    EXPECT_NEAR(d->rate_percent, -30, 1e-6);
}

TEST(RdBdDelta, CurvesThatDoNotOverlapOrHaveOnePointGiveNothing) {
    EXPECT_FALSE(bd_delta(reference, {{1.0, 34}}));
    EXPECT_FALSE(bd_delta(reference, {{0.1, 20}, {0.2, 25}}));
}

}  // namespace
}  // namespace kaz::bench
