// What the fast paths of the converter must keep exactly: the colour
// conversion of every pixel value of every pixel format, the records coded
// from the benchmark's own pan (colour conversion and coding together, every
// quality step, colour and grey, frames in a row), and whole stream files
// read from bitmaps of every layout, row order and odd size.  Each is pinned
// by a checksum taken from the straightforward code, so that any byte that
// changes fails.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "bitmap_fixtures.h"
#include "converter/colour_conversion.h"
#include "converter/converter.h"
#include "encoder/frame_encoder.h"
#include "platform/test_machine.h"

namespace kaz::converter {
namespace {

// Results are folded into a 64-bit FNV-1a hash and compared with fixed values at three depths:
// colour conversion alone, conversion feeding the frame encoder, and the whole program run on
// lists of bitmaps. Inputs come from formulas and a seeded generator, so the same bytes arise on
// each run. The order in which planes and records are hashed is part of each checksum, as are the
// scene and the test pictures. A mismatch prints the new hash in hex.
constexpr uint64_t fnv_basis = 0xcbf29ce484222325ull;
// The running hash is passed in and returned, so hashing Y, then U, then V equals hashing the
// three joined together. An empty span leaves it unchanged. The XOR must come before the
// multiplication, which wraps at 64 bits.
uint64_t fnv1a(uint64_t h, std::span<const uint8_t> bytes) {
    for (uint8_t b : bytes) h = (h ^ b) * 0x100000001b3ull;
    return h;
}

std::string hex(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(value));
    return text;
}

// The tables' own form of one pixel: five lookups, the differences taken in
// 16-bit two's complement and their high byte plus 128.
encoder::BlockPlanes table_pixel(const ColourTables& t, PixelFormat format, uint32_t value) {
    uint8_t r = 0, g = 0, b = 0;
    switch (format) {
    case PixelFormat::grey8: break;
    case PixelFormat::rgb555:
        // Fields are scaled up without filling the low bits, so the largest 5-bit value, 31, gives
        // 248 rather than 255, and a 6-bit 63 gives 252. Bit 15 of a 5-5-5 word has no effect.
        r = static_cast<uint8_t>(((value >> 10) & 31) * 8);
        g = static_cast<uint8_t>(((value >> 5) & 31) * 8);
        b = static_cast<uint8_t>((value & 31) * 8);
        break;
    case PixelFormat::rgb565:
        r = static_cast<uint8_t>(((value >> 11) & 31) * 8);
        g = static_cast<uint8_t>(((value >> 5) & 63) * 4);
        b = static_cast<uint8_t>((value & 31) * 8);
        break;
    case PixelFormat::bgr24:
        b = static_cast<uint8_t>(value);
        g = static_cast<uint8_t>(value >> 8);
        r = static_cast<uint8_t>(value >> 16);
        break;
    }
    encoder::BlockPlanes p;
    const uint8_t y = format == PixelFormat::grey8
                          ? static_cast<uint8_t>(value)
                          : static_cast<uint8_t>((t.red_weight[r] + t.green_weight[g] + t.blue_weight[b]) >> 8);
    p.y.fill(y);
    // A negative difference wraps before the shift: -256 becomes 65280, whose high byte 255 plus
    // 128 is cut to 127. A difference of zero gives the neutral 128. For grey pixels these two
    // planes mean nothing, and the caller skips them.
    p.u.fill(static_cast<uint8_t>((static_cast<uint16_t>(t.u_scale[b] - t.u_scale[y]) >> 8) + 128));
    p.v.fill(static_cast<uint8_t>((static_cast<uint16_t>(t.v_scale[r] - t.v_scale[y]) >> 8) + 128));
    return p;
}

// Every stored pixel value of a format, laid out block after block across as
// many strips as it takes; the planes of every block are hashed in turn, and
// every pixel is held against the tables' form.
uint64_t convert_every_value(PixelFormat format, uint32_t& mismatches) {
    ColourTables tables;
    build_colour_tables(tables);
    auto strip = std::make_unique<StripRows>();
    const unsigned bytes = bytes_per_pixel(format);
    const uint32_t values = bytes == 1 ? 256u : bytes == 2 ? 65536u : 1u << 24;
    // The row is sized for 3-byte pixels, so narrower formats leave its end unused. The count must
    // be a multiple of 4, or the last columns would be loaded but never converted.
    const uint32_t pixels_per_row = strip_row_size / 3;  // whole pixels of every format
    const uint32_t pixels_per_strip = pixels_per_row * strip_rows;
    uint64_t h = fnv_basis;
    mismatches = 0;
    for (uint32_t first = 0; first < values; first += pixels_per_strip) {
        // Pixel k of the strip (row k / pixels_per_row) holds value first + k.
        for (uint32_t k = 0; k < pixels_per_strip; ++k) {
            // The last strip seldom ends exactly on the last value, so it wraps to 0 and on. These
            // repeated values are hashed too.
            const uint32_t value = (first + k) % values;
            uint8_t* p = strip->rows[k / pixels_per_row].data() + (k % pixels_per_row) * bytes;
            // The low byte goes first, which puts blue first for 24-bit pixels and matches how
            // table_pixel takes the value apart.
            for (unsigned b = 0; b < bytes; ++b) p[b] = static_cast<uint8_t>(value >> (8 * b));
        }
        encoder::BlockPlanes planes;
        for (uint16_t block = 0; block < pixels_per_row / 4; ++block) {
            convert_block(tables, *strip, block, format, planes);
            h = fnv1a(h, planes.y);
            if (format != PixelFormat::grey8) {
                h = fnv1a(h, planes.u);
                h = fnv1a(h, planes.v);
            }
            for (unsigned i = 0; i < encoder::block_pixels; ++i) {
                // This undoes the layout above: pixel i of a block sits in row i / 4 and column 4
                // * block + i % 4. Pixel 5 of block 2 is in row 1, column 9, so it holds first +
                // pixels_per_row + 9.
                const uint32_t value = (first + (i / 4) * pixels_per_row + 4 * block + i % 4) % values;
                const encoder::BlockPlanes want = table_pixel(tables, format, value);
                const bool same = planes.y[i] == want.y[i] &&
                                  (format == PixelFormat::grey8 || (planes.u[i] == want.u[i] && planes.v[i] == want.v[i]));
                // Mismatches are counted rather than reported one by one, since a single error
                // could otherwise print millions of failures.
                if (!same) ++mismatches;
            }
        }
    }
    return h;
}

TEST(PinnedColourConversion, EveryValueOfEveryPixelFormat) {
    struct Case {
        PixelFormat format;
        uint64_t checksum;
    };
    const Case cases[] = {
        {PixelFormat::grey8, 0x255f23b006b1f325ull},
        {PixelFormat::rgb555, 0x1121253260ca5171ull},
        {PixelFormat::rgb565, 0xc5b9c4014f76af8bull},
        {PixelFormat::bgr24, 0x67f8a7cd52da582bull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.format));
        uint32_t mismatches = 0;
        const uint64_t h = convert_every_value(c.format, mismatches);
        // Both sides of this count use the same tables, so it only shows whether convert_block
        // agrees with them. A change in the tables themselves leaves it at 0 and shows up in the
        // checksum alone.
        EXPECT_EQ(mismatches, 0u);
        EXPECT_EQ(h, c.checksum) << hex(h);
    }
}

