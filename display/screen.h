// The VESA screen as the player uses it: the mode set-up, the two display
// pages, the placement of each frame and the addressing of every strip.
//
// The screen is drawn through window A in banked mode.  Video memory is thought
// of in lines of 1024 pixels: a window block of 64 lines (8 bits per pixel) or
// 32 lines (16 bits per pixel) is exactly 64 KB at that line length, so one
// window position serves a whole block and a strip of 4 or 8 lines addressed
// by a segment inside the block never crosses the window's end.
//
// Every call to the card goes through kaz::platform::Machine.  Failures go to
// the player's error exit through FailHandler, so the display knows nothing of
// the player.
#pragma once

#include <array>
#include <cstdint>

#include "display/palette.h"
#include "platform/machine.h"

namespace kaz::display {

// --- messages and exit codes of the display set-up ------------------------------
inline constexpr const char* message_mode_not_supported =
    "Video card does not support desired VESA mode, try VESA driver e.g. UNIVBE.";
inline constexpr const char* message_mode_needed =
    "Program needs VESA video mode 101 (default), 103, 105, 111, 114 or 117.";
inline constexpr const char* message_no_scanline =
    "VGA BIOS does not support programmable scanline, try mode 105, 117 or UNIVBE.";
inline constexpr uint8_t exit_display_error = 1;
inline constexpr uint8_t exit_no_scanline = 3;

// --- limits ------------------------------------------------------------------------
// Lower mode numbers are the standard VGA modes and the 640 x 400 mode 100h.
inline constexpr uint16_t first_accepted_mode = 0x101;
// The window blocks hold whole 1024-pixel lines, so no wider screen fits them.
inline constexpr uint16_t max_screen_width = 1024;
// The tallest screen the player lays out two pages for (1024 x 768).
inline constexpr uint16_t max_screen_height = 768;
// The logical line length the player asks for: one line per KB at 8 bits per pixel.
inline constexpr uint16_t line_pixels = 1024;
// A page starts on a multiple of 64 lines so that it starts a window block.
inline constexpr uint16_t page_line_step = 64;
// Above this window granularity (KB) a 640-pixel line cannot be banked by block.
inline constexpr uint16_t max_granularity_for_short_lines = 8;
// Lines of one strip, at normal size and doubled.
inline constexpr int strip_lines = 4;
inline constexpr int doubled_strip_lines = 8;
// Text colour in the 65,536-colour modes: white.
inline constexpr uint16_t direct_colour_white = 0xFFFF;

// The player's error exit: prints the message and ends the program with the
// exit code.  It is not expected to return; if it does, the display gives up the
// operation that failed (set_up_display returns false).
class FailHandler {
public:
    virtual void fail(const char* message, uint8_t exit_code) = 0;

protected:
    ~FailHandler() = default;
};

// The screen, set by set_up_display; the page fields change with every flip.
struct ScreenGeometry {
    uint16_t screen_width = 0;    // XResolution, at most 1024
    uint16_t screen_height = 0;   // YResolution, at most 768
    uint16_t page_height = 0;     // screen height raised to a multiple of 64 lines
    uint16_t bits_per_pixel = 0;  // 8 or 16
    uint16_t bytes_per_pixel = 0; // 1 or 2
    uint16_t pitch = 0;           // bytes from one screen line to the next
    uint16_t granularity = 0;      // window granularity in KB, never 0 once set up
    uint16_t window_segment = 0;   // real-mode segment of window A
    uint16_t window_line_mask = 0; // 63 at 8 bits per pixel, 31 at 16: lines per window block - 1
    bool flipping = false;         // two pages are used
    bool page_toggle = true;       // which page is drawn; on at start, so the first flip shows page two
    uint16_t drawing_page_offset = 0;  // window position (granularity units) of the drawing page's line 0
    uint16_t shown_first_line = 0;     // first screen line of the shown page: 0 or page_height
};

// One frame on the screen, set by place_frame and moved on strip by strip.
// Lines are screen lines within the drawing page.  They are kept in 32 bits so
// that no frame size or pan, however large, can wrap them.
struct FramePlacement {
    uint32_t shown_width = 0;   // the frame's width, doubled in xpand
    uint32_t shown_height = 0;  // the frame's height, doubled in xpand
    bool xpand = false;
    int32_t current_line = 0;   // first line of the current strip; negative above the screen
    int32_t end_line = 0;       // strips are drawn while current_line is below it
    uint16_t strip_segment = 0; // segment whose offset 0 is the strip's first line
    uint16_t left_offset = 0;   // the frame's left edge, in bytes
    bool first_strip_flag = true;
    uint16_t frame_width = 0;   // the header's width, in frame pixels
};

// What the decoder needs for one strip, handed to it as it stands.  The strip
// area is 4 screen lines (8 doubled) of `pitch` bytes from `strip`; the decoder
// writes nothing outside the first `line_bytes` bytes of each of them.
struct StripTarget {
    uint8_t* strip = nullptr;      // byte 0 of the strip's first screen line (window A at strip_segment)
    uint16_t left_offset = 0;      // the frame's left edge, in bytes from `strip`
    uint16_t pitch = 0;            // bytes from one screen line to the next
    uint16_t line_bytes = 0;       // bytes of a line that may be written (the pitch on the screen)
    uint16_t bytes_per_pixel = 0;
    int16_t current_line = 0;      // negative: the strip lies above the screen, draw nothing
    bool first_strip_flag = true;  // no strip of this frame has been on the screen yet
    uint16_t width = 0;            // frame width in pixels (width / 4 blocks)
};

// Queries and sets the VESA mode, derives the geometry, sets the logical line
// length where the banking needs it, decides between one and two pages and loads
// the DAC.  May turn `single_page` on; sets `text_colour` to white in 16-bit modes.
// On failure calls `failure` and returns false.
bool set_up_display(platform::Machine& machine, FailHandler& failure, uint16_t mode_number,
                    bool& single_page, uint16_t& text_colour, const PaletteTable& palette,
                    ScreenGeometry& geometry);

// Shows the page just drawn and makes the other one the drawing page (two pages),
// or keeps drawing into the one visible page.
void flip_pages(platform::Machine& machine, ScreenGeometry& geometry);

// Zeroes every page in 64 KB window steps.
void clear_pages(platform::Machine& machine, const ScreenGeometry& geometry);

// Places a frame of `width` x `height` pixels (its header's) on the drawing page
// and positions the window for its first strip.
void place_frame(platform::Machine& machine, const ScreenGeometry& geometry, uint16_t width,
                 uint16_t height, bool xpand, int16_t vertical_pan, FramePlacement& placement);

// True while the current strip starts above the end line.
inline bool strip_on_frame(const FramePlacement& placement) {
    return placement.current_line < placement.end_line;
}

// Before a strip: moves the window when the strip begins a window block and
// returns where the decoder writes it.
StripTarget begin_strip(platform::Machine& machine, const ScreenGeometry& geometry,
                        FramePlacement& placement);

// After a strip: steps the segment and the current line down by one strip.
void end_strip(const ScreenGeometry& geometry, FramePlacement& placement);

// Sets window A for a screen line counted from the card's line 0 (shown page:
// line + shown_first_line) and returns the segment whose offset 0 is that line.
// The lines that follow it up to the end of its window block lie in the same window.
uint16_t address_card_line(platform::Machine& machine, const ScreenGeometry& geometry, uint32_t line);

}  // namespace kaz::display
