// kaz::Encoder against kazmake: the same bitmaps, the same quality steps, the
// same bytes, whether the frames are coded in order or out of order.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "converter/converter.h"
#include "pictures.h"
#include "platform/test_machine.h"

namespace kaz {
namespace {

using testing::make_picture;
using testing::TestPicture;

// Several sizes and kinds of picture, the widest strip the converter takes among them.
std::vector<TestPicture> list_pictures() {
    return {make_picture(4, 4, testing::natural),    make_picture(40, 28, testing::natural),
            make_picture(36, 20, testing::edges),    make_picture(16, 12, testing::noise),
            make_picture(64, 48, testing::natural),  make_picture(1024, 8, testing::edges),
            make_picture(8, 8, testing::edges)};
}

// One sign for each step: 3 gives "+++", -2 gives "--" and 0 an empty string, which kazmake_stream
// leaves out of the arguments.
std::string quality_letters(int quality) { return std::string(std::abs(quality), quality > 0 ? '+' : '-'); }

// kazmake's stream for the pictures as a list of BMP files.
std::vector<uint8_t> kazmake_stream(const std::vector<TestPicture>& pictures, int quality, bool grey,
                                    uint16_t frame_time) {
    platform::TestMachine machine;
    std::string list;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const std::string name = "F" + std::to_string(i) + ".BMP";
        machine.add_file(name, pictures[i].bmp());
        // The list names one bitmap a line, each ended by CR LF, in the order of the pictures.
        // That order decides the order of the frames in the stream and so which luma sum each one
        // starts from.
        list += name + "\r\n";
    }
    machine.add_file("FRAMES.LST", list);
    std::vector<std::string> arguments{"FRAMES.LST", std::to_string(frame_time), "D"};
    if (quality != 0) arguments.push_back(quality_letters(quality));
    if (grey) arguments.push_back("B");
    machine.set_arguments(arguments);
    const platform::RunResult r = machine.run(converter::converter_program);
    // A failed run is reported with the console text, but the function goes on, since a function
    // that returns a value cannot use ASSERT.
    EXPECT_EQ(r.exit_code, 0) << r.console;
    return machine.file("FRAMES.KAZ");
}

TEST(Encoder, EqualsKazmakeAtEveryQualityInOrderAndOutOfOrder) {
    const std::vector<TestPicture> pictures = list_pictures();
    for (const bool grey : {false, true}) {
        for (int quality = -3; quality <= 3; ++quality) {
            SCOPED_TRACE("quality " + std::to_string(quality) + (grey ? " grey" : ""));
            const std::vector<uint8_t> expected = kazmake_stream(pictures, quality, grey, 120);
            // encode_stream returns an empty stream when a picture is refused, so an empty
            // expected stream would compare equal to a failure.
            ASSERT_FALSE(expected.empty());
            EncodeSettings settings{.quality = quality, .grey = grey, .frame_time = 120};
            EXPECT_EQ(testing::encode_stream(pictures, settings), expected);

            // Out of order, each frame's previous_luma_sum from the picture before it alone.
            std::vector<uint32_t> carried(pictures.size(), 0);
            // The sum for picture i follows from picture i - 1 and the sum that one started with,
            // without coding anything. The first picture starts from 0. The starting sum has to be
            // passed along because at quality 3 it is handed on unchanged.
            for (std::size_t i = 1; i < pictures.size(); ++i) {
                EncodeSettings before = settings;
                before.previous_luma_sum = carried[i - 1];
                carried[i] = next_previous_luma_sum(pictures[i - 1].view(), before);
            }
            std::vector<std::vector<uint8_t>> records(pictures.size());
            Encoder encoder;
            // Runs from the last picture down to the first; testing before the decrement ends the
            // loop after index 0, where an unsigned i >= 0 would never turn false. One encoder
            // codes all the frames, so anything it kept from the frame before would come from the
            // wrong neighbour.
            for (std::size_t i = pictures.size(); i-- > 0;) {
                EncodeSettings own = settings;
                own.previous_luma_sum = carried[i];
                EncodeInfo info;
                ASSERT_TRUE(encoder.encode(pictures[i].view(), own, records[i], &info));
                EXPECT_EQ(info.record_length, records[i].size());
                EXPECT_EQ(info.strip_count, pictures[i].height / 4);
                // The last picture has no successor to compare with. For the others the sum
                // reported by the encoder must equal the one worked out beforehand.
                if (i + 1 < pictures.size()) {
                    EXPECT_EQ(info.next_previous_luma_sum, carried[i + 1]);
                }
            }
            std::vector<uint8_t> joined;
            for (const auto& r : records) joined.insert(joined.end(), r.begin(), r.end());
            EXPECT_EQ(joined, expected);
            // Checked at one quality only. At quality 3 the sum stays 0 throughout, so frames
            // coded from 0 would equal the expected stream and the inequality would fail.
            if (quality == 0 && !grey) {
                // The carried sum matters: frames each coded from 0 differ.
                std::vector<uint8_t> uncarried;
                for (const TestPicture& p : pictures) {
                    // records[0] serves as scratch space here, which is possible only because the
                    // records have already been joined.
                    ASSERT_TRUE(encoder.encode(p.view(), settings, records[0]));
                    uncarried.insert(uncarried.end(), records[0].begin(), records[0].end());
                }
                EXPECT_NE(uncarried, expected);
            }
        }
    }
}

TEST(Encoder, EveryLayoutAndStrideGivesTheSameRecord) {
    Encoder encoder;
    const EncodeSettings settings{.quality = 2};
    std::vector<uint8_t> reference, record;
    ASSERT_TRUE(encoder.encode(make_picture(40, 28, testing::natural).view(), settings, reference));
    // The 32-bit pictures carry 0x5A in their fourth byte, so equal records also show that this
    // byte has no influence.
    for (RgbLayout layout : {RgbLayout::bgr24, RgbLayout::rgba32, RgbLayout::bgra32}) {
        const TestPicture p = make_picture(40, 28, testing::natural, layout);
        ASSERT_TRUE(encoder.encode(p.view(), settings, record));
        EXPECT_EQ(record, reference) << int(layout);
    }
    // Rows with a gap behind them (and a last row without it).
    const TestPicture tight = make_picture(40, 28, testing::natural);
    // A row takes 120 bytes and the stride is 133. The buffer is 133 * 27 + 120 = 3,711 bytes: the
    // last row ends it without a gap, so the encoder must not count on height * stride bytes. The
    // gaps hold 0xEE, which would disturb the record if it were taken for pixels.
    const std::size_t stride = 40 * 3 + 13;
    std::vector<uint8_t> padded(stride * 27 + 40 * 3, 0xEE);
    for (unsigned y = 0; y < 28; ++y) std::copy_n(tight.bytes.data() + y * 120, 120, padded.data() + y * stride);
    ASSERT_TRUE(encoder.encode({padded.data(), 40, 28, stride, RgbLayout::rgb24}, settings, record));
    EXPECT_EQ(record, reference);
}

TEST(Encoder, FrameTimeGreyAndAPictureWithoutBlocks) {
    Encoder encoder;
    std::vector<uint8_t> record;
    FrameHeader header;
    const TestPicture p = make_picture(8, 4, testing::edges);
    // 40000 is above 32767, so the frame time must come back as an unsigned 16-bit value.
    ASSERT_TRUE(encoder.encode(p.view(), {.grey = true, .frame_time = 40000}, record));
    ASSERT_TRUE(parse_record(record, nullptr, nullptr, &header));
    EXPECT_EQ(header.colour_mode, 1);
    EXPECT_EQ(header.frame_time, 40000);
    EXPECT_EQ(header.width, 8);
    EXPECT_EQ(header.height, 4);
    ASSERT_TRUE(encoder.encode(p.view(), {.quality = 1}, record));
    ASSERT_TRUE(parse_record(record, nullptr, nullptr, &header));
    EXPECT_EQ(header.colour_mode, 2);  // chroma modes from the first finer step

    // 0 x 0: header, padding and trailer, as kazmake writes a bitmap below 4 pixels.
    EncodeInfo info;
    // A null pointer is accepted here because there are no pixels to read; with a size of 8 x 8 it
    // is refused, as the test of bad arguments shows.
    ASSERT_TRUE(encoder.encode({nullptr, 0, 0, 0, RgbLayout::rgb24}, {.previous_luma_sum = 77}, record, &info));
    // 8 bytes of magic and length, 12 of header, 3 of padding and 4 of trailer.
    EXPECT_EQ(record.size(), 27u);
    // Without a last block there is no new sum, so the one passed in goes on to the next frame.
    EXPECT_EQ(info.next_previous_luma_sum, 77u);
    EXPECT_EQ(next_previous_luma_sum({nullptr, 0, 0, 0, RgbLayout::rgb24}, {.previous_luma_sum = 77}), 77u);
}

TEST(Encoder, LumaSumIsTheLastBlocksAndNotKeptAtTheFinestStep) {
    // A flat picture of grey 10 but its last block, which is grey 200.
    const TestPicture p = make_picture(8, 8, [](unsigned x, unsigned y) {
        // In an 8 x 8 picture these are the pixels of the fourth and last 4 x 4 block. Any other
        // block would give 16 * 10 = 160 and be told apart.
        const uint8_t level = x >= 4 && y >= 4 ? 200 : 10;
        return testing::Colour{level, level, level};
    });
    // The sum covers the 16 pixels of the block, and a grey pixel's luma is its level: 16 * 200 =
    // 3200, with no trace of the 5 passed in.
    EXPECT_EQ(next_previous_luma_sum(p.view(), {.quality = 2, .previous_luma_sum = 5}), 16u * 200);
    EXPECT_EQ(next_previous_luma_sum(p.view(), {.quality = -3, .previous_luma_sum = 5}), 16u * 200);
    // At the finest step the 5 comes back untouched, whatever the picture holds.
    EXPECT_EQ(next_previous_luma_sum(p.view(), {.quality = 3, .previous_luma_sum = 5}), 5u);
}

TEST(Encoder, RefusesBadArgumentsAndStripsBeyondTheHalfRing) {
    Encoder encoder;
    // Filled beforehand, so that an empty record after a refusal shows that the encoder cleared
    // it. Later cases find it empty already.
    std::vector<uint8_t> record{1, 2, 3};
    const TestPicture ok = make_picture(8, 8, testing::natural);
    struct Case {
        const char* what;
        PictureView picture;
        int quality;
    };
    // Large enough for 1028 x 4 pixels of 3 bytes. 1028 is a multiple of 4, so the width limit is
    // the only rule this case breaks.
    const std::vector<uint8_t> wide(1028 * 4 * 3);
    // A stride of 0 means tightly packed rows. The case with 20 is too short for 8 pixels of 3
    // bytes, which need 24. The views point into ok and wide, so both have to outlive the table.
    const Case cases[] = {
        {"width not a multiple of 4", {ok.bytes.data(), 6, 8, 0, RgbLayout::rgb24}, 0},
        {"height not a multiple of 4", {ok.bytes.data(), 8, 7, 0, RgbLayout::rgb24}, 0},
        {"wider than 1024", {wide.data(), 1028, 4, 0, RgbLayout::rgb24}, 0},
        {"no pixels", {nullptr, 8, 8, 0, RgbLayout::rgb24}, 0},
        {"stride below a row", {ok.bytes.data(), 8, 8, 20, RgbLayout::rgb24}, 0},
        {"unknown layout", {ok.bytes.data(), 8, 8, 0, static_cast<RgbLayout>(9)}, 0},
        {"quality +4", ok.view(), 4},
        {"quality -4", ok.view(), -4},
    };
    for (const Case& c : cases) {
        const Result r = encoder.encode(c.picture, {.quality = c.quality}, record);
        EXPECT_EQ(r.status, Status::invalid_argument) << c.what;
        EXPECT_FALSE(r.message.empty()) << c.what;
        EXPECT_TRUE(record.empty()) << c.what;
    }

    // Noise 1024 pixels wide at the finest step: the first strip takes more
    // than half the ring, as kazmake finds ("Frame buffer overflow ...").
    const TestPicture noisy = make_picture(1024, 8, testing::noise);
    EncodeInfo info;
    const Result r = encoder.encode(noisy.view(), {.quality = 3}, record, &info);
    EXPECT_EQ(r.status, Status::strip_too_large) << r.message;
    EXPECT_NE(r.message.find("strip 0"), std::string::npos) << r.message;
    // The info is filled in although the call fails: it names the strip that was refused and gives
    // a size above the limit, so a caller can tell where and by how much.
    EXPECT_EQ(info.failed_strip, 0u);
    EXPECT_GT(info.largest_strip_bytes, strip_byte_limit);
    EXPECT_TRUE(record.empty());
    // The coarsest step fits, and the encoder is usable after the refusal.
    EXPECT_TRUE(encoder.encode(noisy.view(), {.quality = -3}, record, &info));
    EXPECT_LE(info.largest_strip_bytes, strip_byte_limit);
}

}  // namespace
}  // namespace kaz

