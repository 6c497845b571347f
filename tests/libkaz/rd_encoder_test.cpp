// kaz::RdEncoder through the public header: records the library's own
// decoder plays, with every strip within the player's half ring, the same
// bytes from any encoder instance, the rate targets, and bad arguments
// refused.
#include <gtest/gtest.h>

#include <vector>

#include "pictures.h"

namespace kaz {
namespace {

using testing::make_picture;
using testing::TestPicture;

TEST(RdEncoder, PlayableWithinTheRingAndTheSameFromAnyInstance) {
    const TestPicture natural = make_picture(160, 96, testing::natural);
    // Noise leaves an encoder little to compress, and 1024 pixels make the widest picture here, so
    // this one presses hardest on the strip limit checked below.
    const TestPicture noise = make_picture(1024, 16, testing::noise);
    // Both encoders go through the same six calls in the same order. Only the first is handed an
    // RdEncodeInfo, so asking for the report must not change the bytes.
    RdEncoder first, second;
    Decoder decoder;
    for (const TestPicture* p : {&natural, &noise}) {
        for (double quality : {-3.0, 0.0, 3.0}) {
            std::vector<uint8_t> a, b;
            RdEncodeInfo info;
            ASSERT_TRUE(first.encode(p->view(), {.value = quality}, a, &info));
            EXPECT_EQ(info.record_length, a.size());
            ASSERT_TRUE(second.encode(p->view(), {.value = quality}, b));
            EXPECT_EQ(a, b);
            FrameInfo frame;
            Planes planes;
            ASSERT_TRUE(decoder.decode_planes(a, planes, &frame));
            EXPECT_TRUE(frame.fits_player_ring()) << frame.largest_strip_bytes;
            EXPECT_EQ(frame.header.width, p->width);
        }
    }
}

TEST(RdEncoder, RateTargets) {
    const TestPicture p = make_picture(160, 96, testing::natural);
    RdEncoder encoder;
    std::vector<uint8_t> record;
    RdEncodeInfo info;
    ASSERT_TRUE(encoder.encode(p.view(), {.target = RdEncodeSettings::Target::frame_bytes, .value = 2500}, record));
    EXPECT_LE(record.size(), 2500u);
    // The lower bound keeps an encoder from meeting the target by simply making every record tiny:
    // between 1501 and 2500 bytes pass.
    EXPECT_GT(record.size(), 1500u);
    ASSERT_TRUE(encoder.encode(p.view(), {.target = RdEncodeSettings::Target::psnr, .value = 32}, record, &info));
    EXPECT_GE(info.estimated_psnr, 32);
    // 800000 × 40 / 8000 = 4000, which fits bits per second and a frame time in milliseconds.
    EXPECT_EQ(bytes_per_frame(800000, 40), 4000);
}

TEST(RdEncoder, RefusesBadArguments) {
    const TestPicture ok = make_picture(8, 8, testing::natural);
    RdEncoder encoder;
    // Starts non-empty, so the first refusal has to clear it.
    std::vector<uint8_t> record{1, 2, 3};
    // The range of value depends on the target: 3.5 is refused under the default one, while psnr
    // accepts 32 above.
    const RdEncodeSettings bad[] = {
        {.effort = 10},
        {.effort = -1},
        {.value = 3.5},
        {.target = RdEncodeSettings::Target::frame_bytes, .value = 0},
        {.target = RdEncodeSettings::Target::psnr, .value = 0},
    };
    for (const RdEncodeSettings& s : bad) {
        const Result r = encoder.encode(ok.view(), s, record);
        EXPECT_EQ(r.status, Status::invalid_argument) << r.message;
        EXPECT_TRUE(record.empty());
    }
    const PictureView narrow{ok.bytes.data(), 6, 8, 0, RgbLayout::rgb24};
    EXPECT_EQ(encoder.encode(narrow, {}, record).status, Status::invalid_argument);
}

}  // namespace
}  // namespace kaz
