// Bitmaps through the converter's frame path and back through the player's
// decoding: the player rebuilds every block exactly as the encoder predicted
// it, for bitmaps of every pixel format, at every quality step.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bitmap_fixtures.h"
#include "converter/colour_conversion.h"
#include "converter/convert_frame.h"
#include "decoder/frame_decode.h"
#include "platform/test_machine.h"

namespace kaz::converter {
namespace {

using testing::Colour;

// Keeps a copy of each block as the encoder rebuilt it, in coding order. The position arguments
// are dropped, because the comparison pairs block i here with block i of the decoder.
struct Collector : encoder::BlockObserver {
    std::vector<encoder::BlockPlanes> blocks;
    void block_coded(unsigned, unsigned, const encoder::BlockPlanes& rebuilt) override { blocks.push_back(rebuilt); }
};

// The limits come before the cast, since converting a double outside the target's range is
// undefined. Fractions are cut, not rounded: 145.9 gives 145.
uint8_t clamp8(double v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// A smooth ramp to the right with gentle waves downwards, broken by one disc with a hard rim. At
// the sizes used here the ramp stays inside 0 to 255.
Colour natural(unsigned x, unsigned y) {
    const double shade = 60 + 3.0 * x + 20 * std::sin(y * 0.4);
    // The disc is centred on (20, 9) with a radius of about 5.5 pixels. The double constants keep
    // the differences from wrapping for x below 20 or y below 9.
    const bool disc = (x - 20.0) * (x - 20.0) + (y - 9.0) * (y - 9.0) < 30;
    if (disc) return {230, 200, 40};
    return {clamp8(shade), clamp8(shade * 0.8 + y), clamp8(200 - 2.0 * x)};
}

// Seeding by position makes a pixel's colour independent of the order in which pixels are asked
// for, so every run sees the same noise. The seeds stay distinct while y is below 977.
Colour noise(unsigned x, unsigned y) {
    std::mt19937 random(x * 977 + y);
    const uint32_t v = random();
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16)};
}

// A one-pixel checkerboard fills the ten left columns. To its right, three red rows alternate with
// three rows of green and blue bars, each three pixels wide: (12, 4) is green, (15, 4) blue.
Colour edges(unsigned x, unsigned y) {
    if (x < 10) return ((x + y) % 2) ? Colour{255, 255, 255} : Colour{0, 0, 0};
    if (y % 6 < 3) return {255, 0, 0};
    return (x / 3) % 2 ? Colour{0, 0, 255} : Colour{0, 255, 0};
}

class RoundTrip : public ::testing::Test {
protected:
    void SetUp() override {
        build_colour_tables(colours_);
        encoder_ = std::make_unique<encoder::FrameEncoder>();
        // The encoder keeps this observer for all conversions of a test, so the collector has to
        // be emptied before each one.
        encoder_->set_block_observer(&collector_);
        input_ = std::make_unique<BitmapInput>();
    }

    // Converts `file` with the quality steps and options of `tail` and checks
    // the decoded blocks against the encoder's; returns the decoded planes.
    decoder::FramePlanes convert_and_decode(const std::vector<uint8_t>& file, const std::string& tail) {
        platform::TestMachine machine;
        machine.add_file("PIC.BMP", file);
        machine.set_command_tail(" PIC.BMP " + tail);
        collector_.blocks.clear();
        std::vector<uint8_t> record;
        // The order matters: parsing fills in the name, options and quality that the next two
        // calls take, and the input must be open before its frame is converted. The record is
        // copied out for use after the run.
        const auto r = machine.run([&](platform::Machine& m) {
            CommandLine line;
            ConverterOptions options;
            encoder::QualitySettings quality;
            parse_command_line(m.program_segment_prefix(), line, options, quality);
            open_input(m, line.name(), options, *input_);
            convert_frame(m, options, quality, colours_, *input_, *encoder_);
            record.assign(encoder_->record().begin(), encoder_->record().end());
        });
        EXPECT_FALSE(r.terminated) << r.console;

        decoder::FramePlanes planes;
        EXPECT_EQ(decoder_.decode_record(record, &planes, decoder::OutputVariant::high_colour, nullptr),
                  decoder::FrameStatus::decoded);
        EXPECT_EQ(planes.blocks.size(), collector_.blocks.size());
        const bool grey = encoder_->colour_mode() == encoder::colour_mode_grey;
        // Stopping at the shorter list keeps a wrong block count, reported just above, from
        // turning into a read past the end.
        for (size_t i = 0; i < std::min(planes.blocks.size(), collector_.blocks.size()); ++i) {
            EXPECT_EQ(planes.blocks[i].y, collector_.blocks[i].y) << "block " << i;
            // A grey frame is compared by luma alone; its chroma on the decoding side is a fixed
            // neutral pair, not something the record carries.
            if (!grey) {
                EXPECT_EQ(planes.blocks[i].u, collector_.blocks[i].u) << "block " << i;
                EXPECT_EQ(planes.blocks[i].v, collector_.blocks[i].v) << "block " << i;
            }
        }
        return planes;
    }

