/*
 * Runs pictures through a FrameEncoder and checks the finished records, the size limits and what
 * carries over between frames. A frame goes through begin_frame, then begin_strip, encode_block
 * per column and end_strip for each strip, then finish_frame; encode_picture does this and stops
 * at the first refused strip. An encoder can be reused, but it takes the last block's luma sum
 * into the next frame, so tests that compare two runs for equal records give each run a fresh one.
 * An observer, where set, receives the rebuilt blocks as they are coded.
 */
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "encoder/frame_encoder.h"
#include "encoder_test_support.h"
#include "stream/record.h"

namespace kaz::encoder {
namespace {

using test::encode_picture;
using test::Picture;
using test::record_bytes;

using Bytes = std::vector<uint8_t>;

// Changes the detail level alone, whereas step_finer also lowers the split and quad limits, so the
// two are not interchangeable.
QualitySettings with_detail(uint8_t level) {
    QualitySettings q;
    q.detail_level = level;
    return q;
}

Bytes noise(std::size_t count, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes b(count);
    for (auto& x : b) x = static_cast<uint8_t>(random());
    return b;
}

// The FrameEncoder is large; one per test, on the heap.
std::unique_ptr<FrameEncoder> fresh_encoder() { return std::make_unique<FrameEncoder>(); }

TEST(FrameEncoder, FlatGreyBlockIsA27ByteRecord) {
    auto encoder = fresh_encoder();
    ASSERT_EQ(encode_picture(*encoder, Picture(4, 4, 0x4D), true, QualitySettings{}, 5000), StripCheck::ok);
    // Numbers are little-endian: 5000 is 0x1388, stored as 88 13. The five bits 11101 become E8,
    // and 5 / 8 + 3 = 3 bitstream bytes make the length 20 + 3 + 4 = 27.
    const Bytes expected{'K', 'A', 'Z', 0x30, 27, 0, 0, 0,        // magic, record_length
                         1, 0, 0x88, 0x13, 0, 0x4D, 0, 0, 4, 0, 4, 0,  // header
                         0xE8, 0x00, 0x00,                           // "1110" "1", padded
                         27, 0, 0, 0};                               // trailer
    EXPECT_EQ(record_bytes(*encoder), expected);
    EXPECT_EQ(encoder->record_length(), 27u);
}

TEST(FrameEncoder, FlatColourBlockIsA28ByteRecord) {
    auto encoder = fresh_encoder();
    ASSERT_EQ(encode_picture(*encoder, Picture(4, 4, 0x4D, 0x70, 0x95), false, QualitySettings{}, 80),
              StripCheck::ok);
    // Chroma comes first: 1111 is pair symbol 0, then 1110 is luma symbol 0 and 1 the luma mode.
    // Detail level 0 sends no chroma mode, so nine bits take 9 / 8 + 3 = 4 bytes.
    const Bytes expected{'K', 'A', 'Z', 0x30, 28, 0, 0, 0,
                         0, 0, 80, 0, 0, 0x4D, 0x70, 0x95, 4, 0, 4, 0,
                         0xFE, 0x80, 0x00, 0x00,  // "1111" then "1110" "1", padded
                         28, 0, 0, 0};
    EXPECT_EQ(record_bytes(*encoder), expected);
}

TEST(FrameEncoder, ColourModeFollowsGreyAndDetailLevel) {
    struct Case {
        bool grey;
        uint8_t detail_level;
        uint16_t colour_mode;
    };
    // Grey gives 1 whatever the level; colour gives 0 at level 0, where no chroma mode is sent,
    // and 2 above it.
    const Case cases[] = {{false, 0, 0}, {false, 1, 2}, {false, 3, 2}, {true, 0, 1}, {true, 2, 1}};
    auto encoder = fresh_encoder();
    for (const Case& c : cases) {
        ASSERT_EQ(encode_picture(*encoder, Picture(8, 8, 60), c.grey, with_detail(c.detail_level)), StripCheck::ok);
        EXPECT_EQ(encoder->colour_mode(), c.colour_mode);
        EXPECT_EQ(stream::read_le16(encoder->record().subspan<8, 2>()), c.colour_mode);
    }
}

TEST(FrameEncoder, SidesRoundDownToWholeBlocks) {
    struct Case {
        unsigned width, height, blocks, strips;
    };
    // Sides are divided by 4 and the rest is dropped: 1023 gives 255 blocks and a header width of
    // 1020. A side below 4 gives 0, so (4, 2) has a block per strip but no strip.
    const Case cases[] = {{1023, 1023, 255, 255}, {1024, 5, 256, 1}, {7, 1024, 1, 256}, {3, 3, 0, 0}, {4, 2, 1, 0}};
    auto encoder = fresh_encoder();
    for (const Case& c : cases) {
        Picture picture(c.width, c.height, 100);
        ASSERT_EQ(encode_picture(*encoder, picture, true, QualitySettings{}), StripCheck::ok);
        EXPECT_EQ(encoder->blocks_per_strip(), c.blocks);
        EXPECT_EQ(encoder->strip_count(), c.strips);
        const auto header = stream::parse_frame_header(encoder->record().subspan<8, 12>());
        EXPECT_EQ(header.width, 4 * c.blocks);
        EXPECT_EQ(header.height, 4 * c.strips);
    }
}

TEST(FrameEncoder, FrameWithoutBlocksIsHeaderPaddingAndTrailer) {
    auto encoder = fresh_encoder();
    ASSERT_EQ(encode_picture(*encoder, Picture(3, 8, 100), false, QualitySettings{}), StripCheck::ok);
    // The width rounds to 0 but the height stays 8, so two empty strips are still begun and ended.
    // With no block to seed them the start values are 0, and an empty bitstream still gets its
    // three padding bytes.
    const Bytes expected{'K', 'A', 'Z', 0x30, 27, 0, 0, 0, 0, 0, 80, 0, 0, 0, 0, 0, 0, 0, 8, 0,
                         0, 0, 0, 27, 0, 0, 0};
    EXPECT_EQ(record_bytes(*encoder), expected);
}

TEST(FrameEncoder, GreyFrameCarriesNoChromaAtAnyDetailLevel) {
    // The same luma with wild chroma at detail level 2 and with flat chroma at
    // level 0: identical records (the luma coder is the same below level 3).
    Picture wild(16, 8);
    wild.y = noise(wild.y.size(), 1);
    wild.u = noise(wild.u.size(), 2);
    wild.v = noise(wild.v.size(), 3);
    Picture plain = wild;
    std::fill(plain.u.begin(), plain.u.end(), 0);
    std::fill(plain.v.begin(), plain.v.end(), 0);

    // With two encoders both frames start from a previous luma sum of 0; a reused one would bring
    // along the sum of the first frame's last block.
    auto a = fresh_encoder();
    auto b = fresh_encoder();
    ASSERT_EQ(encode_picture(*a, wild, true, with_detail(2)), StripCheck::ok);
    ASSERT_EQ(encode_picture(*b, plain, true, with_detail(0)), StripCheck::ok);
    Bytes ra = record_bytes(*a);
    Bytes rb = record_bytes(*b);
    EXPECT_EQ(ra[8], 1);
    EXPECT_EQ(ra[14], 0);  // start_u
    EXPECT_EQ(ra[15], 0);  // start_v
    EXPECT_EQ(ra, rb);
}

TEST(FrameEncoder, RecordLengthAndTrailerAgree) {
    auto encoder = fresh_encoder();
    Picture picture(64, 32);
    picture.y = noise(picture.y.size(), 9);
    picture.u = noise(picture.u.size(), 10);
    for (uint8_t level : {0, 1, 2, 3}) {
        ASSERT_EQ(encode_picture(*encoder, picture, false, with_detail(level)), StripCheck::ok);
        const auto record = encoder->record();
        const uint32_t length = encoder->record_length();
        ASSERT_EQ(record.size(), length);
        EXPECT_EQ(stream::read_le32(record.subspan<4, 4>()), length);
        EXPECT_EQ(stream::read_le32(std::span<const uint8_t, 4>(record.data() + length - 4, 4)), length);
        // The padding: three bytes, the last two whole zero bytes.
        EXPECT_EQ(record[length - 5], 0);
        EXPECT_EQ(record[length - 6], 0);
    }
}

TEST(FrameEncoder, PreviousLumaSumCarriesAcrossStripsAndFrames) {
    // The checkerboard's detail test runs only when its sum differs from the
    // block before by 512 or more.
    Picture board(4, 8);
    // The second block begins at i = 16, where i / 4 is even again, so it repeats the first. Both
    // sum to 8 * 255 = 2040: the sum changes by 2040 for the first block and by 0 for the second.
    for (unsigned i = 0; i < board.y.size(); ++i) board.y[i] = ((i / 4 + i % 4) % 2) ? 0 : 255;
    auto encoder = fresh_encoder();
    // First block of the run (previous sum 0): sixteen values; the block of
    // the next strip has the same sum: whole block.
    struct ModeObserver : BlockObserver {
        std::vector<BlockPlanes> blocks;
        void block_coded(unsigned, unsigned, const BlockPlanes& rebuilt) override { blocks.push_back(rebuilt); }
    } observer;
    // The encoder gets a pointer to a local, which must outlive the coding. It stays set for the
    // second frame, so blocks keeps growing and entry 2 is that frame's first block.
    encoder->set_block_observer(&observer);
    ASSERT_EQ(encode_picture(*encoder, board, true, QualitySettings{}), StripCheck::ok);
    ASSERT_EQ(observer.blocks.size(), 2u);
    EXPECT_EQ(observer.blocks[0].y, board.block(0, 0).y);  // sixteen exact values
    EXPECT_NE(observer.blocks[1].y, board.block(1, 0).y);  // two levels
    EXPECT_EQ(encoder->previous_luma_sum(), 2040u);

    // The next frame starts with the sum of the last block of this one.
    const Bytes first = record_bytes(*encoder);
    ASSERT_EQ(encode_picture(*encoder, board, true, QualitySettings{}), StripCheck::ok);
    EXPECT_NE(record_bytes(*encoder), first);
    EXPECT_NE(observer.blocks[2].y, board.block(0, 0).y);
}

TEST(FrameEncoder, ObserverDoesNotChangeTheRecord) {
    Picture picture(32, 16);
    picture.y = noise(picture.y.size(), 41);
    picture.v = noise(picture.v.size(), 42);
    QualitySettings finest;
    for (int i = 0; i < 3; ++i) step_finer(finest);
    struct Counter : BlockObserver {
        unsigned blocks = 0;
        void block_coded(unsigned strip, unsigned column, const BlockPlanes&) override {
            // Columns run fastest: 32 pixels make 8 blocks a strip, so strip * 8 + column must
            // equal the number of blocks seen before this one.
            EXPECT_EQ(strip * 8 + column, blocks);
            ++blocks;
        }
    } counter;
    auto plain = fresh_encoder();
    auto watched = fresh_encoder();
    watched->set_block_observer(&counter);
    ASSERT_EQ(encode_picture(*plain, picture, false, finest), StripCheck::ok);
    ASSERT_EQ(encode_picture(*watched, picture, false, finest), StripCheck::ok);
    EXPECT_EQ(record_bytes(*plain), record_bytes(*watched));
    EXPECT_EQ(counter.blocks, 32u);
}

TEST(FrameEncoder, StripCheckBoundaries) {
    struct Case {
        uint32_t start, position;
        StripCheck check;
    };
    // The two limits treat equality differently: a position of exactly 323584 is refused, while a
    // strip of exactly 8188 bytes still fits. 8188 is 8192 less the reader's look-ahead of 4.
    const Case cases[] = {
        {323000, 323583, StripCheck::ok},
        {323000, 323584, StripCheck::frame_buffer_full},
        {323583, 323600, StripCheck::frame_buffer_full},
        {20, 20 + 8188, StripCheck::ok},
        {20, 20 + 8189, StripCheck::strip_too_large},
        {300000, 300000 + 8188, StripCheck::ok},
        {300000, 300000 + 8189, StripCheck::strip_too_large},
        {20, 20, StripCheck::ok},
    };
    for (const Case& c : cases) EXPECT_EQ(check_strip(c.start, c.position), c.check) << c.start << " " << c.position;
    static_assert(frame_buffer_limit == 323584);
    static_assert(strip_byte_limit + reader_look_ahead == 8192);
}

// Noise at the finest setting: in colour one 1024-pixel strip outgrows half
// the player's ring; in grey the strips fit, but the frame outgrows the
// buffer limit somewhere down the picture.
TEST(FrameEncoder, OversizedFramesAreRefused) {
    QualitySettings finest;
    for (int i = 0; i < 3; ++i) step_finer(finest);

    Picture colour(1024, 8);
    colour.y = noise(colour.y.size(), 21);
    colour.u = noise(colour.u.size(), 22);
    colour.v = noise(colour.v.size(), 23);
    auto encoder = fresh_encoder();
    // The raw samples of one colour strip are 1024 * 4 * 3 = 12288 bytes, against 4096 in grey.
    // After the refusal encode_picture returns without finish_frame, and the begin_frame below
    // starts a new frame on the same encoder.
    EXPECT_EQ(encode_picture(*encoder, colour, false, finest), StripCheck::strip_too_large);

    Picture grey(1024, 1024);
    grey.y = noise(grey.y.size(), 24);
    uint32_t largest_strip = 0;
    encoder->begin_frame(grey.width, grey.height, true, 80, finest);
    StripCheck check = StripCheck::ok;
    unsigned strips = 0;
    while (check == StripCheck::ok && strips < encoder->strip_count()) {
        // Taken before begin_strip so that the difference after end_strip is the strip's whole
        // growth. The loop is written out because encode_picture does not report strip sizes.
        const uint32_t start = encoder->bit_writer().position();
        encoder->begin_strip();
        for (unsigned column = 0; column < encoder->blocks_per_strip(); ++column)
            encoder->encode_block(grey.block(strips, column));
        check = encoder->end_strip();
        largest_strip = std::max(largest_strip, encoder->bit_writer().position() - start);
        ++strips;
    }
    EXPECT_EQ(check, StripCheck::frame_buffer_full);
    EXPECT_LT(strips, 256u);
    EXPECT_LE(largest_strip, strip_byte_limit);
    EXPECT_GE(encoder->bit_writer().position(), frame_buffer_limit);
    // The strip before was accepted, so it ended below frame_buffer_limit, and the refused strip
    // added at most largest_strip. Its bytes still count in position after the refusal.
    EXPECT_LT(encoder->bit_writer().position(), frame_buffer_limit + largest_strip);
}

}  // namespace
}  // namespace kaz::encoder
