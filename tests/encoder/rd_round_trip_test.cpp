// The rd encoder's records decoded by the player's own code: every block
// equal to the encoder's reconstruction, at every effort and across the range
// of lambda, in colour and grey; every strip within the player's half ring;
// the same bytes however often and in whatever order frames are coded; and
// the rate targets met.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "decoder/frame_decode.h"
#include "encoder/rate_control.h"
#include "encoder/rd_frame_encoder.h"
#include "encoder_test_support.h"

namespace kaz::encoder {
namespace {

using test::noise;
using test::Picture;

RdPicture blocks_of(const Picture& p) {
    RdPicture picture;
    picture.resize(p.width, p.height);
    for (unsigned s = 0; s < picture.strips; ++s)
        for (unsigned c = 0; c < picture.blocks_across; ++c) picture.block(s, c) = p.block(s, c);
    return picture;
}

// Smooth shading, a hard-edged disc in strong colour, fine texture.
Picture natural(unsigned w, unsigned h) { return test::natural_picture(w, h, 7, 30, 230); }

Picture extremes(unsigned w, unsigned h) {
    // Values at 0 and 255 next to each other, where steps wrap and levels
    // saturate.
    Picture p(w, h);
    for (unsigned row = 0; row < h; ++row)
        for (unsigned col = 0; col < w; ++col) {
            const std::size_t at = row * w + col;
            p.y[at] = ((row + col) % 3 == 0) ? 255 : (col % 5 == 0 ? 0 : 254);
            p.u[at] = row % 2 ? 0 : 255;
            p.v[at] = (col / 2) % 2 ? 1 : 255;
        }
    return p;
}

class RdRoundTrip : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(decoder_.set_version(stream::version_3_0));
        encoder_.set_keep_reconstruction(true);
    }

    // Decodes the encoder's record and compares it with its reconstruction.
    void check(const RdPicture& picture, bool grey, const std::string& what) {
        decoder::FramePlanes planes;
        ASSERT_EQ(decoder_.decode_record(encoder_.record(), &planes, decoder::OutputVariant::high_colour, nullptr),
                  decoder::FrameStatus::decoded)
            << what;
        const auto& mine = encoder_.rebuilt();
        ASSERT_EQ(planes.blocks.size(), mine.size()) << what;
        for (std::size_t i = 0; i < mine.size(); ++i) {
            const bool same = mine[i].y == planes.blocks[i].y &&
                              (grey || (mine[i].u == planes.blocks[i].u && mine[i].v == planes.blocks[i].v));
            ASSERT_TRUE(same) << what << ": block " << i << " (strip " << i / picture.blocks_across << ", column "
                              << i % picture.blocks_across << ") differs";
        }
    }

    RdFrameEncoder encoder_;
    decoder::FrameDecoder decoder_;
};

TEST_F(RdRoundTrip, EveryPictureKindEffortAndLambda) {
    const struct {
        const char* name;
        Picture picture;
    } pictures[] = {
        {"natural", natural(96, 64)},
        {"noise", noise(64, 32, 3)},
        {"flat", Picture(40, 24, 170, 90, 200)},
        {"extremes", extremes(52, 20)},
    };
    for (const auto& p : pictures) {
        const RdPicture picture = blocks_of(p.picture);
        for (int effort : {0, 2, 5, 9})
            for (double lambda : {0.0, 4.0, 120.0, 3000.0, 1e6})
                for (bool grey : {false, true}) {
                    encoder_.encode(picture, grey, 40, RdSettings{lambda, effort});
                    check(picture, grey,
                          std::string(p.name) + " effort " + std::to_string(effort) + " lambda " +
                              std::to_string(lambda) + (grey ? " grey" : " colour"));
                }
    }
}

// Colour mode 0 only pays when nearly every block keeps one pair; a low
// effort never tries it.
TEST_F(RdRoundTrip, ChromaModesOnlyWhereTheyPay) {
    auto colour_mode = [&] {
        const uint8_t* header = encoder_.record().data() + stream::frame_header_offset;
        return stream::read_le16(std::span<const uint8_t, 2>(header, 2));
    };
    const RdPicture flat = blocks_of(Picture(64, 32, 100, 120, 140));
    const RdPicture edges = blocks_of(extremes(64, 32));
    encoder_.encode(flat, false, 40, RdSettings{50, 5});
    EXPECT_EQ(colour_mode(), colour_mode_colour);
    check(flat, false, "flat");
    encoder_.encode(flat, false, 40, RdSettings{50, 0});
    EXPECT_EQ(colour_mode(), colour_mode_chroma_modes);
    encoder_.encode(edges, false, 40, RdSettings{50, 5});
    EXPECT_EQ(colour_mode(), colour_mode_chroma_modes);
    check(edges, false, "edges");
    encoder_.encode(edges, true, 40, RdSettings{50, 5});
    EXPECT_EQ(colour_mode(), colour_mode_grey);
}

