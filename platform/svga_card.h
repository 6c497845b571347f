// The emulated SVGA card: video memory, window A, granularity, logical line
// length, display start and DAC, with the VESA 1.2 mode list.
//
// One model serves both machines: the host machine shows its visible page in a
// window, the test machine inspects it.  Neither the window nor any tracing
// lives here; the card only changes and reports its own state.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/vesa.h"

namespace kaz::platform {

struct SvgaCardConfig {
    uint32_t memory_bytes = 4u * 1024 * 1024;  // the host's card: 4 MB
    uint16_t granularity_kb = 64;              // 64 and 4 are both real-world values
    uint16_t window_segment = 0xA000;
};

// Every write that starts within window_write_reach bytes of a pointer from
// video_window(segment), for segments A000h..AFFFh (or any other segment, which
// gets a scratch area), lands in memory the card owns: video memory or the slack
// behind it.  A damaged stream can thus never make the player write out of bounds.
inline constexpr uint32_t window_write_reach = 1024u * 1024;

class SvgaCard {
public:
    explicit SvgaCard(const SvgaCardConfig& config = {});
    // The slack behind video memory lives in the vector's spare capacity, which a
    // copy would not carry; moving keeps the buffer.
    SvgaCard(const SvgaCard&) = delete;
    SvgaCard& operator=(const SvgaCard&) = delete;
    SvgaCard(SvgaCard&&) = default;
    SvgaCard& operator=(SvgaCard&&) = default;

    // The VESA services, with the AX results of the real BIOS (004Fh = worked).
    uint16_t mode_info(uint16_t mode, ModeInfoBlock& info) const;  // 4F01h
    uint16_t set_mode(uint16_t mode);                               // 4F02h
    uint16_t set_window(uint16_t window, uint16_t position);        // 4F05h
    uint16_t set_line_length(uint16_t pixels, uint16_t& bytes_per_line, uint16_t& pixels_per_line,
                             uint16_t& max_lines);                  // 4F06h BL=00h
    uint16_t set_display_start(uint16_t first_pixel, uint16_t first_line);  // 4F07h
    void load_dac(const uint8_t* colours);                          // AX=1012h, 256 entries
    void set_text_mode();                                           // AX=0003h
    uint8_t* video_window(uint16_t segment);

    // State, for the window that shows the card and for tests.
    bool in_graphics_mode() const;
    uint16_t current_mode() const;
    uint16_t screen_width() const;
    uint16_t screen_height() const;
    uint16_t bits_per_pixel() const;
    uint16_t bytes_per_line() const;
    uint16_t display_start_line() const;
    uint16_t display_start_pixel() const;
    uint16_t window_position() const;  // in granularity units
    const std::array<uint8_t, 768>& dac() const;
    const std::vector<uint8_t>& memory() const;  // memory_bytes long
    uint32_t display_generation() const;  // changes whenever what is shown may change
    const SvgaCardConfig& config() const;
    uint16_t bytes_per_pixel() const;       // 1, 2 or 3 in graphics modes, 0 in text mode
    uint32_t window_base() const;           // byte offset in video memory of window A's start
    uint32_t display_start_offset() const;  // byte offset of the first shown pixel

    // Bytes behind video memory that absorb stray writes: the reach plus the
    // largest offset of a segment inside window A.
    static constexpr uint32_t slack_bytes = window_write_reach + 64u * 1024;

private:
    SvgaCardConfig config_;
    // memory_bytes long; its capacity holds slack_bytes more, zeroed, never resized.
    std::vector<uint8_t> memory_;
    bool graphics_ = false;
    uint16_t mode_ = 0x0003;
    uint16_t width_ = 0;
    uint16_t height_ = 0;
    uint16_t bits_per_pixel_ = 0;
    uint16_t bytes_per_pixel_ = 0;
    uint16_t bytes_per_line_ = 0;
    uint16_t start_pixel_ = 0;
    uint16_t start_line_ = 0;
    uint16_t window_position_ = 0;
    std::array<uint8_t, 768> dac_{};
    uint32_t generation_ = 0;
};

}  // namespace kaz::platform
