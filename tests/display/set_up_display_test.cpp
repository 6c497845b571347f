// The VESA set-up on the test machine: the geometry each mode and card give,
// the refusals, and the two display pages (flip and clear).
#include <gtest/gtest.h>

#include <cstring>

#include "display_fixture.h"

namespace kaz::display {
namespace {

using platform::Service;
using platform::TestMachine;
using platform::VesaFault;
using testing::mb;
using testing::RecordingFail;
using testing::SetUpScreen;

// One row pairs a mode and a card with the geometry they must give. The pitch is in bytes, and the
// mask is the number of lines in a window block less one, so a block of 64 lines is written as 63.
struct GeometryCase {
    const char* name;
    uint16_t mode;
    uint32_t memory;
    uint16_t granularity;
    bool no_image_pages;
    // expected
    uint16_t width, height, page_height, bits, pitch, mask;
    // A call is expected when a window block at the card's own line length is not a whole number
    // of granularity units. In 103h 64 lines of 800 bytes are 50 KB, no multiple of 4 KB, so even
    // the fine card is asked for 1024 pixels.
    int line_length_calls;  // 0 or 1, always asking for 1024 pixels
    bool flipping;
    // This is the caller's flag after the call, not the opposite of flipping: the 105h rows
    // without a second page leave it false, while the 103h and 114h rows that run short of memory
    // set it.
    bool single_page;
    uint16_t text_colour;
};

TEST(SetUpDisplay, GeometryOfEachModeAndCard) {
    // The page height is the screen height rounded up to 64 lines, also in the 16-bit modes where
    // a block has 32: 480 is exactly 15 blocks of 32, yet the rows expect 512. The mask follows
    // from the pitch: 64 lines of 1024 bytes fill the 64 KB window exactly, and at 2048 bytes 32
    // lines do.
    const GeometryCase cases[] = {
        // 4 KB granularity: 64 lines of 640 bytes are 40 KB, a whole number of units.
        {"101h 4 KB", 0x101, 4 * mb, 4, false, 640, 480, 512, 8, 640, 63, 0, true, false, 63},
        {"101h 64 KB", 0x101, 4 * mb, 64, false, 640, 480, 512, 8, 1024, 63, 1, true, false, 63},
        {"103h two pages", 0x103, 4 * mb, 64, false, 800, 600, 640, 8, 1024, 63, 1, true, false, 63},
        {"103h 4 KB", 0x103, 4 * mb, 4, false, 800, 600, 640, 8, 1024, 63, 1, true, false, 63},
        // 1 MB holds 1024 lines of 1 KB: fewer than the 1280 of two pages.
        {"103h one page", 0x103, 1 * mb, 64, false, 800, 600, 640, 8, 1024, 63, 1, false, true, 63},
        {"105h two pages", 0x105, 4 * mb, 64, false, 1024, 768, 768, 8, 1024, 63, 0, true, false, 63},
        {"105h no image page", 0x105, 4 * mb, 64, true, 1024, 768, 768, 8, 1024, 63, 0, false, false, 63},
        {"105h 1 MB", 0x105, 1 * mb, 64, false, 1024, 768, 768, 8, 1024, 63, 0, false, false, 63},
        {"111h 4 KB", 0x111, 4 * mb, 4, false, 640, 480, 512, 16, 1280, 31, 0, true, false, 0xFFFF},
        {"111h 64 KB", 0x111, 4 * mb, 64, false, 640, 480, 512, 16, 2048, 31, 1, true, false, 0xFFFF},
        {"114h", 0x114, 4 * mb, 64, false, 800, 600, 640, 16, 2048, 31, 1, true, false, 0xFFFF},
        // 2 MB holds 1024 lines of 2 KB: fewer than two pages of 640.
        {"114h 2 MB", 0x114, 2 * mb, 64, false, 800, 600, 640, 16, 2048, 31, 1, false, true, 0xFFFF},
        {"117h", 0x117, 4 * mb, 64, false, 1024, 768, 768, 16, 2048, 31, 0, true, false, 0xFFFF},
    };
    for (const GeometryCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a new machine, so the mode, the line length and the trace of one row
        // cannot leak into the next.
        TestMachine machine(testing::machine_config(c.memory, c.granularity));
        machine.set_no_image_pages(c.no_image_pages);
        RecordingFail fail;
        ScreenGeometry g;
        bool single = false;
        // The colour is passed in and out. It starts at 63, which the 8-bit rows expect back, and
        // the 16-bit rows must find it replaced by 0xFFFF.
        uint16_t text_colour = 63;
        const PaletteTable palette = testing::patterned_palette();
        ASSERT_TRUE(set_up_display(machine, fail, c.mode, single, text_colour, palette, g));
        EXPECT_FALSE(fail.failure);

        EXPECT_EQ(g.screen_width, c.width);
        EXPECT_EQ(g.screen_height, c.height);
        EXPECT_EQ(g.page_height, c.page_height);
        EXPECT_EQ(g.bits_per_pixel, c.bits);
        EXPECT_EQ(g.bytes_per_pixel, c.bits / 8);
        EXPECT_EQ(g.pitch, c.pitch);
        EXPECT_EQ(g.granularity, c.granularity);
        EXPECT_EQ(g.window_segment, 0xA000);
        EXPECT_EQ(g.window_line_mask, c.mask);
        EXPECT_EQ(g.flipping, c.flipping);
        EXPECT_EQ(single, c.single_page);
        EXPECT_EQ(text_colour, c.text_colour);
        // This is the state before the first flip. From here the first flip_pages call draws the
        // page at offset 0 and shows the other one.
        EXPECT_TRUE(g.page_toggle);
        EXPECT_EQ(g.drawing_page_offset, 0);
        EXPECT_EQ(g.shown_first_line, 0);

        const auto line_calls = machine.trace_of(Service::vesa_set_line_length);
        // Fatal on purpose, because the index below relies on the count.
        ASSERT_EQ(static_cast<int>(line_calls.size()), c.line_length_calls);
        if (!line_calls.empty()) {
            EXPECT_EQ(line_calls[0].args[0], 1024u);
        }
        // The card shows what the geometry says: the mode, its line, line 0, the palette.
        EXPECT_EQ(machine.card().current_mode(), c.mode);
        EXPECT_EQ(machine.card().bytes_per_line(), c.pitch);
        EXPECT_EQ(machine.card().display_start_line(), 0);
        EXPECT_EQ(std::memcmp(machine.card().dac().data(), palette.data(), 768), 0);
    }
}

// Two ways to end with one page on a mode and card that otherwise flip. Neither is a refusal:
// set_up_display still returns true.
TEST(SetUpDisplay, SinglePageOptionOrFailingDisplayStartGiveOnePage) {
    SetUpScreen asked(0x105, 4 * mb, 64, /*single_page=*/true);
    ASSERT_TRUE(asked.ok);
    EXPECT_FALSE(asked.geometry.flipping);
    EXPECT_TRUE(asked.single);

    TestMachine machine;
    // 0x014F is a VBE status: 4Fh in the low byte says the function is supported, 01h in the high
    // byte says the call failed.
    machine.inject_fault(VesaFault{Service::vesa_set_display_start, 0, 0x014F});
    RecordingFail fail;
    ScreenGeometry g;
    bool single = false;
    uint16_t text_colour = 63;
    ASSERT_TRUE(set_up_display(machine, fail, 0x105, single, text_colour, testing::patterned_palette(), g));
    EXPECT_FALSE(g.flipping);
    // The fallback is reported through flipping alone, and the caller's option keeps the value it
    // came in with.
    EXPECT_FALSE(single);
    // The palette is still loaded, so the set-up runs on to its end after the failed call.
    EXPECT_EQ(machine.count(Service::load_dac), 1u);
}

// A row provokes the refusal by its mode or granularity, by a failing call, or by a changed answer
// to the line-length call. An empty optional leaves the card's own behaviour in place.
struct RefusalCase {
    const char* name;
    uint16_t mode;
    uint16_t granularity;
    std::optional<VesaFault> fault;
    std::optional<uint16_t> line_length_result;
    const char* message;
    uint8_t exit_code;
    // Tells refusals made before the mode switch from those made after it. A set-mode call that
    // fails counts as made too.
    bool mode_set;  // the set-mode call was made
};

TEST(SetUpDisplay, RefusalsGiveTheirMessageAndExitCode) {
    // The rows also pin the order of the checks. A low or unknown mode number, a failed
    // information call and a zero granularity stop before the mode is set, while an unsuited
    // colour depth or size is refused after it. Line-length trouble comes last and has its own
    // message and exit code 3.
    const RefusalCase cases[] = {
        {"mode information fails", 0x101, 64, VesaFault{Service::vesa_mode_info, 0, 0x014F}, {},
         message_mode_not_supported, 1, false},
        {"mode unknown to the card", 0x102, 64, {}, {}, message_mode_not_supported, 1, false},
        {"mode below 101h", 0x100, 64, {}, {}, message_mode_needed, 1, false},
        {"granularity 0", 0x101, 0, {}, {}, message_mode_not_supported, 1, false},
        {"set mode fails", 0x105, 64, VesaFault{Service::vesa_set_mode, 0, 0x014F}, {},
         message_mode_not_supported, 1, true},
        {"15 bits 110h", 0x110, 64, {}, {}, message_mode_needed, 1, true},
        {"15 bits 116h", 0x116, 64, {}, {}, message_mode_needed, 1, true},
        {"24 bits 112h", 0x112, 64, {}, {}, message_mode_needed, 1, true},
        {"24 bits 118h", 0x118, 64, {}, {}, message_mode_needed, 1, true},
        {"1280 x 1024", 0x107, 64, {}, {}, message_mode_needed, 1, true},
        {"line length fails", 0x103, 64, VesaFault{Service::vesa_set_line_length, 0, 0x024F}, {},
         message_no_scanline, 3, true},
        {"line length not 1024", 0x101, 64, {}, uint16_t{1000}, message_no_scanline, 3, true},
        {"line length 1536", 0x114, 4, {}, uint16_t{1536}, message_no_scanline, 3, true},
        // 16384 bytes a line: not even 8 lines fit the 64 KB window.
        {"line too long for a window block", 0x103, 64, {}, uint16_t{16384}, message_no_scanline, 3, true},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestMachine machine(testing::machine_config(4 * mb, c.granularity));
        if (c.fault) machine.inject_fault(*c.fault);
        if (c.line_length_result) machine.set_line_length_result(*c.line_length_result);
        RecordingFail fail;
        ScreenGeometry g;
        // A marker value: if a refused set-up wrote its half-computed pitch to the caller's
        // geometry, the last check of the loop would see it.
        g.pitch = 0x1234;  // untouched on failure
        bool single = false;
        uint16_t text_colour = 63;
        EXPECT_FALSE(set_up_display(machine, fail, c.mode, single, text_colour, testing::patterned_palette(), g));
        // Must be fatal, since the next two lines read through failure, which is empty when
        // nothing was reported.
        ASSERT_TRUE(fail.failure);
        EXPECT_EQ(fail.failure->message, c.message);
        EXPECT_EQ(fail.failure->exit_code, c.exit_code);
        EXPECT_EQ(machine.count(Service::vesa_set_mode), c.mode_set ? 1u : 0u);
        // The palette load has to come after all the checks, so none of these refusals may reach
        // it.
        EXPECT_EQ(machine.count(Service::load_dac), 0u);
        EXPECT_EQ(g.pitch, 0x1234);
    }
}

TEST(SetUpDisplay, LongerLineFromTheCardGetsShorterWindowBlocks) {
    // A multiple of 1024 pixels other than 1024 itself is accepted; the pitch is
    // what the card says, and a window block shrinks to the lines that fit 64 KB.
    struct Case {
        uint16_t mode;
        // The card's answer is in pixels and the pitch in bytes. In 114h 2048 pixels of two bytes
        // make 4096 bytes, 16 such lines fill 64 KB, and the mask is 15.
        uint16_t pixels;
        uint16_t pitch;
        uint16_t mask;
    } cases[] = {
        {0x103, 2048, 2048, 31},
        {0x114, 2048, 4096, 15},
        {0x101, 4096, 4096, 15},
        {0x103, 8192, 8192, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pixels);
        // 16 MB leaves room for two pages even in the longest row: 1280 lines of 8192 bytes are 10
        // MB.
        SetUpScreen screen(c.mode, 16 * mb, 64, false, c.pixels);
        ASSERT_TRUE(screen.ok);
        EXPECT_EQ(screen.geometry.pitch, c.pitch);
        EXPECT_EQ(screen.geometry.window_line_mask, c.mask);
    }
}

// --- pages ------------------------------------------------------------------------------

struct FlipCase {
    const char* name;
    uint16_t mode;
    uint16_t granularity;
    // Counted in granularity units, so the same mode gives different numbers on different cards:
    // 320 KB is 80 units of 4 KB, and 512 KB is 8 units of 64 KB.
    uint16_t second_page_position;  // window position of line page_height
};

TEST(FlipPages, AlternatesDrawingPageAndDisplayStart) {
    const FlipCase cases[] = {
        {"101h 4 KB", 0x101, 4, 80},     // 512 lines x 640 bytes = 320 KB
        {"101h 64 KB", 0x101, 64, 8},    // 512 KB
        {"103h", 0x103, 64, 10},         // 640 KB
        {"105h", 0x105, 64, 12},         // 768 KB
        {"111h 4 KB", 0x111, 4, 160},    // 512 x 1280 = 640 KB
        {"117h", 0x117, 64, 24},         // 768 x 2048 = 1536 KB
    };
    for (const FlipCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUpScreen screen(c.mode, 4 * mb, c.granularity);
        ASSERT_TRUE(screen.ok);
        // The expectations below hold for two pages; with one page both values would stay 0.
        ASSERT_TRUE(screen.geometry.flipping);
        // The set-up tries the display start itself, so its calls are dropped to leave the three
        // flips alone in the trace.
        screen.machine.clear_trace();
        const uint16_t page = screen.geometry.page_height;

        // Before the first frame: draw the first page, show the second.
        flip_pages(screen.machine, screen.geometry);
        EXPECT_EQ(screen.geometry.drawing_page_offset, 0);
        // The two fields use different units: the shown page is given as a card line, the drawing
        // page as a window position. After each flip they name opposite pages.
        EXPECT_EQ(screen.geometry.shown_first_line, page);
        flip_pages(screen.machine, screen.geometry);
        EXPECT_EQ(screen.geometry.drawing_page_offset, c.second_page_position);
        EXPECT_EQ(screen.geometry.shown_first_line, 0);
        flip_pages(screen.machine, screen.geometry);
        EXPECT_EQ(screen.geometry.drawing_page_offset, 0);
        EXPECT_EQ(screen.geometry.shown_first_line, page);

        const auto starts = screen.machine.trace_of(Service::vesa_set_display_start);
        ASSERT_EQ(starts.size(), 3u);
        // The third flip repeats the first, which shows that the cycle has length two.
        const uint32_t expected_lines[] = {page, 0, page};
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(starts[i].args[0], 0u);
            EXPECT_EQ(starts[i].args[1], expected_lines[i]);
            EXPECT_TRUE(starts[i].ok);
        }
        EXPECT_EQ(screen.machine.card().display_start_line(), page);
        // The second page's window position is the card offset of its line 0.
        EXPECT_EQ(uint32_t{c.second_page_position} * c.granularity * 1024, uint32_t{page} * screen.geometry.pitch);
    }
}

TEST(FlipPages, OnePageIsDrawnAndShownWithoutDisplayStartCalls) {
    // At 1 KB a line, 1 MB holds 1024 lines, short of the 1280 that two pages of 640 need.
    SetUpScreen screen(0x103, 1 * mb);
    ASSERT_TRUE(screen.ok);
    ASSERT_FALSE(screen.geometry.flipping);
    screen.machine.clear_trace();
    for (int i = 0; i < 3; ++i) {
        flip_pages(screen.machine, screen.geometry);
        EXPECT_EQ(screen.geometry.drawing_page_offset, 0);
        EXPECT_EQ(screen.geometry.shown_first_line, 0);
    }
    EXPECT_EQ(screen.machine.count(Service::vesa_set_display_start), 0u);
}

// Fills the first `bytes` of video memory with a marker through window A.
void fill_memory(platform::TestMachine& machine, uint32_t bytes, uint8_t marker) {
    // Each step writes a full 64 KB, so the size has to be a multiple of 64 KB or the last step
    // would run past it.
    for (uint32_t kb = 0; kb < bytes / 1024; kb += 64) {
        // The window position is in granularity units: 64 KB further on is 16 units of 4 KB or one
        // of 64 KB. A fatal failure here leaves this helper but not the test that called it.
        ASSERT_EQ(machine.card().set_window(0, static_cast<uint16_t>(kb / machine.card().config().granularity_kb)),
                  platform::vesa_ok);
        std::memset(machine.card().video_window(0xA000), marker, 64 * 1024);
    }
}

struct ClearCase {
    const char* name;
    uint16_t mode;
    uint32_t memory;
    uint16_t granularity;
    // Whole windows are counted, one for each window block, so this can exceed the bytes of the
    // pages. In 101h with 4 KB granularity the 1024 lines are 640 KB, but their 16 blocks of 64
    // lines clear 16 windows, or 1024 KB.
    uint32_t cleared_kb;  // from the start of memory
    uint16_t reported_line_pixels = 0;  // the line-length call's answer, 0: the card's
};

TEST(ClearPages, ZeroesEveryPageInWindowSteps) {
    const ClearCase cases[] = {
        {"101h 4 KB, two pages", 0x101, 4 * mb, 4, 1024},
        {"101h 64 KB, two pages", 0x101, 4 * mb, 64, 1024},
        {"103h one page", 0x103, 1 * mb, 64, 640},
        {"105h two pages", 0x105, 4 * mb, 64, 1536},
        {"111h 4 KB, two pages", 0x111, 4 * mb, 4, 2048},
        {"117h two pages", 0x117, 4 * mb, 64, 3072},
        {"103h with 2048-byte lines", 0x103, 4 * mb, 64, 2560, 2048},
    };
    for (const ClearCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUpScreen screen(c.mode, c.memory, c.granularity, false, c.reported_line_pixels);
        ASSERT_TRUE(screen.ok);
        // All of the memory gets a non-zero marker first; otherwise bytes that were zero already
        // would pass as cleared.
        fill_memory(screen.machine, c.memory, 0xA5);
        screen.machine.clear_trace();

        clear_pages(screen.machine, screen.geometry);

        const auto& memory = screen.machine.card().memory();
        const uint32_t cleared = c.cleared_kb * 1024;
        // Both pages, line 0 to page_height, lie inside the cleared bytes.
        const uint32_t pages = screen.geometry.flipping ? 2 : 1;
        ASSERT_LE(pages * screen.geometry.page_height * uint32_t{screen.geometry.pitch}, cleared);
        for (uint32_t i = 0; i < cleared; ++i) ASSERT_EQ(memory[i], 0) << "byte " << i;
        // Guards the read of the first byte past the cleared range, which must still hold the
        // marker to show that clearing stopped there.
        if (cleared < c.memory) {
            EXPECT_EQ(memory[cleared], 0xA5);
        }

        const auto windows = screen.machine.trace_of(Service::vesa_set_window);
        ASSERT_EQ(windows.size(), c.cleared_kb / 64);
        for (size_t i = 0; i < windows.size(); ++i) {
            EXPECT_EQ(windows[i].args[0], 0u);
            // Step i starts at i times 64 KB, so with 4 KB granularity the positions run 0, 16, 32
            // and with 64 KB they run 0, 1, 2.
            EXPECT_EQ(windows[i].args[1], i * 64 / c.granularity);
        }
    }
}

}  // namespace
}  // namespace kaz::display
