// The emulated SVGA card: its mode list, the services' answers, window A and
// the bound that keeps every write inside the card's own memory.
#include "platform/svga_card.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/machine.h"

namespace kaz::platform {
namespace {

constexpr uint32_t mb = 1024u * 1024;

// Settings not passed here keep the defaults of SvgaCardConfig. Tests that build a plain SvgaCard
// rely on those defaults being 4 MB of memory and a granularity of 64 KB.
SvgaCardConfig card_config(uint32_t memory_bytes, uint16_t granularity_kb) {
    SvgaCardConfig config;
    config.memory_bytes = memory_bytes;
    config.granularity_kb = granularity_kb;
    return config;
}

struct ModeCase {
    uint16_t mode;
    uint16_t width;
    uint16_t height;
    uint8_t bits;
    // The 15-bit modes take two bytes per pixel, like the 16-bit ones: 640 pixels give 1280 bytes
    // in mode 110h.
    uint16_t bytes_per_line;
    // Pages beyond the first, so the whole screens that fit, less one: 101h takes 640 * 480 =
    // 307,200 bytes, 4 MB holds 13 of those, and 12 are reported. 118h fits just once, hence 0.
    uint8_t pages_4mb;  // further image pages on a 4 MB card
};

TEST(SvgaCard, ModeListGivesResolutionDepthLineAndPages) {
    const ModeCase cases[] = {
        {0x100, 640, 400, 8, 640, 15},    {0x101, 640, 480, 8, 640, 12},   {0x103, 800, 600, 8, 800, 7},
        {0x105, 1024, 768, 8, 1024, 4},   {0x107, 1280, 1024, 8, 1280, 2}, {0x110, 640, 480, 15, 1280, 5},
        {0x113, 800, 600, 15, 1600, 3},   {0x116, 1024, 768, 15, 2048, 1}, {0x111, 640, 480, 16, 1280, 5},
        {0x114, 800, 600, 16, 1600, 3},   {0x117, 1024, 768, 16, 2048, 1}, {0x112, 640, 480, 24, 1920, 3},
        {0x115, 800, 600, 24, 2400, 1},   {0x118, 1024, 768, 24, 3072, 0},
    };
    const SvgaCard card;
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.mode);
        ModeInfoBlock info;
        ASSERT_EQ(card.mode_info(c.mode, info), vesa_ok);
        EXPECT_EQ(info.XResolution, c.width);
        EXPECT_EQ(info.YResolution, c.height);
        EXPECT_EQ(info.BitsPerPixel, c.bits);
        EXPECT_EQ(info.BytesPerScanLine, c.bytes_per_line);
        EXPECT_EQ(info.NumberOfImagePages, c.pages_4mb);
        EXPECT_EQ(info.WinGranularity, 64);
        EXPECT_EQ(info.WinSize, 64);
        EXPECT_EQ(info.WinASegment, 0xA000);
    }
}

TEST(SvgaCard, ImagePagesAndModesFollowTheMemorySize) {
    // 1 MB: 105h has room for one page only (768 KB); 117h (1.5 MB) is not offered.
    const SvgaCard small(card_config(1 * mb, 4));
    ModeInfoBlock info;
    ASSERT_EQ(small.mode_info(0x105, info), vesa_ok);
    EXPECT_EQ(info.NumberOfImagePages, 0);
    EXPECT_EQ(info.WinGranularity, 4);
    EXPECT_NE(small.mode_info(0x117, info), vesa_ok);
    EXPECT_NE(small.mode_info(0x118, info), vesa_ok);
}

TEST(SvgaCard, UnknownModesFailAndChangeNothing) {
    SvgaCard card;
    ASSERT_EQ(card.set_mode(0x101), vesa_ok);
    // Taken after the successful set_mode, so a later difference can only come from the refused
    // calls below.
    const uint32_t generation = card.display_generation();
    // 8101h is 101h with bit 15 set, so a lookup that masked off the high bits would wrongly
    // accept it.
    for (uint16_t mode : {0x0003, 0x0013, 0x0102, 0x0104, 0x0119, 0x8101, 0xFFFF}) {
        SCOPED_TRACE(mode);
        ModeInfoBlock info;
        EXPECT_NE(card.mode_info(mode, info), vesa_ok);
        EXPECT_NE(card.set_mode(mode), vesa_ok);
    }
    EXPECT_EQ(card.current_mode(), 0x101);
    EXPECT_EQ(card.screen_width(), 640);
    EXPECT_EQ(card.display_generation(), generation);
}