// The benchmark's pan: a 1280 x 960 BGR scene of shading, gradients,
// hard-edged shapes and noise; frame i is the 640 x 480 window at
// (9 i, 5 i).
constexpr unsigned frame_width = 640;
constexpr unsigned frame_height = 480;
// The third window starts at (18, 10) and ends at column 658 and row 490, well inside the scene.
// More frames or larger steps must still fit.
constexpr unsigned scene_width = 1280;
constexpr unsigned scene_height = 960;

// The range check must precede the cast, because converting an out-of-range double to a byte is
// undefined. Fractions are dropped, so 254.9 gives 254.
uint8_t clamp_byte(double x) { return static_cast<uint8_t>(x < 0 ? 0 : x > 255 ? 255 : x); }

const std::vector<uint8_t>& bench_scene() {
    // The scene is built on the first call and then shared by all the cases.
    static const std::vector<uint8_t> scene = [] {
        std::vector<uint8_t> s(std::size_t{scene_width} * scene_height * 3);
        // One number is drawn per pixel, row by row. Another draw, or a different loop order,
        // would shift the noise of the pixels after it and change the pan checksums.
        std::mt19937 random(1);
        for (unsigned row = 0; row < scene_height; ++row)
            for (unsigned col = 0; col < scene_width; ++col) {
                const double x = static_cast<double>(col) / scene_width;
                const double y = static_cast<double>(row) / scene_height;
                double r = 90 + 120 * y + 25 * std::sin(col * 0.05) * std::cos(row * 0.03);
                double g = 110 + 60 * x + 40 * std::sin((col + row) * 0.011);
                double b = 200 - 140 * y + 20 * std::cos(col * 0.021);
                // Later shapes paint over earlier ones: first slanted bands, then rectangles of 96
                // x 80 pixels wherever the tile's column plus row divides by 5.
                if (std::fmod(x * 7 + y * 3, 1.0) < 0.12) r = g = b = 30 + 200 * y;
                if ((col / 96 + row / 80) % 5 == 0) r = 220, g = 200 - 90 * x, b = 40;
                // The cast to int comes before the subtraction, as an unsigned remainder below 6
                // would wrap. The result runs from -6 to 6 and is added to all three channels
                // alike.
                const double n = static_cast<int>(random() % 13) - 6;
                uint8_t* p = &s[(std::size_t{row} * scene_width + col) * 3];
                p[0] = clamp_byte(b + n);
                p[1] = clamp_byte(g + n);
                p[2] = clamp_byte(r + n);
            }
        return s;
    }();
    return scene;
}

