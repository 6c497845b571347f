// Frame placement and strip addressing on the test machine: where a frame lies
// on the drawing page, and that every strip's pointer is the card's own address
// of its screen line, inside the window that was set for it.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "display_fixture.h"

namespace kaz::display {
namespace {

using platform::Service;
using testing::mb;
using testing::SetUpScreen;

struct PlaceCase {
    const char* name;
    uint16_t mode;
    uint16_t width, height;
    bool xpand;
    int16_t pan;
    // expected
    int32_t top, end;
    uint16_t left_offset;
};

TEST(PlaceFrame, TopLineEndLineAndLeftOffset) {
    const PlaceCase cases[] = {
        {"320x240 on 640x480", 0x101, 320, 240, false, 0, 120, 360, 160},
        {"320x240 on 640x480, 16 bits", 0x111, 320, 240, false, 0, 120, 360, 320},
        {"320x240 doubled fills 640x480", 0x101, 320, 240, true, 0, 0, 480, 0},
        {"fitting frame ignores the pan", 0x101, 320, 240, false, 64, 120, 360, 160},
        {"odd centre rounds down to 8", 0x101, 320, 228, false, 0, 120, 348, 160},
        // 800 x 960 shown: c = -180, aligned down to -184.
        {"400x480 doubled on 800x600", 0x103, 400, 480, true, 0, -184, 600, 0},
        {"same, Up 12 times", 0x103, 400, 480, true, 192, 0, 600, 0},
        {"same, Up 11 times", 0x103, 400, 480, true, 176, -8, 600, 0},
        {"same, Down far: bottom on the last line", 0x103, 400, 480, true, -400, -360, 600, 0},
        {"same, Down to the 16-bit limit", 0x103, 400, 480, true, std::numeric_limits<int16_t>::min(), -360, 600, 0},
        {"1024 wide on 800", 0x103, 1024, 600, false, 0, 0, 600, 0},
        {"1024 wide on 800, 16 bits", 0x114, 1024, 600, false, 0, 0, 600, 0},
        {"600 high on 480", 0x101, 640, 600, false, 0, -64, 480, 0},
        {"1024 x 1024 doubled on 1024 x 768", 0x105, 1024, 1024, true, 0, -640, 768, 0},
        {"narrow frame in a 16-bit mode", 0x117, 4, 4, false, 0, 376, 380, 1020},
    };
    for (const PlaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUpScreen screen(c.mode);
        ASSERT_TRUE(screen.ok);
        FramePlacement p;
        place_frame(screen.machine, screen.geometry, c.width, c.height, c.xpand, c.pan, p);
        EXPECT_EQ(p.current_line, c.top);
        EXPECT_EQ(p.end_line, c.end);
        EXPECT_EQ(p.left_offset, c.left_offset);
        EXPECT_EQ(p.shown_width, c.xpand ? 2u * c.width : c.width);
        EXPECT_EQ(p.shown_height, c.xpand ? 2u * c.height : c.height);
        EXPECT_TRUE(p.first_strip_flag);
    }
}

TEST(PlaceFrame, FirstStripWindowAndSegment) {
    // 320 x 240 at line 120 of 101h with 1 KB lines: block 64..127, 56 lines in.
    SetUpScreen screen(0x101);
    ASSERT_TRUE(screen.ok);
    flip_pages(screen.machine, screen.geometry);
    flip_pages(screen.machine, screen.geometry);  // now drawing the second page
    ASSERT_EQ(screen.geometry.drawing_page_offset, 8);
    screen.machine.clear_trace();

    FramePlacement p;
    place_frame(screen.machine, screen.geometry, 320, 240, false, 0, p);
    const auto windows = screen.machine.trace_of(Service::vesa_set_window);
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].args[1], 1u + 8u);
    EXPECT_EQ(p.strip_segment, 0xA000 + 56 * 1024 / 16);
}