TEST(SvgaCard, SetModeClearsMemoryAndResetsTheScreen) {
    SvgaCard card;
    ASSERT_EQ(card.set_mode(0x105), vesa_ok);
    // Window, display start and memory are moved off their initial state first; otherwise the zero
    // checks after the second set_mode would pass even if it reset nothing. Position 20 puts the
    // fill at 20 * 64 KB = 1,280 KB.
    ASSERT_EQ(card.set_window(0, 20), vesa_ok);
    ASSERT_EQ(card.set_display_start(0, 100), vesa_ok);
    std::memset(card.video_window(0xA000), 0x5A, 64 * 1024);

    const uint32_t generation = card.display_generation();
    ASSERT_EQ(card.set_mode(0x114), vesa_ok);
    EXPECT_NE(card.display_generation(), generation);
    EXPECT_TRUE(card.in_graphics_mode());
    EXPECT_EQ(card.current_mode(), 0x114);
    EXPECT_EQ(card.bits_per_pixel(), 16);
    EXPECT_EQ(card.bytes_per_line(), 1600);
    EXPECT_EQ(card.window_position(), 0);
    EXPECT_EQ(card.display_start_line(), 0);
    ASSERT_EQ(card.memory().size(), 4 * mb);
    // ASSERT leaves at the first wrong byte instead of reporting up to four million failures.
    for (uint8_t byte : card.memory()) ASSERT_EQ(byte, 0);
}