// At most one loop runs, depending on the sign; step 0 keeps the default settings.
encoder::QualitySettings quality_step(int step) {
    encoder::QualitySettings q;
    for (int i = 0; i < step; ++i) encoder::step_finer(q);
    for (int i = 0; i > step; --i) encoder::step_coarser(q);
    return q;
}

// Three frames of the pan in a row through one encoder, converted strip by
// strip as the bitmap reader delivers them.
uint64_t pan_records(int step, bool grey, uint32_t& bytes) {
    ColourTables tables;
    build_colour_tables(tables);
    auto strip = std::make_unique<StripRows>();
    // One encoder serves all three frames, so what it carries over from frame to frame is pinned
    // as well.
    auto encoder = std::make_unique<encoder::FrameEncoder>();
    const encoder::QualitySettings quality = quality_step(step);
    encoder::BlockPlanes planes;
    uint64_t h = fnv_basis;
    bytes = 0;
    for (unsigned frame = 0; frame < 3; ++frame) {
        const unsigned dx = frame * 9, dy = frame * 5;
        encoder->begin_frame(frame_width, frame_height, grey, 40, quality);
        for (unsigned s = 0; s < encoder->strip_count(); ++s) {
            for (unsigned r = 0; r < strip_rows; ++r) {
                // For frame 1, strip 2, row 3 the scene row is 5 + 8 + 3 = 16 and the column 9, so
                // copying starts at byte (16 * 1280 + 9) * 3 = 61467.
                const uint8_t* src = &bench_scene()[((dy + 4 * s + r) * scene_width + dx) * 3];
                std::copy(src, src + frame_width * 3, strip->rows[r].begin());
            }
            encoder->begin_strip();
            for (unsigned b = 0; b < encoder->blocks_per_strip(); ++b) {
                // Grey runs convert the same colour pixels; only the flag given to begin_frame
                // differs.
                convert_block(tables, *strip, static_cast<uint16_t>(b), PixelFormat::bgr24, planes);
                encoder->encode_block(planes);
            }
            EXPECT_EQ(encoder->end_strip(), encoder::StripCheck::ok);
        }
        encoder->finish_frame();
        bytes += encoder->record_length();
        // The record is read after finish_frame and before the next begin_frame, and its hash
        // continues from the frames before it.
        h = fnv1a(h, encoder->record());
    }
    return h;
}

