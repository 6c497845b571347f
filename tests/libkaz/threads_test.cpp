// One Encoder and one Decoder per thread, all at once: every thread gets the
// bytes a single thread gets.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "pictures.h"

namespace kaz {
namespace {

using testing::make_picture;
using testing::TestPicture;

// The three lists run in parallel: one index stands for the same quality and picture in each, with
// quality as the outer loop and picture as the inner one.
struct Coded {
    std::vector<std::vector<uint8_t>> records;
    std::vector<std::vector<uint8_t>> pixels;  // per record, high colour doubled
    std::vector<std::vector<uint8_t>> images;  // per record, palette colour as RGB
};

// Creates its own encoder and decoder, so concurrent calls share only the constant pictures. Any
// failure returns an empty result, which then differs from the reference.
Coded code_all(const std::vector<TestPicture>& pictures) {
    Coded out;
    Encoder encoder;
    Decoder decoder;
    for (int quality = -3; quality <= 3; ++quality) {
        for (const TestPicture& p : pictures) {
            std::vector<uint8_t> record;
            if (!encoder.encode(p.view(), {.quality = quality, .previous_luma_sum = 100}, record)) return {};
            Pixels pixels;
            Image image;
            if (!decoder.decode_pixels(record, PixelVariant::high_colour_doubled, pixels)) return {};
            if (!decoder.decode_image(record, PixelVariant::palette_colour, RgbLayout::rgb24, image)) return {};
            // The moves come last because both decodes above still read the record.
            out.records.push_back(std::move(record));
            out.pixels.push_back(std::move(pixels.bytes));
            out.images.push_back(std::move(image.bytes));
        }
    }
    return out;
}

TEST(Threads, OneEncoderAndDecoderPerThreadGiveTheSameBytes) {
    const std::vector<TestPicture> pictures{make_picture(64, 48, testing::natural),
                                            make_picture(128, 32, testing::noise),
                                            make_picture(40, 28, testing::edges)};
    const Coded reference = code_all(pictures);
    // 7 qualities times 3 pictures. This also stops the test when the reference run itself failed,
    // as empty results would otherwise compare equal.
    ASSERT_EQ(reference.records.size(), 21u);
    constexpr unsigned thread_count = 8;
    // Sized before any thread starts, so the elements never move and each thread writes its own
    // slot without a lock.
    std::vector<Coded> results(thread_count);
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < thread_count; ++t) {
        // t is captured by value because the loop goes on changing it while threads run.
        threads.emplace_back([&, t] { results[t] = code_all(pictures); });
    }
    for (std::thread& t : threads) t.join();
    for (unsigned t = 0; t < thread_count; ++t) {
        EXPECT_EQ(results[t].records, reference.records) << "thread " << t;
        EXPECT_EQ(results[t].pixels, reference.pixels) << "thread " << t;
        EXPECT_EQ(results[t].images, reference.images) << "thread " << t;
    }
}

}  // namespace
}  // namespace kaz
