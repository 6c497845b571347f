// The quadrant statistics taken sixteen samples at once must equal the sums
// and squares counted one sample at a time, for the extremes (where a lane
// could overflow or a sign could creep in) and for blocks whose quadrants all
// differ (where a lane mix-up would show).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "encoder/block_layout.h"
#include "encoder/quadrant_moments.h"
#include "encoder_test_support.h"

namespace kaz::encoder {
namespace {

struct Counted {
    QuadrantFigures sum{}, square_sum{};
    uint32_t total = 0;
};

Counted counted(const std::array<uint8_t, 16>& samples) {
    Counted c;
    for (unsigned q = 0; q < quadrant_count; ++q)
        for (uint8_t pixel : quadrant_pixels[q]) {
            c.sum[q] += samples[pixel];
            c.square_sum[q] += uint32_t{samples[pixel]} * samples[pixel];
        }
    for (uint8_t s : samples) c.total += s;
    return c;
}

void expect_counted(const std::array<uint8_t, 16>& samples) {
    QuadrantFigures sum{}, square_sum{};
    quadrant_moments(samples, test::quant_tables().squares, sum, square_sum);
    const Counted want = counted(samples);
    EXPECT_EQ(sum, want.sum);
    EXPECT_EQ(square_sum, want.square_sum);
    EXPECT_EQ(sample_sum(samples), want.total);
}

TEST(QuadrantMoments, ExtremesAndDistinctQuadrants) {
    const std::array<uint8_t, 16> cases[] = {
        test::flat(0),
        test::flat(255),  // squares 65025: the largest pair sum, 130050, needs 17 bits
        test::flat(128),  // sign bit of a byte set
        test::rows({{{255, 0, 255, 0}, {0, 255, 0, 255}, {255, 0, 255, 0}, {0, 255, 0, 255}}}),
        // Each quadrant its own level, so that TL, TR, BL and BR cannot trade places.
        test::rows({{{1, 2, 40, 41}, {3, 4, 42, 43}, {200, 201, 250, 251}, {202, 203, 252, 253}}}),
        test::rows({{{255, 255, 0, 0}, {255, 255, 0, 0}, {0, 0, 255, 255}, {0, 0, 255, 255}}}),
    };
    for (const auto& samples : cases) expect_counted(samples);
}

TEST(QuadrantMoments, ManyBlocks) {
    uint32_t seed = 7;
    for (int i = 0; i < 2000; ++i) {
        std::array<uint8_t, 16> samples;
        for (auto& s : samples) {
            seed = seed * 1664525u + 1013904223u;
            s = static_cast<uint8_t>(seed >> 24);
        }
        expect_counted(samples);
        if (::testing::Test::HasFailure()) break;
    }
}

}  // namespace
}  // namespace kaz::encoder