TEST(PinnedPanRecords, EveryQualityStepColourAndGrey) {
    struct Case {
        int step;  // "---" = -3 .. "+++" = 3
        bool grey;
        uint32_t bytes;
        uint64_t checksum;
    };
    const Case cases[] = {
        {-3, false, 204908, 0x789ad267decb34b3ull},
        {-2, false, 206038, 0xd4604617d237e2d5ull},
        {-1, false, 208178, 0x563b3eab582f3a20ull},
        {0, false, 214764, 0xdca218602624cd10ull},
        {1, false, 262670, 0xf0f354ce7f1e48c4ull},
        {2, false, 343475, 0xc2dc3fc89a97fc11ull},
        {3, false, 416798, 0x173d9620460bddbdull},
        {-3, true, 169922, 0x8e8d790da0d24210ull},
        {0, true, 179778, 0xc5ecef84ad5e5cd6ull},
        {3, true, 292156, 0xe0d95f18ab6d341eull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("step " + std::to_string(c.step) + (c.grey ? " grey" : " colour"));
        uint32_t bytes = 0;
        const uint64_t h = pan_records(c.step, c.grey, bytes);
        EXPECT_EQ(bytes, c.bytes);
        EXPECT_EQ(h, c.checksum) << hex(h);
    }
}

// Whole stream files from lists of bitmaps: every depth, both row orders, row
// padding, sides that are not multiples of 4, a TGA image ID, 5-6-5 after
// 5-5-5, and bitmaps tall enough to take many strips.
using testing::Colour;

// The casts keep the low 8 bits, so large coordinates wrap instead of saturating. Pixel (3, 2)
// gives 27, 45 and 223.
Colour shaded_pixel(unsigned x, unsigned y) {
    return {static_cast<uint8_t>(x * 7 + y * 3), static_cast<uint8_t>((x * y) ^ (x + 40)),
            static_cast<uint8_t>(200 - y * 2 + (x % 5) * 9)};
}
Colour shaded_word(unsigned x, unsigned y) {
    return testing::word_pixel(static_cast<uint16_t>(x * 1237 + y * 4111 + (x ^ y) * 17));
}

struct ListRun {
    std::vector<uint8_t> stream;
    int exit_code = -1;
};

// The caller must have added the listed bitmaps already. The list is the first argument and the
// options follow it; the output takes the list's name. If no output appears, the stream stays
// empty, which the size check then catches.
ListRun convert_list(platform::TestMachine& machine, const std::string& list, const std::vector<std::string>& options) {
    machine.add_file("FRAMES.LST", list);
    std::vector<std::string> arguments = {"FRAMES.LST"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    machine.set_arguments(arguments);
    ListRun run;
    run.exit_code = machine.run(converter_program).exit_code;
    if (machine.has_file("FRAMES.KAZ")) run.stream = machine.file("FRAMES.KAZ");
    return run;
}

ListRun convert_bmp_list(const std::vector<std::string>& options) {
    platform::TestMachine machine;
    // A row of 37 pixels takes 111 bytes and is padded to 112, and the 21-byte rows of D to 24,
    // while B and C need no padding. F leaves a gap between headers and pixels. A comes again at
    // the end, after the other formats have been read.
    machine.add_file("A.BMP", testing::make_bmp({.width = 37, .height = 23}, shaded_pixel));
    machine.add_file("B.BMP", testing::make_bmp({.width = 30, .height = 17, .depth = 16}, shaded_word));
    machine.add_file("C.BMP", testing::make_bmp({.width = 26, .height = 14, .depth = 16, .compression = 3}, shaded_word));
    machine.add_file("D.BMP", testing::make_bmp({.width = 21, .height = 19, .depth = 8}, shaded_pixel));
    machine.add_file("E.BMP", testing::make_bmp({.width = 160, .height = 120}, shaded_pixel));
    machine.add_file("F.BMP", testing::make_bmp({.width = 64, .height = 40, .data_offset = 70}, shaded_pixel));
    return convert_list(machine, "A.BMP\r\nB.BMP\r\nC.BMP\r\nD.BMP\r\nE.BMP\r\nF.BMP\r\nA.BMP\r\n", options);
}

ListRun convert_tga_list(const std::vector<std::string>& options) {
    platform::TestMachine machine;
    // A and B hold the same picture in opposite row orders, as do C and D. The image ID in F and G
    // moves the pixels 3 bytes further into the file, once for each row order.
    machine.add_file("A.TGA", testing::make_tga({.width = 37, .height = 23}, shaded_pixel));
    machine.add_file("B.TGA", testing::make_tga({.width = 37, .height = 23, .descriptor = 0x20}, shaded_pixel));
    machine.add_file("C.TGA", testing::make_tga({.width = 30, .height = 18, .depth = 16}, shaded_word));
    machine.add_file("D.TGA", testing::make_tga({.width = 30, .height = 18, .depth = 16, .descriptor = 0x20},
                                                shaded_word));
    machine.add_file("E.TGA", testing::make_tga({.width = 23, .height = 9, .depth = 8}, shaded_pixel));
    machine.add_file("F.TGA", testing::make_tga({.width = 44, .height = 28, .descriptor = 0x20, .image_id = "pan"},
                                                shaded_pixel));
    machine.add_file("G.TGA", testing::make_tga({.width = 44, .height = 28, .image_id = "pan"}, shaded_pixel));
    machine.add_file("H.TGA", testing::make_tga({.width = 200, .height = 132, .descriptor = 0x20}, shaded_pixel));
    return convert_list(machine, "A.TGA\r\nB.TGA\r\nC.TGA\r\nD.TGA\r\nE.TGA\r\nF.TGA\r\nG.TGA\r\nH.TGA\r\n", options);
}

TEST(PinnedBitmapStreams, EveryLayoutRowOrderAndDepth) {
    struct Case {
        bool tga;
        std::vector<std::string> options;
        std::size_t size;
        uint64_t checksum;
    };
    const Case cases[] = {
        {false, {}, 14801, 0x48b195ae03aac3ddull},
        {false, {"+++"}, 57143, 0xb90a60c7cf4618e9ull},
        {false, {"---"}, 8774, 0xd16fe0c482551cd8ull},
        {false, {"B"}, 12934, 0x18f3c2281bab2724ull},
        {true, {}, 19124, 0x739cf461e922c728ull},
        {true, {"+++"}, 74998, 0x384fe6701f98477full},
        {true, {"-", "B"}, 13422, 0x49f2c0f8a0ead4a1ull},
    };
    for (const Case& c : cases) {
        std::string name = c.tga ? "TGA" : "BMP";
        for (const auto& o : c.options) name += " " + o;
        SCOPED_TRACE(name);
        const ListRun run = c.tga ? convert_tga_list(c.options) : convert_bmp_list(c.options);
        EXPECT_EQ(run.exit_code, 0);
        // The size is checked beside the hash, so a failure shows whether the stream changed
        // length or only content.
        EXPECT_EQ(run.stream.size(), c.size);
        const uint64_t h = fnv1a(fnv_basis, run.stream);
        EXPECT_EQ(h, c.checksum) << hex(h);
    }
}

}  // namespace
}  // namespace kaz::converter