// Walks every strip of a frame and checks each visible strip's address against
// the card: byte 0 of its first line must be the drawing page's line
// current_line, and all of its lines must lie inside the 64 KB of the window.
struct WalkCase {
    const char* name;
    uint16_t mode;
    uint16_t granularity;
    uint16_t width, height;
    bool xpand;
    int16_t pan;
    int flips;  // 1: the first page is drawn, 2: the second
    uint16_t reported_line_pixels = 0;  // the line-length call's answer, 0: the card's
};

TEST(StripAddressing, EveryVisibleStripIsAtItsLineInsideTheWindow) {
    const WalkCase cases[] = {
        {"101h 4 KB centred", 0x101, 4, 320, 240, false, 0, 1},
        {"101h 4 KB second page", 0x101, 4, 640, 480, false, 0, 2},
        {"101h 64 KB second page", 0x101, 64, 320, 240, false, 0, 2},
        {"101h doubled", 0x101, 64, 320, 240, true, 0, 2},
        {"103h tall doubled", 0x103, 64, 400, 480, true, 0, 1},
        {"103h tall doubled, second page", 0x103, 64, 400, 480, true, 0, 2},
        {"103h tall doubled, panned", 0x103, 64, 400, 480, true, 96, 2},
        {"103h 4 KB wide", 0x103, 4, 1024, 600, false, 0, 2},
        {"105h full", 0x105, 64, 1024, 768, false, 0, 2},
        {"105h taller", 0x105, 4, 1024, 1024, false, -40, 2},
        {"111h 4 KB", 0x111, 4, 640, 480, false, 0, 2},
        {"111h 4 KB tall", 0x111, 4, 320, 600, false, 16, 2},
        {"114h doubled", 0x114, 64, 400, 300, true, 0, 2},
        {"117h full", 0x117, 64, 1024, 768, false, 0, 2},
        {"117h doubled", 0x117, 64, 512, 384, true, 0, 2},
        {"103h, card answers 2048-pixel lines", 0x103, 64, 400, 480, true, 0, 2, 2048},
        {"114h, card answers 2048-pixel lines", 0x114, 64, 800, 600, false, 0, 2, 2048},
    };
    for (const WalkCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUpScreen screen(c.mode, 8 * mb, c.granularity, false, c.reported_line_pixels);
        ASSERT_TRUE(screen.ok);
        ASSERT_TRUE(screen.geometry.flipping);
        for (int i = 0; i < c.flips; ++i) flip_pages(screen.machine, screen.geometry);
        const ScreenGeometry& g = screen.geometry;
        const uint8_t* memory = screen.machine.card().memory().data();
        const uint32_t page_base = uint32_t{g.drawing_page_offset} * g.granularity * 1024;
        const int lines = c.xpand ? 8 : 4;

        FramePlacement p;
        place_frame(screen.machine, g, c.width, c.height, c.xpand, c.pan, p);
        const int32_t top = p.current_line;
        screen.machine.clear_trace();
        int32_t expected_line = top;
        int visible = 0;
        bool seen_visible = false;
        while (strip_on_frame(p)) {
            SCOPED_TRACE(p.current_line);
            const StripTarget t = begin_strip(screen.machine, g, p);
            EXPECT_EQ(t.current_line, expected_line);
            EXPECT_EQ(t.first_strip_flag, !seen_visible);
            EXPECT_EQ(t.left_offset, p.left_offset);
            EXPECT_EQ(t.pitch, g.pitch);
            EXPECT_EQ(t.line_bytes, g.pitch);
            EXPECT_EQ(t.bytes_per_pixel, g.bytes_per_pixel);
            if (t.current_line >= 0) {
                const uint32_t line = static_cast<uint32_t>(t.current_line);
                ASSERT_EQ(t.strip - memory, page_base + line * g.pitch);
                const uint32_t window_start = screen.machine.card().window_base();
                ASSERT_GE(t.strip - memory, window_start);
                ASSERT_LE(t.strip - memory + lines * g.pitch, window_start + 64 * 1024);
                seen_visible = true;
                ++visible;
            }
            end_strip(g, p);
            expected_line += lines;
        }
        EXPECT_GE(expected_line, p.end_line);
        EXPECT_LT(expected_line - lines, p.end_line);
        const int32_t first_visible = top < 0 ? 0 : top;
        EXPECT_EQ(visible, (p.end_line - first_visible + lines - 1) / lines);
        // The window moves once per window block of the visible strips (and at
        // block starts above the screen), never per strip.
        const int block_lines = g.window_line_mask + 1;
        const size_t moves = screen.machine.count(Service::vesa_set_window);
        EXPECT_LE(moves, static_cast<size_t>((p.end_line - top) / block_lines + 1));
    }
}

