// Where a frame lies on the drawing page, and the window and segment of each
// of its strips.
#include "display/screen.h"

#include <algorithm>

namespace kaz::display {

namespace {

// Window position (granularity units) of the window block that holds `line`,
// a line counted from the card's line 0.
uint16_t block_position(const ScreenGeometry& geometry, uint32_t line) {
    const uint32_t block_first_line = line & ~uint32_t{geometry.window_line_mask};
    const uint32_t kb = block_first_line * geometry.pitch / 1024;
    return static_cast<uint16_t>(kb / geometry.granularity);
}

// Segment of `line` inside its window block.
uint16_t line_segment(const ScreenGeometry& geometry, uint32_t line) {
    const uint32_t paragraphs = (line & geometry.window_line_mask) * uint32_t{geometry.pitch} / 16;
    return static_cast<uint16_t>(geometry.window_segment + paragraphs);
}

// Sets the window for `line` of the drawing page (0 for lines above the screen).
void position_window(platform::Machine& machine, const ScreenGeometry& geometry, uint32_t line) {
    const auto position = static_cast<uint16_t>(block_position(geometry, line) + geometry.drawing_page_offset);
    machine.vesa_set_window(0, position);
}

// Top line of a frame `shown_height` lines high: centred when it fits; otherwise
// moved by the pan, but never so far that the screen shows anything beyond the
// frame; then aligned down to a multiple of 8 so that no strip straddles two
// window blocks.
int32_t top_line(const ScreenGeometry& geometry, uint32_t shown_height, int16_t vertical_pan) {
    const int32_t c = (int32_t{geometry.screen_height} - static_cast<int32_t>(shown_height)) >> 1;
    int32_t top = c;
    if (c < 0) top = std::clamp(c + int32_t{vertical_pan}, 2 * c, 0);
    return top & ~int32_t{7};
}

// The frame's left edge in bytes: centred, or at the left edge when it is wider
// than the screen.
uint16_t left_offset_for(const ScreenGeometry& geometry, uint32_t shown_width) {
    if (shown_width > geometry.screen_width) return 0;
    const uint32_t spare = geometry.screen_width - shown_width;
    return static_cast<uint16_t>(geometry.bytes_per_pixel == 1 ? spare / 2 : spare);
}

}  // namespace

uint16_t address_card_line(platform::Machine& machine, const ScreenGeometry& geometry, uint32_t line) {
    machine.vesa_set_window(0, block_position(geometry, line));
    return line_segment(geometry, line);
}

void place_frame(platform::Machine& machine, const ScreenGeometry& geometry, uint16_t width,
                 uint16_t height, bool xpand, int16_t vertical_pan, FramePlacement& placement) {
    FramePlacement p;
    p.xpand = xpand;
    p.shown_width = xpand ? 2u * width : width;
    p.shown_height = xpand ? 2u * height : height;
    const int32_t top = top_line(geometry, p.shown_height, vertical_pan);
    const uint32_t first = top < 0 ? 0 : static_cast<uint32_t>(top);
    position_window(machine, geometry, first);
    p.end_line = std::min<int32_t>(top + static_cast<int32_t>(p.shown_height), geometry.screen_height);
    p.strip_segment = line_segment(geometry, first);
    p.left_offset = left_offset_for(geometry, p.shown_width);
    p.first_strip_flag = true;
    p.current_line = top;
    p.frame_width = width;
    placement = p;
}

StripTarget begin_strip(platform::Machine& machine, const ScreenGeometry& geometry,
                        FramePlacement& placement) {
    // A strip that begins a window block (lines above the screen included) takes
    // a new window; the others go on in the window of the strip above.
    if ((placement.current_line & geometry.window_line_mask) == 0) {
        const uint32_t line = placement.current_line < 0 ? 0 : static_cast<uint32_t>(placement.current_line);
        position_window(machine, geometry, line);
        placement.strip_segment = geometry.window_segment;
    }
    StripTarget target;
    target.strip = machine.video_window(placement.strip_segment);
    target.left_offset = placement.left_offset;
    target.pitch = geometry.pitch;
    target.line_bytes = geometry.pitch;
    target.bytes_per_pixel = geometry.bytes_per_pixel;
    // Only the sign matters to the decoder; a line far above the screen stays negative.
    target.current_line = static_cast<int16_t>(std::max<int32_t>(placement.current_line, INT16_MIN));
    target.first_strip_flag = placement.first_strip_flag;
    target.width = placement.frame_width;
    return target;
}

void end_strip(const ScreenGeometry& geometry, FramePlacement& placement) {
    if (placement.current_line >= 0) placement.first_strip_flag = false;
    // Four lines are pitch / 4 paragraphs, eight lines pitch / 2.
    placement.strip_segment =
        static_cast<uint16_t>(placement.strip_segment + (placement.xpand ? geometry.pitch / 2 : geometry.pitch / 4));
    placement.current_line += placement.xpand ? doubled_strip_lines : strip_lines;
}

}  // namespace kaz::display
