// Whole records and block syntax worked out by hand from the coding rules:
// where the predictors stand at a strip's start, what the first block of a
// frame puts in the header, how region means round, and which mean a mask
// compares with.  The symbol sequences below are derived from the level and
// index tables, not from the coders; only the code words of the symbols come
// from the stream's code tables.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "encoder/frame_encoder.h"
#include "encoder/luma_coder.h"
#include "encoder_test_support.h"

namespace kaz::encoder {
namespace {

using test::encode_picture;
using test::luma_bits;
using test::mask_bits;
using test::mode_bits;
using test::pair_bits;
using test::Picture;
using test::record_bytes;
using test::rows;

using Bytes = std::vector<uint8_t>;

// The record a frame with this header and these bitstream bits must give:
// the bits packed first-highest, three bytes of padding (zero bits to the
// end of the last byte, then zero bytes), the trailer.
Bytes expected_record(uint16_t colour_mode, uint16_t frame_time, uint8_t start_luma, uint8_t start_u,
                      uint8_t start_v, uint16_t width, uint16_t height, const std::string& bits) {
    Bytes r{'K', 'A', 'Z', 0x30, 0, 0, 0, 0};
    auto le16 = [&](uint16_t x) {
        r.push_back(static_cast<uint8_t>(x));
        r.push_back(static_cast<uint8_t>(x >> 8));
    };
    le16(colour_mode);
    le16(frame_time);
    r.push_back(0);  // reserved
    r.push_back(start_luma);
    r.push_back(start_u);
    r.push_back(start_v);
    le16(width);
    le16(height);
    const std::size_t bitstream_bytes = bits.size() / 8 + 3;
    for (std::size_t i = 0; i < bitstream_bytes; ++i) {
        uint8_t byte = 0;
        for (std::size_t b = 0; b < 8; ++b) {
            const std::size_t at = 8 * i + b;
            byte = static_cast<uint8_t>(byte << 1 | (at < bits.size() && bits[at] == '1' ? 1 : 0));
        }
        r.push_back(byte);
    }
    const uint32_t length = static_cast<uint32_t>(r.size() + 4);
    for (unsigned k = 0; k < 4; ++k) {
        r[4 + k] = static_cast<uint8_t>(length >> (8 * k));
        r.push_back(static_cast<uint8_t>(length >> (8 * k)));
    }
    return r;
}

// Writes a 4 by 4 block into a picture at block position (strip, column).
void put_block(Picture& p, std::vector<uint8_t> Picture::*plane, unsigned strip, unsigned column,
               const std::array<uint8_t, 16>& block) {
    for (unsigned row = 0; row < 4; ++row)
        for (unsigned col = 0; col < 4; ++col)
            (p.*plane)[(4 * strip + row) * p.width + 4 * column + col] = block[4 * row + col];
}

std::array<uint8_t, 16> flat16(uint8_t value) {
    std::array<uint8_t, 16> a;
    a.fill(value);
    return a;
}

// Two strips of one block each, chroma modes on (detail level 1, default
// limits).  The first block: chroma in quadrants, luma in quadrants.  The
// second strip must start with the luma predictor at the first block's TL
// mean and the chroma predictors where the first block's last pair (TR) left
// them, not where its first pair did.
//
//   U quadrants TL 100, TR 104, BL 108, BR 112 (flat); V flat 128:
//     Dlr = 16 + 16 = 32, Dtb = 32 + 32 = 64; Dlr <= Dtb and Dlr >= 16: quadrants.
//     TL (100, 128) seeds: 00.  BL 108 - 100 = 8: index 2 (+7) -> 107: 20.
//     BR 112 - 107 = 5: index 2 -> 114: 20.  TR 104 - 114 = -10: index 13
//     (-8) -> 106: D0.  Chroma predictors after the block: (106, 128).
//   Y quadrants TL 50, TR 170, BL 90, BR 130 (flat):
//     Dlr = 480 + 160 = 640, Dtb = 160 + 160 = 320: Dlr > 32, Dtb >= 64: quadrants.
//     The sum 1760 moved by 1760 from 0: the detail test runs; flat quadrants pass it.
//     TL 50 seeds: 00.  BL 90 - 50 = 40: index 8 (+38) -> 88: 08.
//     BR 130 - 88 = 42: index 9 (+45) -> 133: 09.  TR 170 - 133 = 37: index 8 -> 171: 08.
//   Second strip, flat Y 60, U 110, V 120, from (50, 106, 128):
//     chroma whole: U 110 - 106 = 4: index 1 -> 107; V 120 - 128 = -8: index 13 -> 120: 1D.
//     luma whole: 60 - 50 = 10: index 4 (+10): 04.
TEST(EncoderConformance, NextStripStartsFromTheFirstBlocksTLMeanAndItsLastPair) {
    Picture p(4, 8, 0, 128, 128);
    put_block(p, &Picture::u, 0, 0, rows({{{100, 100, 104, 104}, {100, 100, 104, 104},
                                            {108, 108, 112, 112}, {108, 108, 112, 112}}}));
    put_block(p, &Picture::y, 0, 0, rows({{{50, 50, 170, 170}, {50, 50, 170, 170},
                                            {90, 90, 130, 130}, {90, 90, 130, 130}}}));
    put_block(p, &Picture::y, 1, 0, flat16(60));
    put_block(p, &Picture::u, 1, 0, flat16(110));
    put_block(p, &Picture::v, 1, 0, flat16(120));

    QualitySettings q;
    q.detail_level = 1;
    auto encoder = std::make_unique<FrameEncoder>();
    ASSERT_EQ(encode_picture(*encoder, p, false, q, 80), StripCheck::ok);

    const std::string bits = pair_bits(0x00) + mode_bits(3) + pair_bits(0x20) + pair_bits(0x20) + pair_bits(0xD0) +
                             luma_bits(0x00) + mode_bits(3) + luma_bits(0x08) + luma_bits(0x09) + luma_bits(0x08) +
                             pair_bits(0x1D) + mode_bits(0) + luma_bits(0x04) + mode_bits(0);
    EXPECT_EQ(record_bytes(*encoder), expected_record(2, 80, 50, 100, 128, 4, 8, bits));
    EXPECT_EQ(encoder->previous_luma_sum(), 960u);
}

// Finest setting (three finer steps: detail level 3, luma detail limit 2800),
// grey.  A checkerboard of 255 and 0 as the first block takes sixteen values;
// the next strip must start at the block's first value (pixel 0), not at its
// last (pixel 3).  The chroma planes are ignored and the start U and V stay 0.
//
//   Serpentine values 255, 0, 255, 0, ...: 255 seeds (index 0); 0 from 255 is
//   +1 wrapping (index 1, accepted); 255 from 0 is -1 (index 31).
//   Second strip, flat 250 from 255: -5 gives index 29 (-4) -> 251: 1D.
//   (From pixel 3's value 0 it would have been index 28.)
//   Detail level 3 leaves previous_luma_sum untouched.
TEST(EncoderConformance, SixteenValueFirstBlockStartsTheNextStripAtPixelZero) {
    Picture p(4, 8, 0, 7, 250);
    put_block(p, &Picture::y, 0, 0, rows({{{255, 0, 255, 0}, {0, 255, 0, 255}, {255, 0, 255, 0}, {0, 255, 0, 255}}}));
    put_block(p, &Picture::y, 1, 0, flat16(250));

    QualitySettings q;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(step_finer(q));
    ASSERT_EQ(q.detail_level, 3);
    ASSERT_EQ(q.luma_detail_limit, 2800u);
    auto encoder = std::make_unique<FrameEncoder>();
    ASSERT_EQ(encode_picture(*encoder, p, true, q, 1000), StripCheck::ok);

    std::string bits = luma_bits(0x00) + mode_bits(4);
    for (int i = 1; i < 16; ++i) bits += luma_bits(i % 2 == 1 ? 0x01 : 0x1F);
    bits += luma_bits(0x1D) + mode_bits(0);
    EXPECT_EQ(record_bytes(*encoder), expected_record(1, 1000, 255, 0, 0, 4, 8, bits));
    EXPECT_EQ(encoder->previous_luma_sum(), 0u);
}

// One colour block at detail level 0.  Luma means round to nearest, halves
// up; chroma means round down.  Both show in the header's start values, which
// take the first block's own first values.
//
//   Y: columns 0-1 are 0, columns 2-3 are 1: sum 8, mean (8 + 8) / 16 = 1,
//      variance (16 * 8 - 64) / 256 = 0: spread 0; Dlr 8 <= 32: whole.
//   U: eight 10s and eight 11s: 168 / 16 = 10 (not 11).
//   V: fifteen 201s and one 200: 3215 / 16 = 200 (not 201).
//   Bitstream: pair 00 (no chroma mode), luma 00, mode "1".
TEST(EncoderConformance, StartValuesRoundLumaHalfUpAndChromaDown) {
    Picture p(4, 4);
    put_block(p, &Picture::y, 0, 0, rows({{{0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 1, 1}, {0, 0, 1, 1}}}));
    put_block(p, &Picture::u, 0, 0, rows({{{10, 11, 10, 11}, {11, 10, 11, 10}, {10, 11, 10, 11}, {11, 10, 11, 10}}}));
    auto v = flat16(201);
    v[9] = 200;
    put_block(p, &Picture::v, 0, 0, v);

    auto encoder = std::make_unique<FrameEncoder>();
    ASSERT_EQ(encode_picture(*encoder, p, false, QualitySettings{}, 5000), StripCheck::ok);
    const std::string bits = pair_bits(0x00) + luma_bits(0x00) + mode_bits(0);
    EXPECT_EQ(record_bytes(*encoder), expected_record(0, 5000, 1, 10, 200, 4, 4, bits));
    EXPECT_EQ(record_bytes(*encoder).size(), 28u);
}

// A mask marks the pixels below the region's rounded mean, not below the
// value the predictor reconstructs from its index.
//
//   Rows 96 96 96 96 / 102 106 102 106, twice: every quadrant sums to 400, so
//   whole block; mean 1608 / 16 = 100; variance (16 * 160288 - 1600^2) / 256
//   = 18: spread 1.  From predictor 0 the mean 100 takes index 14 (+105), so
//   the reconstruction is 105: the 102s lie below it but not below 100.
//   Luma symbol 1 * 32 + 14 = 2E, mode "1", masks F0 and F0 (not FA, FA).
TEST(EncoderConformance, MasksCompareWithTheRoundedMeanNotItsReconstruction) {
    test::CoderBench b;
    b.mid_strip(0, 128, 128);
    const auto y = rows({{{96, 96, 96, 96}, {102, 106, 102, 106}, {96, 96, 96, 96}, {102, 106, 102, 106}}});
    uint32_t previous = 1600;  // no change: the detail test is skipped
    LumaCoding coding;
    code_luma_block(b.context, y, previous, coding);
    EXPECT_EQ(b.bits(), luma_bits(0x2E) + mode_bits(0) + mask_bits(0xF0) + mask_bits(0xF0));
    EXPECT_EQ(b.predictors.luma_predictor, 105);
}

// Frames are coded on their own: the only thing one frame hands the next is
// previous_luma_sum, the sum of its last block.  So a picture coded after two
// different pictures that end in the same block gives the same record both
// times, whatever else those pictures held.
TEST(EncoderConformance, OnlyTheLastBlocksSumPassesToTheNextFrame) {
    auto noisy = [](unsigned seed) {
        Picture p(12, 12);
        uint32_t x = seed;
        for (std::size_t i = 0; i < p.y.size(); ++i) {
            x = x * 1103515245u + 12345u;
            p.y[i] = static_cast<uint8_t>(x >> 24);
            p.u[i] = static_cast<uint8_t>(x >> 16);
            p.v[i] = static_cast<uint8_t>(x >> 8);
        }
        return p;
    };
    const Picture subject = noisy(1);
    Picture first = noisy(2), second = noisy(3);
    // Both end in the same bottom-right block (sum 16 * 40).
    put_block(first, &Picture::y, 2, 2, flat16(40));
    put_block(second, &Picture::y, 2, 2, flat16(40));

    for (uint8_t detail : {uint8_t{0}, uint8_t{2}}) {
        QualitySettings q;
        q.detail_level = detail;
        auto encoder = std::make_unique<FrameEncoder>();
        ASSERT_EQ(encode_picture(*encoder, first, false, q), StripCheck::ok);
        ASSERT_EQ(encoder->previous_luma_sum(), 640u);
        ASSERT_EQ(encode_picture(*encoder, subject, false, q), StripCheck::ok);
        const Bytes after_first = record_bytes(*encoder);
        ASSERT_EQ(encode_picture(*encoder, second, true, q), StripCheck::ok);  // grey between: no chroma state either
        ASSERT_EQ(encode_picture(*encoder, subject, false, q), StripCheck::ok);
        EXPECT_EQ(record_bytes(*encoder), after_first) << int{detail};
    }
}

}  // namespace
}  // namespace kaz::encoder