TEST(SvgaCard, LineLengthReportsBytesPixelsAndMaximumLines) {
    struct Case {
        uint32_t memory;
        uint16_t mode;
        uint16_t pixels;
        uint16_t bytes;
        // Memory size divided by the new line length in bytes, whatever the height of the mode: 4
        // MB / 2,048 = 2,048 lines for 111h, where 1,024 pixels take two bytes each.
        uint16_t max_lines;
    };
    const Case cases[] = {
        {4 * mb, 0x103, 1024, 1024, 4096}, {1 * mb, 0x103, 1024, 1024, 1024},
        {4 * mb, 0x111, 1024, 2048, 2048}, {2 * mb, 0x101, 2048, 2048, 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        SvgaCard card(card_config(c.memory, 64));
        ASSERT_EQ(card.set_mode(c.mode), vesa_ok);
        uint16_t bytes = 0, pixels = 0, lines = 0;
        // The length goes in as pixels and comes back in three forms. The card must also adopt it,
        // which the bytes_per_line check covers.
        ASSERT_EQ(card.set_line_length(c.pixels, bytes, pixels, lines), vesa_ok);
        EXPECT_EQ(bytes, c.bytes);
        EXPECT_EQ(pixels, c.pixels);
        EXPECT_EQ(lines, c.max_lines);
        EXPECT_EQ(card.bytes_per_line(), c.bytes);
    }
}

TEST(SvgaCard, LineLengthRefusals) {
    SvgaCard card(card_config(1 * mb, 64));
    uint16_t bytes = 0, pixels = 0, lines = 0;
    EXPECT_NE(card.set_line_length(1024, bytes, pixels, lines), vesa_ok) << "text mode";
    ASSERT_EQ(card.set_mode(0x103), vesa_ok);
    EXPECT_NE(card.set_line_length(640, bytes, pixels, lines), vesa_ok) << "shorter than the screen";
    EXPECT_NE(card.set_line_length(2048, bytes, pixels, lines), vesa_ok) << "600 lines of 2 KB exceed 1 MB";
    // A refused length must not be half applied: the line still has the 800 bytes of mode 103h.
    EXPECT_EQ(card.bytes_per_line(), 800);
}

TEST(SvgaCard, DisplayStartSelectsTheShownLineWithinMemory) {
    SvgaCard card(card_config(1 * mb, 64));
    EXPECT_NE(card.set_display_start(0, 0), vesa_ok) << "text mode";
    ASSERT_EQ(card.set_mode(0x101), vesa_ok);
    uint16_t bytes = 0, pixels = 0, lines = 0;
    // With lines of 1,024 bytes, 1 MB holds exactly 1,024 lines, which sets the limit tested
    // below.
    ASSERT_EQ(card.set_line_length(1024, bytes, pixels, lines), vesa_ok);

    uint32_t generation = card.display_generation();
    ASSERT_EQ(card.set_display_start(0, 512), vesa_ok);
    EXPECT_EQ(card.display_start_line(), 512);
    EXPECT_EQ(card.display_start_offset(), 512u * 1024);
    EXPECT_NE(card.display_generation(), generation);

    // 544 + 480 lines of 1 KB fill the 1 MB exactly; one more line does not fit.
    EXPECT_EQ(card.set_display_start(0, 544), vesa_ok);
    generation = card.display_generation();
    EXPECT_NE(card.set_display_start(0, 545), vesa_ok);
    EXPECT_EQ(card.display_start_line(), 544);
    EXPECT_EQ(card.display_generation(), generation);
}

TEST(SvgaCard, DacKeepsSixBitsAndTextModeLeavesGraphics) {
    SvgaCard card;
    ASSERT_EQ(card.set_mode(0x101), vesa_ok);
    uint8_t colours[768];
    // The cast wraps at 256, so the table holds 0 to 255 three times. Entry 767 is 255, whose low
    // six bits are 63, the same as 767 & 0x3F because 256 is a multiple of 64.
    for (int i = 0; i < 768; ++i) colours[i] = static_cast<uint8_t>(i);
    uint32_t generation = card.display_generation();
    card.load_dac(colours);
    EXPECT_NE(card.display_generation(), generation);
    EXPECT_EQ(card.dac()[0], 0);
    EXPECT_EQ(card.dac()[63], 63);
    EXPECT_EQ(card.dac()[64], 0);
    EXPECT_EQ(card.dac()[767], 767 & 0x3F);

    generation = card.display_generation();
    card.set_text_mode();
    EXPECT_NE(card.display_generation(), generation);
    EXPECT_FALSE(card.in_graphics_mode());
    EXPECT_EQ(card.current_mode(), 0x0003);
}

TEST(SvgaCard, WindowAMapsSegmentsOntoTheWindowPosition) {
    for (uint16_t granularity : {64, 4}) {
        SCOPED_TRACE(granularity);
        SvgaCard card(card_config(4 * mb, granularity));
        ASSERT_EQ(card.set_mode(0x101), vesa_ok);
        ASSERT_EQ(card.set_window(0, 3), vesa_ok);
        EXPECT_EQ(card.window_position(), 3);
        // Positions count granularity units, not whole windows: position 3 starts at 196,608 with
        // 64 KB units and at 12,288 with 4 KB units.
        const uint32_t base = 3u * granularity * 1024;
        EXPECT_EQ(card.window_base(), base);
        // Segments are 16 bytes apart, so A001h plus 1 is byte 17, and AFFFh is 4,095 * 16 =
        // 65,520, plus 15 gives 65,535.
        card.video_window(0xA000)[0] = 0x11;
        card.video_window(0xA001)[1] = 0x22;        // 17 bytes in
        card.video_window(0xAFFF)[15] = 0x33;       // the window's last byte
        EXPECT_EQ(card.memory()[base], 0x11);
        EXPECT_EQ(card.memory()[base + 17], 0x22);
        EXPECT_EQ(card.memory()[base + 0xFFFF], 0x33);
    }
}

TEST(SvgaCard, WindowRefusesWindowBAndPositionsPastMemory) {
    SvgaCard card(card_config(1 * mb, 4));
    // Only the start of the window has to lie inside memory: 255 * 4 KB = 1,020 KB is accepted
    // although the 64 KB window runs 60 KB past the end. Position 256 would start at 1 MB itself.
    ASSERT_EQ(card.set_window(0, 255), vesa_ok);  // the last 4 KB
    EXPECT_NE(card.set_window(1, 0), vesa_ok);
    EXPECT_NE(card.set_window(0, 256), vesa_ok);
    EXPECT_NE(card.set_window(0, 0xFFFF), vesa_ok);
    EXPECT_EQ(card.window_position(), 255);
}

// Writes that run past the end of video memory, or through segments outside
// window A, land in the slack: memory keeps its bytes and nothing outside the
// card's buffer is touched (the sanitizer build checks the latter).
TEST(SvgaCard, WritesNearTheEndOfMemoryLandInSlack) {
    for (uint16_t granularity : {64, 4}) {
        SCOPED_TRACE(granularity);
        SvgaCard card(card_config(1 * mb, granularity));
        ASSERT_EQ(card.set_mode(0x101), vesa_ok);
        // The highest position that still starts inside memory: 16 - 1 = 15 with 64 KB units, 256
        // - 1 = 255 with 4 KB units.
        const auto last = static_cast<uint16_t>(1 * mb / (granularity * 1024u) - 1);
        ASSERT_EQ(card.set_window(0, last), vesa_ok);

        // The whole reach from the window's first and from its highest segment.
        std::memset(card.video_window(0xA000), 0xEE, window_write_reach);
        // With 4 KB units memory ends 4,096 bytes into the window, so segment AFFFh, at 65,520,
        // begins 61,424 bytes past the end. The slack must hold that distance plus
        // window_write_reach.
        std::memset(card.video_window(0xAFFF), 0xEE, window_write_reach);
        EXPECT_EQ(card.memory().size(), 1 * mb);
        EXPECT_EQ(card.memory()[1 * mb - 1], 0xEE);

        // Segments outside the window get the scratch area behind memory.
        for (uint16_t segment : {0x0000, 0x9FFF, 0xB000, 0xFFFF}) {
            uint8_t* scratch = card.video_window(segment);
            EXPECT_EQ(scratch, card.memory().data() + card.memory().size());
            std::memset(scratch, 0x77, window_write_reach);
        }
        // Still the zero left by set_mode: a write past the end must not wrap round to the start.
        EXPECT_EQ(card.memory()[0], 0);
        EXPECT_EQ(card.memory()[1 * mb - 1], 0xEE);
    }
}

TEST(SvgaCard, MovingKeepsTheSlack) {
    SvgaCard first(card_config(1 * mb, 64));
    // A move that carried over only the memory().size() visible bytes would lose the slack.
    // Position 15 is the last 64 KB, where segment AFFFh has 16 bytes of memory left and the rest
    // of the fill runs beyond it.
    SvgaCard card(std::move(first));
    ASSERT_EQ(card.set_mode(0x101), vesa_ok);
    ASSERT_EQ(card.set_window(0, 15), vesa_ok);
    std::memset(card.video_window(0xAFFF), 0x42, window_write_reach);
    EXPECT_EQ(card.memory()[1 * mb - 1], 0x42);
}

}  // namespace
}  // namespace kaz::platform
