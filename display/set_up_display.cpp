// The VESA mode set-up: mode information, mode set, the checks on what the mode
// gives, the logical line length, one or two pages, the DAC.
#include "display/screen.h"

namespace kaz::display {

namespace {

using platform::vesa_ok;

// Real-mode window A has 64 KB; the player banks it in blocks of that size.
constexpr uint32_t window_bytes = 64u * 1024;
// A window block holds at least one doubled strip, and a frame's top line (a
// multiple of 8) then always starts a strip inside one block.
constexpr uint32_t min_block_lines = 8;

// Raises the screen width to whole lines of 1024 pixels, at least one.
uint32_t line_pixels_for(uint16_t screen_width) {
    const uint32_t lines = (uint32_t{screen_width} + line_pixels - 1) / line_pixels;
    return (lines == 0 ? 1 : lines) * line_pixels;
}

// The logical line is set to 1024 pixels when the mode's own line cannot be
// banked by window block: always at 800 pixels (800 x 64 lines is not a whole
// number of KB), at any width other than 1024 when the granularity exceeds 8 KB.
bool needs_line_length(uint16_t screen_width, uint16_t granularity) {
    if (screen_width == 800) return true;
    if (screen_width == 1024) return false;
    return granularity > max_granularity_for_short_lines;
}

bool refuse(FailHandler& failure, const char* message, uint8_t exit_code) {
    failure.fail(message, exit_code);
    return false;
}

}  // namespace

bool set_up_display(platform::Machine& machine, FailHandler& failure, uint16_t mode_number,
                    bool& single_page, uint16_t& text_colour, const PaletteTable& palette,
                    ScreenGeometry& geometry) {
    platform::ModeInfoBlock info;
    if (machine.vesa_mode_info(mode_number, info) != vesa_ok) {
        return refuse(failure, message_mode_not_supported, exit_display_error);
    }
    if (mode_number < first_accepted_mode) return refuse(failure, message_mode_needed, exit_display_error);
    // Every window position is a multiple of the granularity; a card that reports
    // none cannot be banked.
    if (info.WinGranularity == 0) return refuse(failure, message_mode_not_supported, exit_display_error);
    if (machine.vesa_set_mode(mode_number) != vesa_ok) {
        return refuse(failure, message_mode_not_supported, exit_display_error);
    }

    ScreenGeometry g;
    g.bits_per_pixel = info.BitsPerPixel;
    if (g.bits_per_pixel != 8 && g.bits_per_pixel != 16) {
        return refuse(failure, message_mode_needed, exit_display_error);
    }
    g.bytes_per_pixel = static_cast<uint16_t>(g.bits_per_pixel / 8);
    g.window_line_mask =
        static_cast<uint16_t>(window_bytes / (line_pixels_for(info.XResolution) * g.bytes_per_pixel) - 1);
    if (g.bits_per_pixel != 8) text_colour = direct_colour_white;

    if (info.YResolution > max_screen_height) return refuse(failure, message_mode_needed, exit_display_error);
    g.screen_height = info.YResolution;
    g.page_height = static_cast<uint16_t>((g.screen_height + page_line_step - 1) & ~(page_line_step - 1));
    if (info.XResolution > max_screen_width) return refuse(failure, message_mode_needed, exit_display_error);
    g.screen_width = info.XResolution;
    g.granularity = info.WinGranularity;
    g.window_segment = info.WinASegment;

    const bool line_length_set = needs_line_length(g.screen_width, g.granularity);
    if (line_length_set) {
        uint16_t bytes_per_line = 0;
        uint16_t pixels_per_line = 0;
        uint16_t max_lines = 0;
        const auto pixels = static_cast<uint16_t>(line_pixels_for(g.screen_width));
        if (machine.vesa_set_line_length(pixels, bytes_per_line, pixels_per_line, max_lines) != vesa_ok ||
            pixels_per_line % line_pixels != 0) {
            return refuse(failure, message_no_scanline, exit_no_scanline);
        }
        g.pitch = bytes_per_line;
        // Two pages need twice the page height in lines.
        if (max_lines / 2 < g.page_height) single_page = true;
    } else {
        g.pitch = info.BytesPerScanLine;
    }
    // The window blocks assume lines of at most 1024 pixels.  A card that answers
    // with a longer line gets blocks of fewer lines, so that a block still fits the
    // 64 KB of window A; a strip (up to 8 lines) must still fit one block.
    uint32_t block_lines = uint32_t{g.window_line_mask} + 1;
    while (block_lines > 0 && block_lines * g.pitch > window_bytes) block_lines /= 2;
    if (block_lines < min_block_lines) {
        return line_length_set ? refuse(failure, message_no_scanline, exit_no_scanline)
                               : refuse(failure, message_mode_not_supported, exit_display_error);
    }
    g.window_line_mask = static_cast<uint16_t>(block_lines - 1);

    // A card that cannot move the display start shows one page only.
    const bool start_works = machine.vesa_set_display_start(0, 0) == vesa_ok;
    g.flipping = start_works && !single_page && info.NumberOfImagePages > 0;
    g.page_toggle = true;
    g.drawing_page_offset = 0;
    g.shown_first_line = 0;

    machine.load_dac(palette.data());
    geometry = g;
    return true;
}

}  // namespace kaz::display
