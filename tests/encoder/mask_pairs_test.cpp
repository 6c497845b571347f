// Both mask bytes of a block taken at once must equal the bytes formed by
// comparing pixel by pixel, for every cut of the block, with means that
// differ region by region (so that a region compared with the wrong mean, or
// pixels taken in the wrong order, show).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "encoder/block_layout.h"
#include "encoder/mask_pairs.h"

namespace kaz::encoder {
namespace {

// One mask byte the plain way: first listed pixel in bit 7.
template <std::size_t N>
uint8_t plain_mask(const std::array<uint8_t, 16>& y, const std::array<uint8_t, N>& pixels, uint8_t mean,
                   unsigned from = 0, unsigned count = N) {
    unsigned bits = 0;
    for (unsigned i = from; i < from + count; ++i) bits = (bits << 1) | (y[pixels[i]] < mean ? 1u : 0u);
    return static_cast<uint8_t>(bits);
}

void expect_plain(const std::array<uint8_t, 16>& y, uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    const MaskPair whole = whole_masks(y, a);
    EXPECT_EQ(whole.first, plain_mask(y, top_pixels, a));
    EXPECT_EQ(whole.second, plain_mask(y, bottom_pixels, a));

    const MaskPair top_bottom = half_masks(y, true, a, b);
    EXPECT_EQ(top_bottom.first, plain_mask(y, top_pixels, a));
    EXPECT_EQ(top_bottom.second, plain_mask(y, bottom_pixels, b));

    const MaskPair left_right = half_masks(y, false, a, b);
    EXPECT_EQ(left_right.first, plain_mask(y, left_pixels, a));
    EXPECT_EQ(left_right.second, plain_mask(y, right_pixels, b));

    // TL over BL in the first byte, TR over BR in the second.
    const MaskPair quadrants = quadrant_masks(y, a, b, c, d);
    EXPECT_EQ(quadrants.first, static_cast<uint8_t>((plain_mask(y, quadrant_pixels[quadrant_tl], a) << 4) |
                                                    plain_mask(y, quadrant_pixels[quadrant_bl], b)));
    EXPECT_EQ(quadrants.second, static_cast<uint8_t>((plain_mask(y, quadrant_pixels[quadrant_tr], c) << 4) |
                                                     plain_mask(y, quadrant_pixels[quadrant_br], d)));
}

TEST(MaskPairs, AgreeWithPlainComparisons) {
    // Every mean against a block of spread-out values, the other means apart
    // from it; then random blocks and means.
    std::array<uint8_t, 16> y;
    for (unsigned mean = 0; mean < 256; ++mean) {
        for (unsigned i = 0; i < 16; ++i) y[i] = static_cast<uint8_t>(mean + 61 * i);
        const auto m = static_cast<uint8_t>(mean);
        expect_plain(y, m, static_cast<uint8_t>(m + 77), static_cast<uint8_t>(m + 128), static_cast<uint8_t>(m + 200));
        if (::testing::Test::HasFailure()) return;
    }
    uint32_t seed = 5;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<uint8_t>(seed >> 24);
    };
    for (int i = 0; i < 3000; ++i) {
        for (auto& s : y) s = next();
        expect_plain(y, next(), next(), next(), next());
        if (::testing::Test::HasFailure()) return;
    }
}

TEST(MaskPairs, ExtremeMeans) {
    // Mean 0: nothing below; mean 255: all but the 255 samples.
    std::array<uint8_t, 16> y{0, 255, 128, 127, 1, 254, 0, 255, 200, 50, 129, 126, 2, 253, 64, 192};
    expect_plain(y, 0, 255, 0, 255);
    expect_plain(y, 255, 0, 255, 0);
    expect_plain(y, 128, 128, 127, 129);
}

}  // namespace
}  // namespace kaz::encoder
