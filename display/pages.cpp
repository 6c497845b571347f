// The two display pages: flipping between them and clearing them.
#include "display/screen.h"

#include <algorithm>
#include <cstring>

namespace kaz::display {

namespace {

// A page is cleared in window steps of 64 KB: 64 lines of 1024 pixels.
constexpr uint32_t clear_step_kb = 64;
constexpr uint32_t clear_step_bytes = clear_step_kb * 1024;

// Window position (granularity units) of the second page's first line.
uint16_t second_page_position(const ScreenGeometry& geometry) {
    const uint32_t kb = uint32_t{geometry.pitch} * geometry.page_height / 1024;
    return static_cast<uint16_t>(kb / geometry.granularity);
}

}  // namespace

void flip_pages(platform::Machine& machine, ScreenGeometry& geometry) {
    geometry.drawing_page_offset = 0;
    if (!geometry.flipping) return;
    geometry.page_toggle = !geometry.page_toggle;
    if (geometry.page_toggle) {
        geometry.drawing_page_offset = second_page_position(geometry);
        geometry.shown_first_line = 0;
    } else {
        geometry.shown_first_line = geometry.page_height;
    }
    // At once, without waiting for the vertical retrace.
    machine.vesa_set_display_start(0, geometry.shown_first_line);
}

void clear_pages(platform::Machine& machine, const ScreenGeometry& geometry) {
    // One KB per line of 1024 pixels at 8 bits per pixel; a longer line that the
    // card chose counts in full.
    const uint32_t line_bytes = std::max<uint32_t>(geometry.pitch, 1024u * geometry.bytes_per_pixel);
    uint32_t total_kb = (uint32_t{geometry.page_height} * line_bytes + 1023) / 1024;
    if (geometry.flipping) total_kb *= 2;
    for (uint32_t kb = 0; kb < total_kb; kb += clear_step_kb) {
        machine.vesa_set_window(0, static_cast<uint16_t>(kb / geometry.granularity));
        uint8_t* window = machine.video_window(geometry.window_segment);
        std::memset(window, 0, clear_step_bytes);
    }
}

}  // namespace kaz::display
