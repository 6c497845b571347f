// The emulated SVGA card.
//
// Video memory is one linear array.  Window A shows it from window_base() on;
// a pointer for segment S inside the window is window_base() + (S - A000h) x 16.
// Past the 64 KB of the window the pointer simply runs on through video memory
// and then into the slack behind it: a real card would put other memory there,
// and the player never writes that far, but whatever it writes stays inside the
// card's own buffer.
#include "platform/svga_card.h"

#include <algorithm>
#include <cstring>

#include "platform/machine.h"

namespace kaz::platform {

namespace {

// VESA 1.2 AX results besides vesa_ok: the function is supported but failed.
constexpr uint16_t vesa_failed = 0x014F;

// Window A spans 64 KB of the real-mode address space.
constexpr uint32_t window_size_kb = 64;
constexpr uint32_t window_paragraphs = window_size_kb * 1024 / 16;

struct VesaMode {
    uint16_t number;
    uint16_t width;
    uint16_t height;
    uint16_t bits_per_pixel;
};

// The VESA 1.2 graphics modes the card knows.
constexpr VesaMode vesa_modes[] = {
    {0x100, 640, 400, 8},   {0x101, 640, 480, 8},   {0x103, 800, 600, 8},
    {0x105, 1024, 768, 8},  {0x107, 1280, 1024, 8}, {0x110, 640, 480, 15},
    {0x113, 800, 600, 15},  {0x116, 1024, 768, 15}, {0x111, 640, 480, 16},
    {0x114, 800, 600, 16},  {0x117, 1024, 768, 16}, {0x112, 640, 480, 24},
    {0x115, 800, 600, 24},  {0x118, 1024, 768, 24},
};

const VesaMode* find_mode(uint16_t number) {
    for (const VesaMode& mode : vesa_modes) {
        if (mode.number == number) return &mode;
    }
    return nullptr;
}

uint16_t bytes_for(uint16_t bits_per_pixel) { return static_cast<uint16_t>((bits_per_pixel + 7) / 8); }

// Memory models of the mode information block.
constexpr uint8_t model_packed_pixel = 4;
constexpr uint8_t model_direct_colour = 6;

// Supported, extended information, colour, graphics.
constexpr uint16_t mode_attributes = 0x001B;
// Window exists, readable, writable.
constexpr uint8_t window_attributes = 0x07;

}  // namespace

SvgaCard::SvgaCard(const SvgaCardConfig& config) : config_(config) {
    memory_.reserve(static_cast<size_t>(config_.memory_bytes) + slack_bytes);
    // Zero the slack as well as the memory: construct it all, then shrink the size
    // (the capacity and its contents stay).
    memory_.resize(static_cast<size_t>(config_.memory_bytes) + slack_bytes, 0);
    memory_.resize(config_.memory_bytes);
}

uint16_t SvgaCard::mode_info(uint16_t number, ModeInfoBlock& info) const {
    const VesaMode* mode = find_mode(number);
    if (mode == nullptr) return vesa_failed;
    const uint32_t bytes_per_line = uint32_t{mode->width} * bytes_for(mode->bits_per_pixel);
    const uint32_t page_bytes = bytes_per_line * mode->height;
    // A mode whose one page does not fit in the memory is not offered.
    if (page_bytes > config_.memory_bytes) return vesa_failed;

    info = ModeInfoBlock{};
    info.ModeAttributes = mode_attributes;
    info.WinAAttributes = window_attributes;
    info.WinBAttributes = 0;
    info.WinGranularity = config_.granularity_kb;
    info.WinSize = window_size_kb;
    info.WinASegment = config_.window_segment;
    info.WinBSegment = 0;
    info.WinFuncPtr = 0;
    info.BytesPerScanLine = static_cast<uint16_t>(bytes_per_line);
    info.XResolution = mode->width;
    info.YResolution = mode->height;
    info.XCharSize = 8;
    info.YCharSize = 16;
    info.NumberOfPlanes = 1;
    info.BitsPerPixel = static_cast<uint8_t>(mode->bits_per_pixel);
    info.NumberOfBanks = 1;
    info.MemoryModel = mode->bits_per_pixel == 8 ? model_packed_pixel : model_direct_colour;
    info.BankSize = 0;
    info.NumberOfImagePages = static_cast<uint8_t>(std::min<uint32_t>(config_.memory_bytes / page_bytes - 1, 255));
    info.Reserved = 1;
    return vesa_ok;
}

uint16_t SvgaCard::set_mode(uint16_t number) {
    ModeInfoBlock info;
    if (mode_info(number, info) != vesa_ok) return vesa_failed;
    graphics_ = true;
    mode_ = number;
    width_ = info.XResolution;
    height_ = info.YResolution;
    bits_per_pixel_ = info.BitsPerPixel;
    bytes_per_pixel_ = bytes_for(info.BitsPerPixel);
    bytes_per_line_ = info.BytesPerScanLine;
    start_pixel_ = 0;
    start_line_ = 0;
    window_position_ = 0;
    // The BIOS clears video memory; the slack is cleared too so that nothing a
    // previous program left there survives.
    std::memset(memory_.data(), 0, static_cast<size_t>(config_.memory_bytes) + slack_bytes);
    ++generation_;
    return vesa_ok;
}

uint16_t SvgaCard::set_window(uint16_t window, uint16_t position) {
    // Only window A exists.  A position past the end of memory is refused and the
    // window stays where it was.
    if (window != 0) return vesa_failed;
    if (uint64_t{position} * config_.granularity_kb * 1024 >= config_.memory_bytes) return vesa_failed;
    window_position_ = position;
    return vesa_ok;
}

uint16_t SvgaCard::set_line_length(uint16_t pixels, uint16_t& bytes_per_line, uint16_t& pixels_per_line,
                                   uint16_t& max_lines) {
    if (!graphics_ || pixels < width_) return vesa_failed;
    const uint32_t bytes = uint32_t{pixels} * bytes_per_pixel_;
    if (bytes > 0xFFFF || bytes * height_ > config_.memory_bytes) return vesa_failed;
    bytes_per_line_ = static_cast<uint16_t>(bytes);
    start_pixel_ = 0;
    start_line_ = 0;
    ++generation_;
    bytes_per_line = bytes_per_line_;
    pixels_per_line = pixels;
    max_lines = static_cast<uint16_t>(std::min<uint32_t>(config_.memory_bytes / bytes, 0xFFFF));
    return vesa_ok;
}

uint16_t SvgaCard::set_display_start(uint16_t first_pixel, uint16_t first_line) {
    // The shown screen must lie inside video memory.
    if (!graphics_) return vesa_failed;
    const uint64_t start = uint64_t{first_line} * bytes_per_line_ + uint64_t{first_pixel} * bytes_per_pixel_;
    const uint64_t shown = uint64_t{height_ - 1u} * bytes_per_line_ + uint64_t{width_} * bytes_per_pixel_;
    if (start + shown > config_.memory_bytes) return vesa_failed;
    start_pixel_ = first_pixel;
    start_line_ = first_line;
    ++generation_;
    return vesa_ok;
}

void SvgaCard::load_dac(const uint8_t* colours) {
    // The DAC keeps six bits per component.
    for (size_t i = 0; i < dac_.size(); ++i) dac_[i] = colours[i] & 0x3F;
    ++generation_;
}

void SvgaCard::set_text_mode() {
    graphics_ = false;
    mode_ = 0x0003;
    width_ = 0;
    height_ = 0;
    bits_per_pixel_ = 0;
    bytes_per_pixel_ = 0;
    bytes_per_line_ = 0;
    start_pixel_ = 0;
    start_line_ = 0;
    window_position_ = 0;
    ++generation_;
}

uint8_t* SvgaCard::video_window(uint16_t segment) {
    // memory_.data() + memory_bytes starts the slack; segments outside window A
    // get it as a scratch area.
    uint8_t* const slack = memory_.data() + config_.memory_bytes;
    if (segment < config_.window_segment) return slack;
    const uint32_t paragraph = uint32_t{segment} - config_.window_segment;
    if (paragraph >= window_paragraphs) return slack;
    return memory_.data() + window_base() + paragraph * 16;
}

bool SvgaCard::in_graphics_mode() const { return graphics_; }
uint16_t SvgaCard::current_mode() const { return mode_; }
uint16_t SvgaCard::screen_width() const { return width_; }
uint16_t SvgaCard::screen_height() const { return height_; }
uint16_t SvgaCard::bits_per_pixel() const { return bits_per_pixel_; }
uint16_t SvgaCard::bytes_per_pixel() const { return bytes_per_pixel_; }
uint16_t SvgaCard::bytes_per_line() const { return bytes_per_line_; }
uint16_t SvgaCard::display_start_line() const { return start_line_; }
uint16_t SvgaCard::display_start_pixel() const { return start_pixel_; }
uint16_t SvgaCard::window_position() const { return window_position_; }
const std::array<uint8_t, 768>& SvgaCard::dac() const { return dac_; }
const std::vector<uint8_t>& SvgaCard::memory() const { return memory_; }
uint32_t SvgaCard::display_generation() const { return generation_; }
const SvgaCardConfig& SvgaCard::config() const { return config_; }

uint32_t SvgaCard::window_base() const { return uint32_t{window_position_} * config_.granularity_kb * 1024; }

uint32_t SvgaCard::display_start_offset() const {
    return uint32_t{start_line_} * bytes_per_line_ + uint32_t{start_pixel_} * bytes_per_pixel_;
}

}  // namespace kaz::platform
