// Bitmap headers, their checks, and strips delivered from the top down.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bitmap_fixtures.h"
#include "converter/bitmap_input.h"
#include "converter/fail.h"
#include "platform/test_machine.h"

namespace kaz::converter {
namespace {

using platform::Service;
using platform::TestMachine;
using testing::BmpShape;
using testing::Colour;
using testing::TgaShape;

// What reading one bitmap gave: the frame and every coded strip's four rows
// (row bytes each), or the exit of a refusal.
struct Reading {
    // A refusal shows as run.terminated with its exit code and console text; expect_refused looks
    // at nothing else.
    platform::RunResult run;
    BitmapFrame frame;
    std::vector<std::vector<uint8_t>> rows;  // strip by strip, top row first
    size_t seeks = 0;
    uint32_t handles_left = 0;
};

// Takes one file through the reader's whole sequence on a fresh test machine: open, header, every
// strip in ascending order, close. The file is always named PIC.IMG, so the layout comes from
// bmp_layout and not from an extension. The optional setup runs after the file is added and before
// the run, which is where a test can inject a fault.
Reading read_bitmap(const std::vector<uint8_t>& file, bool bmp_layout, uint16_t black_and_white = 0,
                    const std::function<void(TestMachine&)>& setup = {}) {
    TestMachine machine;
    machine.add_file("PIC.IMG", file);
    if (setup) setup(machine);
    auto input = std::make_unique<BitmapInput>();
    Reading reading;
    reading.run = machine.run([&](platform::Machine& m) {
        ConverterOptions options;
        options.bmp_layout = bmp_layout;
        options.black_and_white = black_and_white;
        open_input(m, "PIC.IMG", options, *input);
        read_bitmap_header(m, options, *input);
        // Copied before the first strip is read, so it holds what the header gave.
        reading.frame = input->frame;
        for (uint16_t s = 0; s < input->frame.strips; ++s) {
            read_strip(m, *input, s);
            for (const auto& row : input->strip.rows) {
                // Only the first row_bytes of each row are kept, BMP padding included, so that the
                // rows compare directly with stored_row.
                reading.rows.emplace_back(row.begin(), row.begin() + input->frame.row_bytes);
            }
        }
        close_bitmap(m, *input);
    });
    // Both figures are taken after the run, so they cover the close as well: handles_left is 0
    // only if the input was given back.
    reading.seeks = machine.count(Service::seek_file);
    reading.handles_left = machine.open_handles();
    return reading;
}

// The stored bytes of picture row y, padded to row_bytes.
std::vector<uint8_t> stored_row(unsigned width, unsigned y, uint16_t depth, size_t row_bytes,
                                const testing::PixelAt& pixel) {
    // Rebuilds the expected row with the same append_pixel that wrote the file, then pads it with
    // zeros as make_bmp does. Five 24-bit pixels give 15 bytes; a row_bytes of 16 adds one zero,
    // while the TGA's 15 adds none.
    std::vector<uint8_t> out;
    for (unsigned x = 0; x < width; ++x) testing::append_pixel(out, depth, pixel(x, y));
    out.resize(row_bytes, 0);
    return out;
}

// The console must match exactly, so any output besides the message between its two line breaks
// fails the test too.
void expect_refused(const Reading& r, const char* message) {
    EXPECT_TRUE(r.run.terminated);
    EXPECT_EQ(r.run.exit_code, fail_exit_code);
    EXPECT_EQ(r.run.console, std::string("\r\n") + message + "\r\n");
}

// One file and the geometry expected from it. bmp chooses the builder as well as the layout the
// reader is told; descriptor matters for the TGA cases only.
struct OrderCase {
    const char* what;
    bool bmp;
    uint8_t descriptor;
    unsigned width, height;
    uint16_t depth;
    uint16_t row_bytes;
    RowOrder order;
    // Height mod 4 for a bottom-up file, 0 for a top-down one.
    unsigned first_row;  // picture row that becomes the top of strip 0
    // One per strip for bottom-up files, none for top-down ones, whose strips are expected to be
    // read straight on.
    size_t seeks;
};

// Strips are four rows high and leftover rows are dropped. Of 10 rows two strips remain: a
// bottom-up file delivers picture rows 2 to 9, a top-down file rows 0 to 7. In both orders strip 0
// is the top one, so a bottom-up file has to be positioned for each strip.
TEST(BitmapInput, StripsComeFromTheTopDownInBothRowOrders) {
    const OrderCase cases[] = {
        // Bottom-up files lose their top (height mod 4) rows, top-down files their bottom rows.
        {"BMP 24 bits, padded rows", true, 0, 5, 10, 24, 16, RowOrder::bottom_up, 2, 2},
        {"BMP 8 bits", true, 0, 6, 9, 8, 8, RowOrder::bottom_up, 1, 2},
        {"BMP 16 bits", true, 0, 7, 8, 16, 16, RowOrder::bottom_up, 0, 2},
        {"TGA bottom-up", false, 0x00, 5, 10, 24, 15, RowOrder::bottom_up, 2, 2},
        {"TGA top-down", false, 0x20, 5, 10, 24, 15, RowOrder::top_down, 0, 0},
        {"TGA top-down 16 bits", false, 0x28, 6, 11, 16, 12, RowOrder::top_down, 0, 0},
    };
    for (const OrderCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> file =
            c.bmp ? testing::make_bmp({.width = c.width, .height = c.height, .depth = c.depth},
                                      testing::pattern_pixel)
                  : testing::make_tga({.width = static_cast<uint16_t>(c.width),
                                       .height = static_cast<uint16_t>(c.height),
                                       .depth = static_cast<uint8_t>(c.depth),
                                       .descriptor = c.descriptor},
                                      testing::pattern_pixel);
        // The layout passed to the reader must match the builder used above.
        const Reading r = read_bitmap(file, c.bmp);
        ASSERT_FALSE(r.run.terminated) << r.run.console;
        EXPECT_EQ(r.frame.width, c.width);
        EXPECT_EQ(r.frame.height, c.height);
        EXPECT_EQ(r.frame.row_bytes, c.row_bytes);
        EXPECT_EQ(r.frame.strips, c.height / 4);
        // Leftover columns form no block, yet row_bytes still spans them: 7 pixels of 16 bits give
        // one block and 16 bytes, 14 of pixels and 2 of padding.
        EXPECT_EQ(r.frame.blocks_per_strip, c.width / 4);
        EXPECT_EQ(r.frame.order, c.order);
        EXPECT_EQ(r.frame.grey, c.depth == 8);
        EXPECT_EQ(r.seeks, c.seeks);
        EXPECT_EQ(r.handles_left, 0u);
        // The loop below runs over the rows that came back, so without this check missing strips
        // would go unnoticed.
        ASSERT_EQ(r.rows.size(), (c.height / 4) * 4);
        for (unsigned i = 0; i < r.rows.size(); ++i) {
            // Coded row i is picture row first_row + i. In the BMP of 9 rows, coded row 0 is
            // picture row 1.
            EXPECT_EQ(r.rows[i], stored_row(c.width, c.first_row + i, c.depth, c.row_bytes, testing::pattern_pixel))
                << "coded row " << i;
        }
    }
}

// Rounding and the upper limits of the geometry: a width of 641 gives 1923 bytes padded to 1924
// but still 160 blocks, a height of 482 still gives 120 strips, and 1024 is accepted in either
// direction. RefusedHeaders holds the other side of that limit, 1025. A flat picture will do, as
// no pixel is compared.
TEST(BitmapInput, FullSizeGeometry) {
    struct Case {
        unsigned width, height;
        uint16_t row_bytes, strips, blocks;
    };
    for (const Case& c : {Case{640, 480, 1920, 120, 160}, Case{641, 480, 1924, 120, 160},
                          Case{640, 482, 1920, 120, 160}, Case{1024, 8, 3072, 2, 256},
                          Case{8, 1024, 24, 256, 2}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const Reading r = read_bitmap(testing::make_bmp({.width = c.width, .height = c.height},
                                                        testing::flat({1, 2, 3})),
                                      true);
        ASSERT_FALSE(r.run.terminated) << r.run.console;
        EXPECT_EQ(r.frame.row_bytes, c.row_bytes);
        EXPECT_EQ(r.frame.strips, c.strips);
        EXPECT_EQ(r.frame.blocks_per_strip, c.blocks);
        EXPECT_EQ(r.seeks, c.strips);  // one positioning per strip
    }
}

// The format follows from depth and compression, while grey is a separate result: it is set for
// 8-bit pixels, and also for 24-bit ones when black_and_white is given, whose format stays bgr24.
TEST(BitmapInput, PixelFormatsFromTheHeader) {
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        bool bmp;
        uint16_t black_and_white;
        PixelFormat format;
        bool grey;
    };
    // The bit-field BMP has 12 zero bytes between header and pixels, and rgb565 is expected from
    // compression 3 all the same. The 8-bit BMP with its pixels at 767 is the last offset taken as
    // having no colour table; RefusedHeaders has 768. That limit does not apply to 24 bits, where
    // 1078 is accepted.
    const Case cases[] = {
        {"BMP 16 bits", testing::make_bmp({.depth = 16}, testing::pattern_pixel), true, 0, PixelFormat::rgb555, false},
        {"BMP 16 bits, bit fields", testing::make_bmp({.depth = 16, .compression = 3, .data_offset = 66},
                                                      testing::pattern_pixel),
         true, 0, PixelFormat::rgb565, false},
        {"BMP 8 bits without colour table", testing::make_bmp({.depth = 8, .data_offset = 767}, testing::pattern_pixel),
         true, 0, PixelFormat::grey8, true},
        {"BMP 24 bits behind a colour table", testing::make_bmp({.data_offset = 1078}, testing::pattern_pixel), true,
         0, PixelFormat::bgr24, false},
        {"BMP 24 bits, B option", testing::make_bmp({}, testing::pattern_pixel), true, 1, PixelFormat::bgr24, true},
        {"TGA 8 bits", testing::make_tga({.depth = 8, .image_type = 3}, testing::pattern_pixel), false, 0,
         PixelFormat::grey8, true},
        {"TGA 16 bits", testing::make_tga({.depth = 16}, testing::pattern_pixel), false, 0, PixelFormat::rgb555, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Reading r = read_bitmap(c.file, c.bmp, c.black_and_white);
        ASSERT_FALSE(r.run.terminated) << r.run.console;
        EXPECT_EQ(r.frame.format, c.format);
        EXPECT_EQ(r.frame.grey, c.grey);
    }
}

// The ID of 23 characters follows the 18-byte header, so the pixels start at byte 41. Both row
// orders are tried because a bottom-up file is reached by positioning and a top-down one by
// reading on; each way has to allow for the ID.
TEST(BitmapInput, ImageIdOfATgaIsPassedOver) {
    for (uint8_t descriptor : {uint8_t{0x00}, uint8_t{0x20}}) {
        SCOPED_TRACE(descriptor);
        const auto file = testing::make_tga({.width = 4, .height = 4, .descriptor = descriptor,
                                             .image_id = "made by a paint program"},
                                            testing::pattern_pixel);
        const Reading r = read_bitmap(file, false);
        ASSERT_FALSE(r.run.terminated) << r.run.console;
        ASSERT_EQ(r.rows.size(), 4u);
        // Four rows make a single strip, so coded row y is picture row y in either order, and 4
        // pixels of 3 bytes fill the 12 bytes without padding.
        for (unsigned y = 0; y < 4; ++y) EXPECT_EQ(r.rows[y], stored_row(4, y, 24, 12, testing::pattern_pixel));
    }
}

// Each file has one thing wrong, and the message shows which check caught it. A negative BMP
// height is reported as bitmap_too_big, not with a message of its own.
TEST(BitmapInput, RefusedHeaders) {
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        bool bmp;
        const char* message;
    };
    const auto px = testing::pattern_pixel;
    // Limits are tested one step past what the other tests accept: 1025 against 1024 pixels, a
    // data offset of 768 against 767. The two cut headers have 40 bytes where a BMP needs 54, and
    // 17 where a TGA needs 18.
    const Case cases[] = {
        {"negative BMP height", testing::make_bmp({.height_field = -4}, px), true, message::bitmap_too_big},
        {"BMP width 1025", testing::make_bmp({.width = 1025, .height = 4}, px), true, message::bitmap_too_big},
        {"BMP height 1025", testing::make_bmp({.width = 4, .height = 1025}, px), true, message::bitmap_too_big},
        {"TGA width 1025", testing::make_tga({.width = 1025}, px), false, message::bitmap_too_big},
        {"BMP 32 bits", testing::make_bmp({.depth = 32}, px), true, message::bad_depth},
        {"BMP 15 bits", testing::make_bmp({.depth = 15}, px), true, message::bad_depth},
        {"TGA 32 bits", testing::make_tga({.depth = 32}, px), false, message::bad_depth},
        {"TGA 15 bits", testing::make_tga({.depth = 15}, px), false, message::bad_depth},
        {"BMP run-length", testing::make_bmp({.depth = 8, .compression = 1}, px), true, message::compressed},
        {"BMP 8 bits with colour table", testing::make_bmp({.depth = 8, .data_offset = 1078}, px), true,
         message::colour_table},
        {"BMP 8 bits, table starts at 768", testing::make_bmp({.depth = 8, .data_offset = 768}, px), true,
         message::colour_table},
        {"TGA run-length colour-mapped", testing::make_tga({.image_type = 9}, px), false, message::compressed},
        {"TGA run-length true colour", testing::make_tga({.image_type = 10}, px), false, message::compressed},
        {"TGA run-length grey", testing::make_tga({.depth = 8, .image_type = 11}, px), false, message::compressed},
        {"TGA 8 bits with colour map",
         testing::make_tga({.depth = 8, .image_type = 1, .colour_map_type = 1, .colour_map_length = 256}, px), false,
         message::colour_table},
        {"TGA 24 bits with colour map", testing::make_tga({.colour_map_type = 1, .colour_map_length = 2}, px), false,
         message::colour_table},
        {"BMP shorter than its rows", testing::make_bmp({.width = 8, .height = 8, .cut_bytes = 1}, px), true,
         message::bitmap_unreadable},
        {"TGA top-down shorter than its rows", [&] {
             // Stored from the top down, the last byte belongs to picture row 7, so strip 0 is
             // complete and only strip 1 comes up short.
             auto f = testing::make_tga({.width = 8, .height = 8, .descriptor = 0x20}, px);
             // TgaShape has no cut_bytes, so the byte is removed afterwards; the header still
             // promises all 8 rows.
             f.pop_back();
             return f;
         }(), false, message::bitmap_unreadable},
        {"TGA bottom-up shorter than its rows", [&] {
             // Stored from the bottom up, the last byte belongs to picture row 0, so the strip
             // that comes up short is strip 0, the first one read.
             auto f = testing::make_tga({.width = 8, .height = 8}, px);
             f.pop_back();
             return f;
         }(), false, message::bitmap_unreadable},
        {"BMP header cut short", std::vector<uint8_t>(40, 0), true, message::bitmap_unreadable},
        {"TGA header cut short", std::vector<uint8_t>(17, 0), false, message::bitmap_unreadable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expect_refused(read_bitmap(c.file, c.bmp), c.message);
    }
}

// A failed open gives input_unreadable, any later error bitmap_unreadable. A short read reports no
// error of its own, so the reader has to notice it from the byte count.
TEST(BitmapInput, DosErrorsOnTheBitmap) {
    // The bitmap itself is good, so a refusal can come only from the injected fault. Its 8 rows
    // make two strips and therefore two positionings.
    const auto file = testing::make_bmp({.width = 8, .height = 8}, testing::pattern_pixel);
    struct Case {
        const char* what;
        platform::FileFault fault;
        const char* message;
    };
    // nth picks which call to the service fails, counted from 1. short_count is filled in for
    // every case, though only one asks for a short read.
    auto fault = [](Service service, uint32_t nth, platform::FaultKind kind = platform::FaultKind::error) {
        platform::FileFault f;
        f.service = service;
        f.nth = nth;
        f.kind = kind;
        f.short_count = 3;
        return f;
    };
    // The numbers depend on the order of the reader's calls: read 1 is the header, reads 3 and 4
    // are expected to fall on rows, and positioning 2 belongs to strip 1. A read added or dropped
    // before the rows moves them, and the cases then hit something else.
    const Case cases[] = {
        {"open", fault(Service::open_file, 1), message::input_unreadable},
        {"header read", fault(Service::read_file, 1), message::bitmap_unreadable},
        {"row read", fault(Service::read_file, 3), message::bitmap_unreadable},
        {"short row read", fault(Service::read_file, 4, platform::FaultKind::short_read), message::bitmap_unreadable},
        {"positioning", fault(Service::seek_file, 2), message::bitmap_unreadable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expect_refused(read_bitmap(file, true, 0, [&](TestMachine& m) { m.inject_fault(c.fault); }), c.message);
    }
}

}  // namespace
}  // namespace kaz::converter