TEST_F(RdRoundTrip, RandomPictures) {
    std::mt19937 random(2024);
    for (int i = 0; i < 40; ++i) {
        const unsigned w = 4 + 4 * (random() % 24), h = 4 + 4 * (random() % 10);
        Picture p = noise(w, h, static_cast<uint32_t>(random()));
        // Some smoothed, so that every mode gets its turn.
        if (i % 2) {
            for (auto* plane : {&p.y, &p.u, &p.v})
                for (std::size_t k = 1; k < plane->size(); ++k)
                    (*plane)[k] = static_cast<uint8_t>(((*plane)[k - 1] * 7 + (*plane)[k]) / 8);
        }
        const RdPicture picture = blocks_of(p);
        const double lambda = std::pow(2.0, static_cast<double>(random() % 16) - 2);
        const int effort = static_cast<int>(random() % 10);
        const bool grey = random() % 4 == 0;
        encoder_.encode(picture, grey, 40, RdSettings{lambda, effort});
        check(picture, grey, "random picture " + std::to_string(i));
    }
}

TEST_F(RdRoundTrip, HeaderAndFirstValues) {
    const RdPicture picture = blocks_of(Picture(8, 4, 170, 90, 200));
    // (At a larger lambda the second block may take the shortest pair code,
    // a step of 1 each, over the exact one.)
    encoder_.encode(picture, false, 66, RdSettings{1.0, 5});
    const auto record = encoder_.record();
    ASSERT_EQ(record.size(), encoder_.result().record_length);
    const stream::FrameHeader header = stream::parse_frame_header(
        std::span<const uint8_t, stream::frame_header_size>(record.data() + stream::frame_header_offset,
                                                            stream::frame_header_size));
    // Nothing to split: the frame goes without chroma modes.
    EXPECT_EQ(header.colour_mode, colour_mode_colour);
    EXPECT_EQ(header.frame_time, 66);
    EXPECT_EQ(header.width, 8);
    EXPECT_EQ(header.height, 4);
    // A flat picture is sent exactly: its values travel in the header.
    EXPECT_EQ(header.start_luma, 170);
    EXPECT_EQ(header.start_u, 90);
    EXPECT_EQ(header.start_v, 200);
    EXPECT_EQ(encoder_.result().distortion, 0.0);
    check(picture, false, "flat");
}

// Each block's bits, kept with the reconstruction, add up to the record's
// bitstream: its whole bytes before the padding, plus the padding's three
// (which completes a partial last byte), in a frame with chroma modes and in
// one without.
TEST_F(RdRoundTrip, BlockBitsAddUpToTheRecord) {
    for (const Picture& p : {natural(96, 64), Picture(64, 16, 100, 120, 140)}) {
        const RdPicture picture = blocks_of(p);
        encoder_.encode(picture, false, 40, RdSettings{50, 5});
        uint32_t bits = 0;
        for (uint16_t b : encoder_.block_bits()) bits += b;
        ASSERT_EQ(encoder_.block_bits().size(), picture.blocks.size());
        EXPECT_EQ((bits + 24) / 8, encoder_.result().record_length -
                                       static_cast<uint32_t>(stream::bitstream_offset + stream::trailer_size));
    }
}

// Noise 1024 wide at the smallest lambda would take about 13 KB a strip:
// each strip is coded again with a larger lambda until it fits the player's
// half ring, and the player decodes all of it.
TEST_F(RdRoundTrip, StripsTooLargeAreCodedAgainUntilTheyFit) {
    const RdPicture picture = blocks_of(noise(1024, 16, 9));
    encoder_.encode(picture, false, 40, RdSettings{0.0, 5});
    EXPECT_EQ(encoder_.result().strips_coded_again >= 4, true);
    check(picture, false, "wide noise");
    // Each strip's share of the record is within the limit: decoding through
    // the ring above already depends on it; the record size bounds it too.
    EXPECT_LE(encoder_.result().record_length, 4 * strip_byte_limit + 24 + 3);
}