    ColourTables colours_;
    // Declared ahead of the encoder, which is therefore destroyed first and does not outlive the
    // observer it points to.
    Collector collector_;
    std::unique_ptr<encoder::FrameEncoder> encoder_;
    std::unique_ptr<BitmapInput> input_;
    decoder::FrameDecoder decoder_{};
};

TEST_F(RoundTrip, EveryPictureFormatAndQualityStep) {
    // The helper does not choose a version, so each test must do it before its first decode.
    ASSERT_TRUE(decoder_.set_version(0x30));
    struct Picture {
        const char* name;
        testing::PixelAt pixel;
    };
    const Picture pictures[] = {{"natural", natural}, {"noise", noise}, {"edges", edges},
                                {"flat", testing::flat({90, 160, 220})}};
    const char* steps[] = {"---", "--", "-", "", "+", "++", "+++"};
    for (const Picture& picture : pictures) {
        // 24-bit colour, the same as grey, 16-bit 5-6-5 and 8-bit grey; sizes
        // off the block grid.
        const std::vector<std::pair<std::string, std::vector<uint8_t>>> files = {
            {"24 bits", testing::make_bmp({.width = 34, .height = 18}, picture.pixel)},
            {"16 bits", testing::make_bmp({.width = 33, .height = 16, .depth = 16, .compression = 3},
                                          [&](unsigned x, unsigned y) {
                                              const Colour c = picture.pixel(x, y);
                                              // Packs red, green and blue into 5, 6 and 5 bits by
                                              // dropping their low bits: the disc's (230, 200, 40)
                                              // becomes 28, 50 and 5, the word E645h.
                                              const uint16_t w = ((c.r >> 3) << 11) | ((c.g >> 2) << 5) | (c.b >> 3);
                                              return testing::word_pixel(w);
                                          })},
            {"8 bits", testing::make_bmp({.width = 32, .height = 17, .depth = 8}, picture.pixel)},
        };
        for (const auto& [format, file] : files) {
            for (const char* step : steps) {
                for (const char* grey : {"", "B"}) {
                    SCOPED_TRACE(std::string(picture.name) + ", " + format + ", quality '" + step + "' " + grey);
                    // The checks are inside the helper, so the returned planes are not needed.
                    // Encoder and decoder are reused across all 168 conversions, which also shows
                    // whether one frame disturbs the next.
                    convert_and_decode(file, std::string(step) + " " + grey);
                }
            }
        }
    }
}

TEST_F(RoundTrip, FlatColourComesBackExactly) {
    ASSERT_TRUE(decoder_.set_version(0x30));
    // 24-bit (B 220, G 160, R 90): y = 37290 / 256 = 145,
    // u = 128 + floor(144 * 75 / 256) = 170, v = 128 + floor(183 * -55 / 256) = 88.
    const auto planes = convert_and_decode(testing::make_bmp({.width = 16, .height = 8}, testing::flat({90, 160, 220})), "");
    // The loop indexes u and v by the same i, so the planes hold one value of each per pixel.
    ASSERT_EQ(planes.y.size(), 16u * 8u);
    for (size_t i = 0; i < planes.y.size(); ++i) {
        ASSERT_EQ(planes.y[i], 145) << i;
        ASSERT_EQ(planes.u[i], 170) << i;
        ASSERT_EQ(planes.v[i], 88) << i;
    }
}

}  // namespace
}  // namespace kaz::converter