TEST(StripAddressing, StripsAboveTheScreenAreNotOnItAndTheFirstVisibleStartsBlockZero) {
    // 400 x 480 doubled on 800 x 600 with no pan: strips -184 to 592; the first
    // 23 are above the screen; line 0 starts at the page's first byte.
    SetUpScreen screen(0x103);
    ASSERT_TRUE(screen.ok);
    flip_pages(screen.machine, screen.geometry);
    FramePlacement p;
    place_frame(screen.machine, screen.geometry, 400, 480, true, 0, p);
    std::vector<int16_t> lines;
    std::vector<bool> flags;
    const uint8_t* memory = screen.machine.card().memory().data();
    const uint8_t* line0 = nullptr;
    while (strip_on_frame(p)) {
        const StripTarget t = begin_strip(screen.machine, screen.geometry, p);
        lines.push_back(t.current_line);
        flags.push_back(t.first_strip_flag);
        if (t.current_line == 0) line0 = t.strip;
        end_strip(screen.geometry, p);
    }
    ASSERT_EQ(lines.size(), 98u);
    EXPECT_EQ(lines.front(), -184);
    EXPECT_EQ(lines[22], -8);
    EXPECT_EQ(lines[23], 0);
    EXPECT_EQ(lines.back(), 592);
    EXPECT_TRUE(flags[23]);
    EXPECT_FALSE(flags[24]);
    EXPECT_EQ(line0, memory);
}

