// Bitmap pixels into luma and colour-difference planes.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "converter/colour_conversion.h"

namespace kaz::converter {
namespace {

// Checks how rows of pixels become 4 x 4 blocks of luma and colour differences. The fixture builds
// the colour tables before a test body runs, since the conversions read them, and holds one strip
// of four rows that a test fills before converting. Worked pixel values come first, then a sweep
// against the formula, then a check of which bytes a block takes. Last, the strip conversion is
// compared with the single-block one.
class ColourConversion : public ::testing::Test {
protected:
    void SetUp() override { build_colour_tables(tables_); }

    // Converts one pixel, stored as `bytes`, placed at every position of block 0.
    encoder::BlockPlanes convert(PixelFormat format, std::initializer_list<uint8_t> bytes) {
        const unsigned size = bytes_per_pixel(format);
        for (auto& row : strip_.rows) {
            // Four pixels cover block 0, at most 12 bytes with 24-bit pixels. The rest of the
            // strip keeps its old contents, so the result holds for block 0 alone.
            for (unsigned i = 0; i < 4; ++i) std::copy(bytes.begin(), bytes.end(), row.begin() + i * size);
        }
        encoder::BlockPlanes planes;
        convert_block(tables_, strip_, 0, format, planes);
        return planes;
    }

    ColourTables tables_;
    StripRows strip_;
};

struct PixelCase {
    const char* what;
    PixelFormat format;
    std::initializer_list<uint8_t> bytes;
    uint8_t y, u, v;
};

TEST_F(ColourConversion, PixelValues) {
    // Blue at 255 has luma 29 * 255 / 256 = 28, then u = 144 * 227 / 256 + 128 = 255. For v, 183 *
    // -28 / 256 = -20.02 goes down to -21, giving 107. Five-bit fields are shifted up by 3 and
    // six-bit ones by 2, so 5-6-5 white is (248, 252, 248), with luma 250 and both differences at
    // -2.
    const PixelCase cases[] = {
        {"blue", PixelFormat::bgr24, {255, 0, 0}, 28, 255, 107},
        {"red", PixelFormat::bgr24, {0, 0, 255}, 76, 85, 255},
        {"green", PixelFormat::bgr24, {0, 255, 0}, 149, 44, 21},
        {"white", PixelFormat::bgr24, {255, 255, 255}, 255, 128, 128},
        {"black", PixelFormat::bgr24, {0, 0, 0}, 0, 128, 128},
        {"luma rounded down", PixelFormat::bgr24, {100, 100, 99}, 99, 128, 128},
        {"difference -1 rounds down", PixelFormat::bgr24, {98, 100, 100}, 99, 127, 128},
        {"555 white", PixelFormat::rgb555, {0xFF, 0x7F}, 248, 128, 128},
        {"555 bit 15 ignored", PixelFormat::rgb555, {0xFF, 0xFF}, 248, 128, 128},
        {"565 white", PixelFormat::rgb565, {0xFF, 0xFF}, 250, 126, 126},
        {"555 red", PixelFormat::rgb555, {0x00, 0x7C}, 74, 86, 252},
        {"565 green", PixelFormat::rgb565, {0xE0, 0x07}, 147, 45, 22},
        {"565 blue", PixelFormat::rgb565, {0x1F, 0x00}, 28, 251, 107},
    };
    for (const PixelCase& c : cases) {
        SCOPED_TRACE(c.what);
        const encoder::BlockPlanes p = convert(c.format, c.bytes);
        for (unsigned i = 0; i < 16; ++i) {
            EXPECT_EQ(p.y[i], c.y);
            EXPECT_EQ(p.u[i], c.u);
            EXPECT_EQ(p.v[i], c.v);
        }
    }
}

TEST_F(ColourConversion, EveryColourFollowsTheModel) {
    // Written out with floor division; B - Y of -1 must give 127, never 128.
    auto floor_div = [](int n) { return static_cast<int>(std::floor(n / 256.0)); };
    for (int r = 0; r < 256; ++r) {
        // Steps of 3 still reach both ends, as 255 = 85 * 3, and leave about 5.6 million colours
        // to convert.
        for (int g = 0; g < 256; g += 3) {
            for (int b = 0; b < 256; ++b) {
                strip_.rows[0][0] = static_cast<uint8_t>(b);
                strip_.rows[0][1] = static_cast<uint8_t>(g);
                strip_.rows[0][2] = static_cast<uint8_t>(r);
                encoder::BlockPlanes p;
                convert_block(tables_, strip_, 0, PixelFormat::bgr24, p);
                // The weights add up to 256, so luma stays within 255 and a grey pixel keeps its
                // level. The sum is not negative, so integer division already rounds down; the
                // differences can be negative and need floor_div.
                const int y = (77 * r + 150 * g + 29 * b) / 256;
                ASSERT_EQ(p.y[0], y);
                ASSERT_EQ(p.u[0], floor_div(144 * (b - y)) + 128) << r << " " << g << " " << b;
                ASSERT_EQ(p.v[0], floor_div(183 * (r - y)) + 128) << r << " " << g << " " << b;
            }
        }
    }
}

TEST_F(ColourConversion, BlockTakesItsPixelsByPositionAndRow) {
    // Each byte holds its own row and byte offset, so the planes show where
    // every value came from.
    for (unsigned row = 0; row < 4; ++row) {
        // The top two bits carry the row and the low six the offset: row 3 ends at 192 + 63 = 255,
        // which still fits a byte.
        for (unsigned i = 0; i < strip_row_size; ++i) strip_.rows[row][i] = static_cast<uint8_t>(row * 64 + i % 64);
    }
    encoder::BlockPlanes grey;
    convert_block(tables_, strip_, 3, PixelFormat::grey8, grey);  // bytes 12..15
    for (unsigned row = 0; row < 4; ++row) {
        for (unsigned column = 0; column < 4; ++column) {
            EXPECT_EQ(grey.y[row * 4 + column], row * 64 + 12 + column);
        }
    }

    // 24 bits, block 255 at the very end of a 1024-pixel row: a grey pixel of
    // the row's level, one level per row.
    for (unsigned row = 0; row < 4; ++row) {
        for (unsigned c = 0; c < 4; ++c) {
            // Block 255 starts at 255 * 4 * 3 = 3060, and its last byte is 3071, the end of 1024 *
            // 3 bytes. Three equal bytes make both differences zero, hence 128 below.
            for (unsigned k = 0; k < 3; ++k) strip_.rows[row][3060 + c * 3 + k] = static_cast<uint8_t>(10 * row + c);
        }
    }
    encoder::BlockPlanes colour;
    convert_block(tables_, strip_, 255, PixelFormat::bgr24, colour);
    for (unsigned i = 0; i < 16; ++i) {
        EXPECT_EQ(colour.y[i], 10 * (i / 4) + i % 4);
        EXPECT_EQ(colour.u[i], 128);
        EXPECT_EQ(colour.v[i], 128);
    }

    // 16 bits: block 1 starts at byte 8.
    strip_.rows[2][8 + 2 * 2] = 0x1F;  // row 2, column 2: blue 31
    strip_.rows[2][8 + 2 * 2 + 1] = 0x00;
    encoder::BlockPlanes words;
    convert_block(tables_, strip_, 1, PixelFormat::rgb555, words);
    // Entry 10 is row 2 * 4 + column 2. Blue 31 becomes 248, so luma is 29 * 248 / 256 = 28 and u
    // is 144 * 220 / 256 + 128 = 251.
    EXPECT_EQ(words.y[10], 28);
    EXPECT_EQ(words.u[10], 251);
}

TEST_F(ColourConversion, AWholeStripGivesWhatEachBlockGives) {
    std::mt19937 random(12);
    for (auto& row : strip_.rows) {
        for (auto& byte : row) byte = static_cast<uint8_t>(random());
    }
    for (PixelFormat format : {PixelFormat::grey8, PixelFormat::rgb555, PixelFormat::rgb565, PixelFormat::bgr24}) {
        // The widest strip, whose last 24-bit block ends the row buffer, and a narrow one.
        for (uint16_t blocks : {uint16_t{256}, uint16_t{3}}) {
            std::vector<encoder::BlockPlanes> whole(blocks);
            convert_strip(tables_, strip_, blocks, format, whole.data());
            for (uint16_t block = 0; block < blocks; ++block) {
                encoder::BlockPlanes one = whole[block];  // grey keeps u and v as they were
                convert_block(tables_, strip_, block, format, one);
                ASSERT_EQ(whole[block].y, one.y) << "format " << int(format) << ", block " << block;
                ASSERT_EQ(whole[block].u, one.u) << "format " << int(format) << ", block " << block;
                ASSERT_EQ(whole[block].v, one.v) << "format " << int(format) << ", block " << block;
            }
        }
    }
}

}  // namespace
}  // namespace kaz::converter
