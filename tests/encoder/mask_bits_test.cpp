/*
 * Checks the mask bits that below_bytes and gather_bits form eight pixels at a time against one
 * comparison per pixel. Each mean and value gives one word for the top half and one for the
 * bottom, and both words are then regrouped into columns and quadrants. The first mismatch ends
 * the test.
 */
#include <gtest/gtest.h>

#include "encoder/block_layout.h"
#include "encoder/mask_bits.h"

namespace kaz::encoder {
namespace {

// Mask byte the plain way: one comparison per listed pixel, first in bit 7.
template <std::size_t N>
unsigned plain_mask(const std::array<uint8_t, 16>& y, const std::array<uint8_t, N>& pixels, unsigned mean) {
    unsigned bits = 0;
    for (uint8_t p : pixels) bits = (bits << 1) | (y[p] < mean ? 1u : 0u);
    return bits;
}

// Every mean against every sample value in every pixel position.
TEST(MaskBits, AgreeWithPlainComparisonsEverywhere) {
    for (unsigned mean = 0; mean < 256; ++mean) {
        for (unsigned value = 0; value < 256; ++value) {
            std::array<uint8_t, 16> y;
            // 61 is odd, so the 16 samples differ modulo 256, and each pixel takes every value as
            // value runs through 0 to 255.
            for (unsigned i = 0; i < 16; ++i) y[i] = static_cast<uint8_t>(value + 61 * i);
            const uint64_t top = below_bytes(pixel_bytes(y, 0), static_cast<uint8_t>(mean));
            const uint64_t bottom = below_bytes(pixel_bytes(y, 1), static_cast<uint8_t>(mean));
            ASSERT_EQ(gather_bits(top), plain_mask(y, top_pixels, mean)) << mean << " " << value;
            ASSERT_EQ(gather_bits(bottom), plain_mask(y, bottom_pixels, mean)) << mean << " " << value;
            ASSERT_EQ(gather_bits(left_columns(top) | (left_columns(bottom) << 32)), plain_mask(y, left_pixels, mean));
            ASSERT_EQ(gather_bits(right_columns(top) | (right_columns(bottom) << 32)),
                      plain_mask(y, right_pixels, mean));
            // Four pixels alone gather into the high nibble, while plain_mask leaves them in the
            // low one.
            ASSERT_EQ(gather_bits(left_columns(top)) >> 4, plain_mask(y, quadrant_pixels[quadrant_tl], mean));
            ASSERT_EQ(gather_bits(right_columns(bottom)) >> 4, plain_mask(y, quadrant_pixels[quadrant_br], mean));
        }
    }
}

}  // namespace
}  // namespace kaz::encoder