namespace kaz {
namespace {

// Strips of a picture handed over one at a time, each in a buffer of its own
// with a stride wider than its rows, as a caller converting on the fly gives them.
class CopiedStrips final : public StripSource {
public:
    // Keeps a reference to the picture, which has to outlive this object. The default of -1
    // matches no strip, so fill then never fails on purpose.
    explicit CopiedStrips(const testing::TestPicture& picture, int fail_at = -1) : picture_(picture), fail_at_(fail_at) {}
    bool fill(uint32_t strip, PictureView& rows) override {
        if (static_cast<int>(strip) == fail_at_) return false;
        const std::size_t row = std::size_t{picture_.width} * bytes_per_pixel(picture_.layout);
        // Four rows with 8 bytes of 0xEE behind each: 40 pixels of 3 bytes make rows of 120, a
        // stride of 128 and 512 bytes in all. The buffer is filled afresh on each call, so the
        // view given out holds only until the next one.
        buffer_.assign((row + 8) * 4, 0xEE);
        for (unsigned r = 0; r < 4; ++r) {
            // The source row is counted over the whole picture: strip 2 with r = 1 reads row 9.
            // The strip number must stay below a quarter of the height, as it is not checked here.
            std::copy_n(picture_.bytes.data() + (strip * 4 + r) * row, row, buffer_.data() + r * (row + 8));
        }
        rows = {buffer_.data(), picture_.width, 4, row + 8, picture_.layout};
        return true;
    }

private:
    const testing::TestPicture& picture_;
    int fail_at_;
    std::vector<uint8_t> buffer_;
};

TEST(Encoder, StripByStripGivesTheWholePicturesRecord) {
    for (const RgbLayout layout : {RgbLayout::bgr24, RgbLayout::rgba32}) {
        for (const auto& p : {testing::make_picture(40, 28, testing::natural, layout),
                              testing::make_picture(16, 12, testing::noise, layout)}) {
            for (const int quality : {-2, 0, 3}) {
                // A starting sum other than 0 shows that both forms of encode take it from the
                // settings.
                const EncodeSettings settings{.quality = quality, .previous_luma_sum = 1234};
                Encoder encoder;
                std::vector<uint8_t> whole, strips;
                EncodeInfo whole_info, strips_info;
                ASSERT_TRUE(encoder.encode(p.view(), settings, whole, &whole_info));
                CopiedStrips source(p);
                ASSERT_TRUE(encoder.encode(p.width, p.height, source, settings, strips, &strips_info));
                EXPECT_EQ(strips, whole);
                // The sum handed on must agree as well, or the frame after this one would be coded
                // differently.
                EXPECT_EQ(strips_info.next_previous_luma_sum, whole_info.next_previous_luma_sum);
            }
        }
    }
}

TEST(Encoder, AStripThatCannotBeMadeOrIsMisshapenIsRefused) {
    const auto p = testing::make_picture(16, 12, testing::natural, RgbLayout::bgr24);
    Encoder encoder;
    std::vector<uint8_t> record{1, 2, 3};
    // Strip 0 is delivered and strip 1 refused, so the failure comes in the middle of a picture.
    // The message must name the strip and the record must hold nothing of the part before it.
    CopiedStrips failing(p, 1);
    const Result r = encoder.encode(p.width, p.height, failing, {}, record);
    EXPECT_EQ(r.status, Status::invalid_argument);
    EXPECT_NE(r.message.find("strip 1"), std::string::npos) << r.message;
    EXPECT_TRUE(record.empty());
    const auto narrow_picture = testing::make_picture(12, 12, testing::natural, RgbLayout::bgr24);
    // These strips are 12 pixels wide while encode is told 16, so the shape of what fill returns
    // has to be checked against the announced width.
    CopiedStrips narrow(narrow_picture);
    EXPECT_EQ(encoder.encode(16, 12, narrow, {}, record).status, Status::invalid_argument);
    EXPECT_EQ(encoder.encode(18, 12, failing, {}, record).status, Status::invalid_argument);
    // The encoder still codes whole pictures afterwards.
    EXPECT_TRUE(encoder.encode(p.view(), {}, record));
}

}  // namespace
}  // namespace kaz
