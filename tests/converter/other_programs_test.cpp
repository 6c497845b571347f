// Bitmaps written by other programs convert to the same stream as the
// project's own bitmap of the same picture; the kinds the converter cannot
// read are refused with their message.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bitmap_fixtures.h"
#include "converter/converter.h"
#include "converter/fail.h"
#include "platform/test_machine.h"

namespace kaz::converter {
namespace {

std::vector<uint8_t> data_file(const std::string& name) {
    std::ifstream in(std::string(KAZ_TEST_DATA_DIR) + "/converter/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Converts `bitmap` stored under `name`: the exit and the stream written.
std::pair<platform::RunResult, std::vector<uint8_t>> convert(const std::string& name,
                                                             const std::vector<uint8_t>& bitmap) {
    platform::TestMachine machine;
    machine.add_file(name, bitmap);
    machine.set_arguments({name});
    const auto r = machine.run(converter_program);
    const std::string output = name.substr(0, name.find('.')) + ".KAZ";
    return {r, machine.has_file(output) ? machine.file(output) : std::vector<uint8_t>{}};
}

TEST(OtherPrograms, SameStreamAsTheOwnBitmap) {
    const auto own = convert("OWN.BMP", testing::make_bmp({.width = 16, .height = 8}, testing::pattern_pixel));
    ASSERT_EQ(own.first.exit_code, 0);
    ASSERT_FALSE(own.second.empty());
    for (const char* file : {"imagemagick_24.bmp", "ffmpeg_24.bmp", "imagemagick_bottom_up.tga",
                             "imagemagick_top_down.tga", "ffmpeg_top_down.tga", "imagemagick_image_id.tga"}) {
        SCOPED_TRACE(file);
        const auto [run, stream] = convert(file, data_file(file));
        EXPECT_EQ(run.exit_code, 0) << run.console;
        EXPECT_EQ(stream, own.second);
    }
}

// ImageMagick's 16-bit bit fields with 5-5-5 masks: the same stream as an
// uncompressed 16-bit BMP (always 5-5-5) holding the very same pixel words.
TEST(OtherPrograms, Rgb555BitFieldsReadAsFiveFiveFive) {
    const auto file = data_file("imagemagick_rgb555.bmp");
    ASSERT_EQ(file.size(), 138u + 16 * 8 * 2);
    ASSERT_EQ(file[30], 3) << "bit fields";
    const auto word_at = [&](unsigned x, unsigned y) {
        const std::size_t at = 138 + (7 - y) * 32 + x * 2;  // rows stored bottom to top
        return static_cast<uint16_t>(file[at] | file[at + 1] << 8);
    };
    const auto own = convert("OWN.BMP", testing::make_bmp({.width = 16, .height = 8, .depth = 16},
                                                          [&](unsigned x, unsigned y) {
                                                              return testing::word_pixel(word_at(x, y));
                                                          }));
    ASSERT_EQ(own.first.exit_code, 0) << own.first.console;
    const auto [run, stream] = convert("imagemagick_rgb555.bmp", file);
    EXPECT_EQ(run.exit_code, 0) << run.console;
    EXPECT_EQ(stream, own.second);
}

TEST(OtherPrograms, KindsThatAreRefused) {
    struct Case {
        const char* file;
        const char* message;
    };
    for (const Case& c : {Case{"ffmpeg_default_rle.tga", message::compressed},
                          Case{"imagemagick_rle.tga", message::compressed},
                          Case{"imagemagick_palette.tga", message::colour_table}}) {
        SCOPED_TRACE(c.file);
        const auto [run, stream] = convert(c.file, data_file(c.file));
        EXPECT_EQ(run.exit_code, fail_exit_code);
        EXPECT_TRUE(run.console.ends_with(std::string("\r\n") + c.message + "\r\n")) << run.console;
        EXPECT_TRUE(stream.empty());  // nothing created
        EXPECT_TRUE(run.errors.starts_with(std::string("kazmake: ") + c.file + ": ")) << run.errors;
    }
}

}  // namespace
}  // namespace kaz::converter
