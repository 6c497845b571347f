// The encoder's own reconstruction of every block against the player's
// decoding of the record it wrote: equal value for value, for pictures of
// several kinds at every quality step, in colour and in grey.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "decoder/frame_decode.h"
#include "encoder/frame_encoder.h"
#include "encoder_test_support.h"

namespace kaz::encoder {
namespace {

using test::encode_picture;
using test::noise;
using test::Picture;

struct Collector : BlockObserver {
    std::vector<BlockPlanes> blocks;
    void block_coded(unsigned, unsigned, const BlockPlanes& rebuilt) override { blocks.push_back(rebuilt); }
};

// Smooth shading, a soft highlight, a hard-edged disc and fine texture.
Picture natural(unsigned w, unsigned h) { return test::natural_picture(w, h, 5, 60, 200); }

Picture edges(unsigned w, unsigned h) {
    // Stripes, a checkerboard and steps between the extremes, off the block grid.
    Picture p(w, h);
    for (unsigned row = 0; row < h; ++row)
        for (unsigned col = 0; col < w; ++col) {
            const std::size_t at = row * w + col;
            const bool board = ((row + col) % 2) != 0;
            p.y[at] = col < w / 3 ? (board ? 255 : 0) : ((col + 1) / 3 % 2 ? 250 : 3);
            p.u[at] = row % 6 < 3 ? 0 : 255;
            p.v[at] = (col + row / 2) % 5 < 2 ? 255 : 0;
        }
    return p;
}

QualitySettings quality_step(int step) {
    QualitySettings q;
    for (int i = 0; i < step; ++i) step_finer(q);
    for (int i = 0; i > step; --i) step_coarser(q);
    return q;
}

std::string step_name(int step) { return step == 0 ? "default" : std::string(std::abs(step), step > 0 ? '+' : '-'); }

class RoundTrip : public ::testing::Test {
protected:
    void SetUp() override {
        encoder_ = std::make_unique<FrameEncoder>();
        encoder_->set_block_observer(&collector_);
        ASSERT_TRUE(decoder_.set_version(stream::version_3_0));
    }

    // Encodes, decodes and compares; returns the decoded planes.
    decoder::FramePlanes check(const Picture& picture, bool grey, const QualitySettings& quality,
                               const std::string& what) {
        collector_.blocks.clear();
        EXPECT_EQ(encode_picture(*encoder_, picture, grey, quality), StripCheck::ok) << what;
        decoder::FramePlanes planes;
        const auto status =
            decoder_.decode_record(encoder_->record(), &planes, decoder::OutputVariant::high_colour, nullptr);
        EXPECT_EQ(status, decoder::FrameStatus::decoded) << what;
        EXPECT_EQ(planes.blocks.size(), collector_.blocks.size()) << what;
        for (std::size_t i = 0; i < planes.blocks.size() && i < collector_.blocks.size(); ++i) {
            const auto& mine = collector_.blocks[i];
            const auto& theirs = planes.blocks[i];
            if (mine.y != theirs.y || mine.u != theirs.u || mine.v != theirs.v) {
                ADD_FAILURE() << what << ": block " << i << " (strip " << i / encoder_->blocks_per_strip()
                              << ", column " << i % encoder_->blocks_per_strip() << ") differs";
                break;
            }
        }
        return planes;
    }

    std::unique_ptr<FrameEncoder> encoder_;
    Collector collector_;
    decoder::FrameDecoder decoder_;
};

TEST_F(RoundTrip, EveryPictureKindAtEveryQualityStep) {
    const struct {
        const char* name;
        Picture picture;
    } pictures[] = {
        {"natural", natural(96, 64)},
        {"noise", noise(64, 48, 3)},
        {"flat", Picture(40, 24, 170, 90, 200)},
        {"edges", edges(72, 40)},
    };
    for (const auto& p : pictures)
        for (int step = -3; step <= 3; ++step)
            for (bool grey : {false, true})
                check(p.picture, grey, quality_step(step),
                      std::string(p.name) + " " + step_name(step) + (grey ? " grey" : " colour"));
}

TEST_F(RoundTrip, FlatPictureDecodesExactly) {
    for (int step : {-3, 0, 3}) {
        const auto planes = check(Picture(20, 12, 170, 90, 200), false, quality_step(step), step_name(step));
        for (const auto& block : planes.blocks) {
            ASSERT_EQ(block.y, test::flat(170));
            ASSERT_EQ(block.u, test::flat(90));
            ASSERT_EQ(block.v, test::flat(200));
        }
    }
}

// A record larger than the player's ring, so that decoding runs through
// several refills; frames one after another carry the luma sum over.
TEST_F(RoundTrip, LargeFramesThroughRingRefillsInSequence) {
    const Picture pictures[] = {noise(320, 96, 11), natural(320, 240), edges(1024, 16)};
    uint32_t longest = 0;
    for (int step : {0, 3}) {
        for (const Picture& picture : pictures) {
            check(picture, false, quality_step(step), "large " + step_name(step));
            longest = std::max(longest, encoder_->record_length());
            check(picture, true, quality_step(step), "large grey " + step_name(step));
        }
    }
    EXPECT_GT(longest, 3 * 16384u);
}

// Noise at the finest step gives strips of nearly equal size, set by the
// width.  Strips just within the limit decode exactly through the player's
// ring.  Beyond it the refill can fall behind the reader: how soon depends on
// where the strips fall in the ring, so a few strips a little over the limit
// may still come through, but strips of 10 KB break within a few strips.
TEST_F(RoundTrip, StripLimitMatchesWhatThePlayerCanDecode) {
    const QualitySettings finest = quality_step(3);
    struct Case {
        unsigned width;
        bool within_limit;
        bool decodes;
    };
    for (const Case c : {Case{768, true, true}, Case{776, false, true}, Case{1024, false, false}}) {
        const Picture picture = noise(c.width, 64, 31);
        collector_.blocks.clear();
        encoder_->begin_frame(picture.width, picture.height, false, 80, finest);
        uint32_t largest = 0;
        bool refused = false;
        for (unsigned strip = 0; strip < encoder_->strip_count(); ++strip) {
            const uint32_t start = encoder_->bit_writer().position();
            encoder_->begin_strip();
            for (unsigned column = 0; column < encoder_->blocks_per_strip(); ++column)
                encoder_->encode_block(picture.block(strip, column));
            refused |= encoder_->end_strip() == StripCheck::strip_too_large;  // carried on regardless
            largest = std::max(largest, encoder_->bit_writer().position() - start);
        }
        encoder_->finish_frame();
        EXPECT_EQ(refused, !c.within_limit) << c.width;
        if (c.within_limit) {
            EXPECT_LE(largest, strip_byte_limit);
            EXPECT_GT(largest, strip_byte_limit - 100) << "the case should sit near the limit";
        }
        decoder::FramePlanes planes;
        ASSERT_EQ(decoder_.decode_record(encoder_->record(), &planes, decoder::OutputVariant::high_colour, nullptr),
                  decoder::FrameStatus::decoded);
        ASSERT_EQ(planes.blocks.size(), collector_.blocks.size());
        bool equal = true;
        for (std::size_t i = 0; i < planes.blocks.size(); ++i) {
            const auto& mine = collector_.blocks[i];
            const auto& theirs = planes.blocks[i];
            equal = equal && mine.y == theirs.y && mine.u == theirs.u && mine.v == theirs.v;
        }
        EXPECT_EQ(equal, c.decodes) << c.width;
    }
}

}  // namespace
}  // namespace kaz::encoder