TEST_F(RdRoundTrip, SameBytesWhateverCameBefore) {
    const RdPicture a = blocks_of(natural(64, 48));
    const RdPicture b = blocks_of(noise(64, 48, 5));
    encoder_.encode(a, false, 40, RdSettings{50, 5});
    const std::vector<uint8_t> first(encoder_.record().begin(), encoder_.record().end());
    encoder_.encode(b, false, 40, RdSettings{50, 5});
    encoder_.encode(a, false, 40, RdSettings{50, 5});
    EXPECT_EQ(std::vector<uint8_t>(encoder_.record().begin(), encoder_.record().end()), first);
    RdFrameEncoder fresh;
    fresh.encode(a, false, 40, RdSettings{50, 5});
    EXPECT_EQ(std::vector<uint8_t>(fresh.record().begin(), fresh.record().end()), first);
}

// Frames coded on several threads at once, each thread with its own
// encoder, give the bytes one encoder gives coding them in turn.
TEST_F(RdRoundTrip, SameBytesOnAnyNumberOfThreads) {
    std::vector<RdPicture> frames;
    for (uint32_t seed = 0; seed < 6; ++seed) {
        Picture p = natural(64, 48);
        std::mt19937 random(seed);
        for (auto& x : p.y) x = static_cast<uint8_t>(x + random() % 16);
        frames.push_back(blocks_of(p));
    }
    const RateTarget target{RateTarget::Kind::frame_bytes, 1500};
    std::vector<std::vector<uint8_t>> sequential;
    for (const RdPicture& frame : frames) {
        encode_to_target(encoder_, frame, false, 40, 5, target);
        sequential.emplace_back(encoder_.record().begin(), encoder_.record().end());
    }
    std::vector<std::vector<uint8_t>> parallel(frames.size());
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < 3; ++t) {
        threads.emplace_back([&, t] {
            RdFrameEncoder mine;
            for (std::size_t i = frames.size() - 1 - t; i < frames.size(); i -= 3) {  // backwards, interleaved
                encode_to_target(mine, frames[i], false, 40, 5, target);
                parallel[i].assign(mine.record().begin(), mine.record().end());
                if (i < 3) break;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(parallel, sequential);
}

TEST_F(RdRoundTrip, LargerLambdaFewerBytesMoreError) {
    const RdPicture picture = blocks_of(natural(128, 96));
    uint32_t last_bytes = UINT32_MAX;
    double last_psnr = 100;
    for (double q = rd_max_quality; q >= rd_min_quality; q -= 1) {
        encoder_.encode(picture, false, 40, RdSettings{lambda_for_quality(q), 5});
        EXPECT_LT(encoder_.result().record_length, last_bytes) << q;
        EXPECT_LT(encoder_.result().psnr(), last_psnr) << q;
        last_bytes = encoder_.result().record_length;
        last_psnr = encoder_.result().psnr();
    }
}

TEST_F(RdRoundTrip, RateTargets) {
    const RdPicture picture = blocks_of(natural(128, 96));
    encode_to_target(encoder_, picture, false, 40, 5, {RateTarget::Kind::frame_bytes, 3000});
    EXPECT_LE(encoder_.result().record_length, 3000u);
    EXPECT_GT(encoder_.result().record_length, 2000u) << "the search should get near the budget";
    check(picture, false, "byte budget");

    encode_to_target(encoder_, picture, false, 40, 5, {RateTarget::Kind::psnr, 33});
    EXPECT_GE(encoder_.result().psnr(), 33);
    EXPECT_LT(encoder_.result().psnr(), 36) << "the search should not spend far more than asked";

    // A budget below the coarsest coding still gives a record.
    encode_to_target(encoder_, picture, false, 40, 5, {RateTarget::Kind::frame_bytes, 10});
    EXPECT_GT(encoder_.result().record_length, 10u);
    check(picture, false, "budget too small");

    EXPECT_EQ(frame_bytes_for_bitrate(800000, 40), 4000u);
    EXPECT_EQ(frame_bytes_for_size(1000000, 200), 5000u);
    EXPECT_EQ(frame_bytes_for_size(1000, 0), 0u);
}

}  // namespace
}  // namespace kaz::encoder
