#include "decoder/frame_decode.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

#include "stream_writer.h"
#include "tables_fixture.h"

namespace kaz::decoder {
namespace {

using testing::DecoderTables;
using testing::make_header;
using testing::make_record;
using testing::SymbolWriter;

constexpr uint8_t luma_symbol(uint8_t spread, uint8_t index) { return static_cast<uint8_t>(spread << 5 | index); }

using Image = std::vector<uint8_t>;

FramePlanes decode_planes(uint8_t version, const std::vector<uint8_t>& record) {
    FrameDecoder decoder;
    EXPECT_TRUE(decoder.set_version(version));
    FramePlanes planes;
    EXPECT_EQ(decoder.decode_record(record, &planes, OutputVariant::grey, nullptr), FrameStatus::decoded);
    return planes;
}

// Version 3.0, colour with chroma modes, 8 x 8: two strips of two blocks.
TEST(FrameDecode, HandBuiltVersion3Frame) {
    SymbolWriter w(stream::version_3_0);
    // Strip 0, block 0: pair 00h, chroma mode 0; luma quadrants with steps
    // +10, +10, -1, +1 (TL, BL, BR, TR), spreads 0.
    w.pair(0x00);
    w.mode(0);
    w.luma(luma_symbol(0, 4));
    w.mode(3);
    w.luma(luma_symbol(0, 4));
    w.luma(luma_symbol(0, 31));
    w.luma(luma_symbol(0, 1));
    // Block 1: pair 12h (U +1, V +7); luma mode 0, spread 0, step +0: the
    // strip ends with a mode code.
    w.pair(0x12);
    w.mode(0);
    w.luma(luma_symbol(0, 0));
    w.mode(0);
    // Strip 1 starts from (110, 128, 128), block 0's values.  Block 0: pairs
    // F0h then 0Fh for the top and bottom halves; sixteen luma values,
    // start step 0, then +1 each.
    w.pair(0xF0);
    w.mode(1);
    w.pair(0x0F);
    w.luma(luma_symbol(0, 0));
    w.mode(4);
    for (unsigned i = 1; i < 16; ++i) w.luma(luma_symbol(0, 1));
    // Block 1: pair 00h; luma halves top and bottom: 125 + 3 with spread 1
    // and pixel 0 marked (k 2: 3 x 43348 / 16384 = 7 below, 1 above), then +0.
    w.pair(0x00);
    w.mode(0);
    w.luma(luma_symbol(1, 2));
    w.mode(1);
    w.luma(luma_symbol(0, 0));
    w.mask(0x80);

    const FramePlanes planes =
        decode_planes(stream::version_3_0, make_record(stream::version_3_0, make_header(2, 8, 8, 100, 128, 128),
                                                       w.bits.bytes()));
    ASSERT_EQ(planes.blocks.size(), 4u);
    const Image y{
        110, 110, 120, 120, 120, 120, 120, 120,  //
        110, 110, 120, 120, 120, 120, 120, 120,  //
        120, 120, 119, 119, 120, 120, 120, 120,  //
        120, 120, 119, 119, 120, 120, 120, 120,  //
        110, 117, 118, 125, 121, 129, 129, 129,  //
        111, 116, 119, 124, 129, 129, 129, 129,  //
        112, 115, 120, 123, 128, 128, 128, 128,  //
        113, 114, 121, 122, 128, 128, 128, 128,
    };
    const Image u{
        128, 128, 128, 128, 129, 129, 129, 129,  //
        128, 128, 128, 128, 129, 129, 129, 129,  //
        128, 128, 128, 128, 129, 129, 129, 129,  //
        128, 128, 128, 128, 129, 129, 129, 129,  //
        127, 127, 127, 127, 127, 127, 127, 127,  //
        127, 127, 127, 127, 127, 127, 127, 127,  //
        127, 127, 127, 127, 127, 127, 127, 127,  //
        127, 127, 127, 127, 127, 127, 127, 127,
    };
    const Image v{
        128, 128, 128, 128, 135, 135, 135, 135,  //
        128, 128, 128, 128, 135, 135, 135, 135,  //
        128, 128, 128, 128, 135, 135, 135, 135,  //
        128, 128, 128, 128, 135, 135, 135, 135,  //
        128, 128, 128, 128, 127, 127, 127, 127,  //
        128, 128, 128, 128, 127, 127, 127, 127,  //
        127, 127, 127, 127, 127, 127, 127, 127,  //
        127, 127, 127, 127, 127, 127, 127, 127,
    };
    EXPECT_EQ(planes.y, y);
    EXPECT_EQ(planes.u, u);
    EXPECT_EQ(planes.v, v);
}

// Version 2.0, single pair per block, 8 x 4: an escaped pair, the wrapped
// deviation entry and the two-bit quadrant mode.
TEST(FrameDecode, HandBuiltVersion20Frame) {
    SymbolWriter w(stream::version_2_0);
    w.pair(0x05);  // escape; V index 5: +76
    w.luma(luma_symbol(7, 0));
    w.mode(0);
    w.mask(0x00);
    w.mask(0x01);  // pixel 15 marked: k 1, (53, 20)
    w.pair(0x00);
    w.luma(luma_symbol(0, 13));  // +96
    w.mode(3);
    w.luma(luma_symbol(0, 0));
    w.luma(luma_symbol(0, 31));  // -4
    w.luma(luma_symbol(0, 1));   // +4
    const FramePlanes planes = decode_planes(
        stream::version_2_0, make_record(stream::version_2_0, make_header(0, 8, 4, 50, 126, 127), w.bits.bytes()));
    const Image y{
        70, 70, 70, 70, 146, 146, 146, 146,  //
        70, 70, 70, 70, 146, 146, 146, 146,  //
        70, 70, 70, 70, 146, 146, 142, 142,  //
        70, 70, 70, 0,  146, 146, 142, 142,
    };
    EXPECT_EQ(planes.y, y);
    EXPECT_EQ(planes.u, Image(32, 126));
    EXPECT_EQ(planes.v, Image(32, 203));
}

// Version 1.1, grey, 4 x 8: plain bytes, the masks of pixels 8 to 15 first.
TEST(FrameDecode, HandBuiltVersion11Frame) {
    testing::BitString b;
    b.put(luma_symbol(1, 12), 8);  // +84 (4 x 21), spread 1 (4)
    b.put(0x01, 8);                // pixels 8..15: pixel 15 marked
    b.put(0x80, 8);                // pixels 0..7: pixel 0 marked
    b.put(luma_symbol(0, 0), 8);   // strip 1: flat at the first block's mean
    const FramePlanes planes = decode_planes(
        stream::version_1_1, make_record(stream::version_1_1, make_header(1, 4, 8, 10, 0, 0), b.bytes()));
    // k 2: 4 x 43348 / 16384 = 10 below, 4 x 16384 / 43348 = 1 above.
    const Image y{84, 95, 95, 95, 95, 95, 95, 95, 95, 95, 95, 95, 95, 95, 95, 84,
                  94, 94, 94, 94, 94, 94, 94, 94, 94, 94, 94, 94, 94, 94, 94, 94};
    EXPECT_EQ(planes.y, y);
    EXPECT_EQ(planes.u, Image(32, 126));
    EXPECT_EQ(planes.v, Image(32, 127));
}

// A frame of many random blocks, larger than the ring, so the bitstream
// passes through several refills and the ring's end: every block comes back
// as written.  Expected planes come from the written syntax, not the parser.
void check_random_blocks_frame(uint16_t width) {
    DecoderTables tables(stream::version_3_0);
    SymbolWriter w(stream::version_3_0);
    std::mt19937 random(7);
    const uint16_t height = 64;
    std::vector<BlockPlanes> expected;
    Predictors p;
    start_frame_predictors(p, 1, 2, 3);
    for (unsigned strip = 0; strip < height / 4; ++strip) {
        start_strip_predictors(p);
        for (unsigned b = 0; b < width / 4; ++b) {
            BlockSyntax s;
            s.chroma_mode = static_cast<uint8_t>(random() % 5);
            s.pair_count = mode_value_count[s.chroma_mode];
            for (unsigned i = 0; i < s.pair_count; ++i) s.pairs[i] = static_cast<uint8_t>(random());
            s.luma_mode = static_cast<uint8_t>(random() % 5);
            s.luma_count = mode_value_count[s.luma_mode];
            for (unsigned i = 0; i < s.luma_count; ++i) s.luma[i] = static_cast<uint8_t>(random());
            w.pair(s.pairs[0]);
            w.mode(s.chroma_mode);
            for (unsigned i = 1; i < s.pair_count; ++i) w.pair(s.pairs[i]);
            w.luma(s.luma[0]);
            w.mode(s.luma_mode);
            for (unsigned i = 1; i < s.luma_count; ++i) w.luma(s.luma[i]);
            if (s.luma_mode == mode_whole) {
                if (s.luma[0] >> 5) {
                    s.masks = {static_cast<uint8_t>(random()), static_cast<uint8_t>(random())};
                    w.mask(s.masks[0]);
                    w.mask(s.masks[1]);
                }
            } else if (s.luma_mode != mode_sixteen) {
                const bool first = s.luma_mode == mode_quadrants ? ((s.luma[0] | s.luma[1]) >> 5) : (s.luma[0] >> 5);
                const bool second = s.luma_mode == mode_quadrants ? ((s.luma[2] | s.luma[3]) >> 5) : (s.luma[1] >> 5);
                if (first) w.mask(s.masks[0] = static_cast<uint8_t>(random()));
                if (second) w.mask(s.masks[1] = static_cast<uint8_t>(random()));
            }
            BlockPlanes planes;
            reconstruct_block(s, *tables.values, colour_modes, b == 0, p, planes);
            expected.push_back(planes);
        }
    }
    const std::vector<uint8_t> record =
        make_record(stream::version_3_0, make_header(2, width, height, 1, 2, 3), w.bits.bytes());
    ASSERT_GT(record.size(), 2u * ring_bytes);
    const FramePlanes planes = decode_planes(stream::version_3_0, record);
    ASSERT_EQ(planes.blocks.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(planes.blocks[i], expected[i]) << "block " << i;
}

TEST(FrameDecode, RecordsLargerThanTheRingDecodeThroughTheRefills) {
    check_random_blocks_frame(1024);
    // Strips of more blocks than the decoder parses before it draws.
    check_random_blocks_frame(4 * strip_chunk_blocks + 4 * 69);
}

// The surface holds each block at its place in the frame: the grey variant
// shows grey_tables of the decoded luma by position, in all six variants
// the surface has the frame's shown size.
TEST(FrameDecode, SurfacesOfEveryVariant) {
    SymbolWriter w(stream::version_3_0);
    std::mt19937 random(3);
    for (unsigned b = 0; b < 3 * 2; ++b) {
        w.pair(0x00);
        w.luma(static_cast<uint8_t>(0x40 | (random() & 31)));  // spread 2
        w.mode(0);
        w.mask(static_cast<uint8_t>(random()));
        w.mask(static_cast<uint8_t>(random()));
    }
    const auto record = make_record(stream::version_3_0, make_header(0, 12, 8, 128, 128, 128), w.bits.bytes());
    FrameDecoder decoder;
    ASSERT_TRUE(decoder.set_version(stream::version_3_0));
    FramePlanes planes;
    Surface grey;
    ASSERT_EQ(decoder.decode_record(record, &planes, OutputVariant::grey, &grey), FrameStatus::decoded);
    DecoderTables tables(stream::version_3_0);
    ASSERT_EQ(grey.width, 12u);
    ASSERT_EQ(grey.height, 8u);
    for (unsigned row = 0; row < 8; ++row) {
        for (unsigned col = 0; col < 12; ++col) {
            const unsigned variant = (col % 2) + 2 * (row % 2);
            EXPECT_EQ(grey.bytes[row * grey.pitch + col], tables.fixed->grey_tables[variant][planes.y[row * 12 + col]]);
        }
    }
    struct Shape {
        OutputVariant variant;
        uint32_t width, height, pitch;
    };
    for (const Shape& s : {Shape{OutputVariant::palette_colour, 12, 8, 12}, Shape{OutputVariant::high_colour, 12, 8, 24},
                           Shape{OutputVariant::palette_colour_doubled, 24, 16, 24},
                           Shape{OutputVariant::grey_doubled, 24, 16, 24},
                           Shape{OutputVariant::high_colour_doubled, 24, 16, 48}}) {
        Surface surface;
        ASSERT_EQ(decoder.decode_record(record, nullptr, s.variant, &surface), FrameStatus::decoded);
        EXPECT_EQ(surface.width, s.width);
        EXPECT_EQ(surface.height, s.height);
        EXPECT_EQ(surface.pitch, s.pitch);
        EXPECT_EQ(surface.bytes.size(), std::size_t{s.pitch} * s.height);
    }
}

TEST(FrameDecode, SkippedShortAndOversizedRecords) {
    FrameDecoder decoder;
    EXPECT_EQ(decoder.decode_record(make_record(0x30, make_header(0, 4, 4), {0}), nullptr, OutputVariant::grey,
                                    nullptr),
              FrameStatus::no_version);
    ASSERT_TRUE(decoder.set_version(stream::version_3_0));
    EXPECT_FALSE(decoder.set_version(0x21));
    EXPECT_EQ(decoder.decode_record(make_record(0x30, make_header(3, 4, 4), {0}), nullptr, OutputVariant::grey,
                                    nullptr),
              FrameStatus::skipped);
    EXPECT_EQ(decoder.decode_record(make_record(0x30, make_header(0, 4100, 4), {0}), nullptr, OutputVariant::grey,
                                    nullptr),
              FrameStatus::too_large);
    // A record length that ends inside the header.
    std::vector<uint8_t> record = make_record(0x30, make_header(0, 4, 4), {0});
    record[4] = 11;
    EXPECT_EQ(decoder.decode_record(record, nullptr, OutputVariant::grey, nullptr), FrameStatus::no_header);
    // Narrower than a block: nothing to decode, no pixel drawn.
    Surface surface;
    EXPECT_EQ(decoder.decode_record(make_record(0x30, make_header(0, 3, 8), {0xFF}), nullptr, OutputVariant::grey,
                                    &surface),
              FrameStatus::decoded);
    EXPECT_EQ(surface.bytes, std::vector<uint8_t>(3 * 8, 0));
}

// Random bytes as the bitstream, in every version, colour mode and variant:
// the decode finishes after the frame's last block, inside the ring and the
// surface (the sanitizer build checks the accesses).
TEST(FrameDecode, RandomBitstreamsDecodeToSomePicture) {
    std::mt19937 random(11);
    for (uint8_t version : {stream::version_1_1, stream::version_2_0, stream::version_3_0}) {
        FrameDecoder decoder;
        ASSERT_TRUE(decoder.set_version(version));
        for (uint16_t colour_mode = 0; colour_mode < 3; ++colour_mode) {
            for (unsigned v = 0; v < 6; ++v) {
                std::vector<uint8_t> bits(random() % 40000);
                for (auto& byte : bits) byte = static_cast<uint8_t>(random());
                const uint16_t width = static_cast<uint16_t>(4 * (1 + random() % 160));
                const uint16_t height = static_cast<uint16_t>(4 * (1 + random() % 60));
                Surface surface;
                FramePlanes planes;
                EXPECT_EQ(decoder.decode_record(make_record(version, make_header(colour_mode, width, height), bits),
                                                &planes, static_cast<OutputVariant>(v), &surface),
                          FrameStatus::decoded);
                EXPECT_EQ(planes.blocks.size(), std::size_t(width / 4) * (height / 4));
            }
        }
    }
}

// decode_strip straight into a line shorter than the frame: blocks past the
// end of the line all land on the last position that fits, nothing beyond.
class StripLimits : public ::testing::Test {
protected:
    testing::DecoderTables tables{stream::version_3_0};
    std::array<uint8_t, ring_bytes + ring_mirror_bytes> ring{};
    StripDecoder decoder;

    void SetUp() override {
        decoder.fixed = tables.fixed.get();
        decoder.values = tables.values.get();
    }
    // Blocks of flat luma 10, 20, 30, ... in a grey frame.
    void write_flat_blocks(unsigned count, unsigned strips) {
        SymbolWriter w(stream::version_3_0);
        for (unsigned s = 0; s < strips; ++s) {
            for (unsigned b = 0; b < count; ++b) {
                w.luma(luma_symbol(0, b == 0 ? (s == 0 ? 4 : 0) : 4));  // +10 per block
                w.mode(0);
            }
        }
        ring.fill(0);
        std::copy(w.bits.bytes().begin(), w.bits.bytes().end(), ring.begin() + bitstream_start);
    }
};

TEST_F(StripLimits, BlocksPastTheLineEndDrawOverTheLastPositionThatFits) {
    write_flat_blocks(8, 1);
    std::vector<uint8_t> area(4 * 40, 0xEE);
    begin_frame(decoder, ring.data(), make_header(1, 32, 4));
    decoder.variant = OutputVariant::grey;
    StripContext c;
    c.strip = area.data();
    c.left_offset = 2;
    c.pitch = 40;
    c.line_bytes = 14;  // room for three blocks from byte 2
    c.current_line = 0;
    c.first_strip_flag = true;
    c.width = 32;
    decode_strip(decoder, c);
    const auto& g = tables.fixed->grey_tables[0];
    EXPECT_EQ(area[2], g[10]);
    EXPECT_EQ(area[6], g[20]);
    EXPECT_EQ(area[10], g[80]);  // the strip's last block
    for (unsigned line = 0; line < 4; ++line) {
        for (unsigned b = 0; b < 40; ++b) {
            if (b < 2 || b >= 14) {
                EXPECT_EQ(area[line * 40 + b], 0xEE) << line << "," << b;
            }
        }
    }
    // The whole strip was read: the reader stands after eight blocks.
    SymbolWriter w(stream::version_3_0);
    for (unsigned b = 0; b < 8; ++b) {
        w.luma(luma_symbol(0, 4));
        w.mode(0);
    }
    EXPECT_EQ((decoder.reader.position - bitstream_start) * 8u + decoder.reader.bit_offset, w.bits.bit_count());
}

TEST_F(StripLimits, StripsAboveTheScreenAreDecodedButNotDrawn) {
    write_flat_blocks(2, 2);
    std::vector<uint8_t> area(8 * 16, 0xEE);
    begin_frame(decoder, ring.data(), make_header(1, 8, 8));
    decoder.variant = OutputVariant::grey_doubled;
    StripContext c;
    c.strip = area.data();
    c.pitch = 16;
    c.line_bytes = 16;
    c.current_line = -8;
    c.first_strip_flag = true;
    c.width = 8;
    decode_strip(decoder, c);
    EXPECT_EQ(area, std::vector<uint8_t>(8 * 16, 0xEE));
    // The next strip starts from the first block of the one above (mean 10)
    // and, as the first strip on the screen, from its own first line.
    c.current_line = 0;
    decode_strip(decoder, c);
    const auto& g = tables.fixed->grey_tables;
    EXPECT_EQ(area[0], g[0][10]);
    EXPECT_EQ(area[8], g[0][10]);  // left neighbour 10, then 20 from byte 10 on
    EXPECT_EQ(area[10], g[0][20]);
    EXPECT_EQ(area[16], g[0][10]);  // line 1 equals line 0
}

}  // namespace
}  // namespace kaz::decoder