TEST(StripAddressing, WritingEveryVisibleStripPaintsExactlyTheFrameArea) {
    // Paint each visible strip's rows from left_offset for the shown width, as the
    // decoder would, then compare the drawing page with the expected rectangle.
    struct Case {
        uint16_t mode;
        uint16_t granularity;
        uint16_t width, height;
        bool xpand;
    } cases[] = {
        {0x101, 4, 320, 240, false}, {0x111, 64, 200, 100, true}, {0x103, 4, 400, 480, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        SetUpScreen screen(c.mode, 4 * mb, c.granularity);
        ASSERT_TRUE(screen.ok);
        const ScreenGeometry& g = screen.geometry;
        flip_pages(screen.machine, screen.geometry);
        flip_pages(screen.machine, screen.geometry);
        FramePlacement p;
        place_frame(screen.machine, g, c.width, c.height, c.xpand, 0, p);
        const int lines = c.xpand ? 8 : 4;
        const uint32_t row_bytes = std::min<uint32_t>(p.shown_width, g.screen_width) * g.bytes_per_pixel;
        const int32_t top = p.current_line;
        while (strip_on_frame(p)) {
            const StripTarget t = begin_strip(screen.machine, g, p);
            if (t.current_line >= 0) {
                for (int r = 0; r < lines && t.current_line + r < p.end_line; ++r) {
                    std::memset(t.strip + r * t.pitch + t.left_offset, 0xC3, row_bytes);
                }
            }
            end_strip(g, p);
        }
        const auto& memory = screen.machine.card().memory();
        const uint32_t page_base = uint32_t{g.drawing_page_offset} * g.granularity * 1024;
        ASSERT_EQ(page_base, uint32_t{g.page_height} * g.pitch);
        const int32_t first = std::max<int32_t>(top, 0);
        for (int32_t line = 0; line < g.page_height; ++line) {
            for (uint32_t byte = 0; byte < g.pitch; ++byte) {
                const bool inside = line >= first && line < p.end_line && byte >= p.left_offset &&
                                    byte < p.left_offset + row_bytes;
                ASSERT_EQ(memory[page_base + line * g.pitch + byte], inside ? 0xC3 : 0)
                    << "line " << line << " byte " << byte;
            }
        }
        // The shown page (the first) stays black.
        for (uint32_t i = 0; i < uint32_t{g.page_height} * g.pitch; ++i) ASSERT_EQ(memory[i], 0) << i;
    }
}

// A damaged header can give any size up to 65,535 and the pan grows without
// limit: whatever the numbers, only lines of the screen are ever handed out for
// drawing, each inside the window set for it, and the walk ends.
TEST(StripAddressing, AnyFrameSizeAndPanKeepsStripsOnTheScreen) {
    SetUpScreen screen(0x114);
    ASSERT_TRUE(screen.ok);
    flip_pages(screen.machine, screen.geometry);
    flip_pages(screen.machine, screen.geometry);
    const ScreenGeometry& g = screen.geometry;
    const uint8_t* memory = screen.machine.card().memory().data();
    const uint32_t page_base = uint32_t{g.drawing_page_offset} * g.granularity * 1024;
    const uint16_t sizes[] = {0, 4, 1020, 32768, 65532, 65535};
    const int16_t pans[] = {0, 16, -16, std::numeric_limits<int16_t>::max(), std::numeric_limits<int16_t>::min()};
    for (uint16_t height : sizes) {
        for (int16_t pan : pans) {
            for (bool xpand : {false, true}) {
                SCOPED_TRACE(::testing::Message() << "height " << height << " pan " << pan << " xpand " << xpand);
                FramePlacement p;
                place_frame(screen.machine, g, 65532, height, xpand, pan, p);
                EXPECT_EQ(p.left_offset, 0);
                EXPECT_LE(p.end_line, g.screen_height);
                const int lines = xpand ? 8 : 4;
                int32_t visible_lines = 0;
                while (strip_on_frame(p)) {
                    const StripTarget t = begin_strip(screen.machine, g, p);
                    if (t.current_line >= 0) {
                        ASSERT_LT(t.current_line, g.screen_height);
                        ASSERT_EQ(t.strip - memory, page_base + uint32_t(t.current_line) * g.pitch);
                        const uint32_t window_start = screen.machine.card().window_base();
                        ASSERT_LE(t.strip - memory + lines * g.pitch, window_start + 64 * 1024);
                        visible_lines += lines;
                    }
                    end_strip(g, p);
                }
                // A frame at least as tall as the screen covers it, but for the
                // up to 4 lines that aligning the top line to 8 gives up at the bottom.
                const uint32_t shown = xpand ? 2u * height : height;
                if (shown >= g.screen_height) {
                    EXPECT_LE(visible_lines, g.screen_height);
                    EXPECT_GE(visible_lines, g.screen_height - 4);
                }
            }
        }
    }
}

TEST(AddressCardLine, TextLinesOfTheShownPage) {
    // 111h with 4 KB granularity: 1280-byte lines, window blocks of 32 lines.
    SetUpScreen screen(0x111, 4 * mb, 4);
    ASSERT_TRUE(screen.ok);
    flip_pages(screen.machine, screen.geometry);  // shows line 512
    const ScreenGeometry& g = screen.geometry;
    struct Case {
        uint32_t line;
        uint16_t position;
        uint16_t segment;
    } cases[] = {
        {0, 0, 0xA000},
        {512, 160, 0xA000},                  // 512 x 1280 = 640 KB
        {512 + 40, 170, 0xA000 + 8 * 80},   // block 544 (680 KB), 8 lines in
        {31, 0, 0xA000 + 31 * 80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        screen.machine.clear_trace();
        EXPECT_EQ(address_card_line(screen.machine, g, c.line), c.segment);
        const auto windows = screen.machine.trace_of(Service::vesa_set_window);
        ASSERT_EQ(windows.size(), 1u);
        EXPECT_EQ(windows[0].args[1], c.position);
        // The segment's first byte is the card's byte of that line.
        EXPECT_EQ(screen.machine.video_window(c.segment) - screen.machine.card().memory().data(),
                  static_cast<std::ptrdiff_t>(c.line * g.pitch));
    }
}

}  // namespace
}  // namespace kaz::display
