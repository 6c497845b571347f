// The functions the web page calls: the player's own decoder over a stream
// file held in WebAssembly memory, each frame drawn into the look the page
// asks for and turned into canvas pixels (R, G, B, A bytes) the way the card
// sends the player's pixels to the monitor.
//
// The page's worker finds the records (their offsets and lengths) and asks
// for one frame at a time; a frame is decoded from its record alone, so a
// seek costs one record.
#include <emscripten/emscripten.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "decoder/frame_decode.h"
#include "display/output_tables.h"
#include "display/palette.h"
#include "platform/page_rgb.h"
#include "stream/code_tables.h"
#include "stream/record.h"

namespace {

using kaz::decoder::FrameStatus;
using kaz::decoder::OutputVariant;

// The player's looks: the 256-colour palette with its dithering, the 64
// greys of the B option, and 65,536 colours.
enum Look : int { look_palette = 0, look_grey = 1, look_high_colour = 2 };

// The VESA mode whose colours each look shows.
constexpr uint16_t colour_mode_number = 0x101;
constexpr uint16_t high_colour_mode_number = 0x111;

// Field order of the header as the page reads it.
enum HeaderField { colour_mode, frame_time, width, height, field_count };

// Canvas pixels are R, G, B, A bytes, read here as little-endian words.
constexpr uint32_t canvas_pixel(uint32_t rgb) {
    return 0xFF000000u | (rgb & 0xFF) << 16 | (rgb & 0xFF00) | (rgb >> 16 & 0xFF);
}

std::array<uint32_t, 256> palette_pixels(bool grey) {
    kaz::display::PaletteTable palette;
    kaz::display::build_palette(grey, palette);
    using kaz::platform::dac_to_8bit;
    std::array<uint32_t, 256> pixels{};
    for (unsigned i = 0; i < pixels.size(); ++i) {
        pixels[i] = canvas_pixel(uint32_t{dac_to_8bit(palette.red(i))} << 16 |
                                 uint32_t{dac_to_8bit(palette.green(i))} << 8 | dac_to_8bit(palette.blue(i)));
    }
    return pixels;
}

}  // namespace

// Everything one page's decoder holds; the tables are built once, and the
// surface and pixel buffer are reused from frame to frame.
struct WebPlayer {
    kaz::decoder::FrameDecoder decoder;
    std::vector<uint8_t> file;
    kaz::decoder::Surface surface;
    std::array<uint32_t, 256> colour_pixels = palette_pixels(false);
    std::array<uint32_t, 256> grey_pixels = palette_pixels(true);
    std::vector<uint32_t> high_colour_pixels;
    std::vector<uint32_t> canvas;
    std::array<uint32_t, field_count> header{};

    WebPlayer() : high_colour_pixels(65536) {
        for (uint32_t p = 0; p < high_colour_pixels.size(); ++p) {
            high_colour_pixels[p] = canvas_pixel(kaz::platform::rgb565_to_rgb(static_cast<uint16_t>(p)));
        }
    }
};

namespace {

void to_canvas(WebPlayer& player, Look look) {
    const kaz::decoder::Surface& s = player.surface;
    player.canvas.resize(size_t{s.width} * s.height);
    uint32_t* out = player.canvas.data();
    if (s.bytes_per_pixel == 2) {
        const uint32_t* colours = player.high_colour_pixels.data();
        for (uint32_t row = 0; row < s.height; ++row) {
            const uint8_t* in = s.bytes.data() + size_t{row} * s.pitch;
            for (uint32_t x = 0; x < s.width; ++x) *out++ = colours[in[2 * x] | in[2 * x + 1] << 8];
        }
    } else {
        const uint32_t* colours = look == look_grey ? player.grey_pixels.data() : player.colour_pixels.data();
        for (uint32_t row = 0; row < s.height; ++row) {
            const uint8_t* in = s.bytes.data() + size_t{row} * s.pitch;
            for (uint32_t x = 0; x < s.width; ++x) *out++ = colours[in[x]];
        }
    }
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE WebPlayer* kaz_create() { return new WebPlayer; }

EMSCRIPTEN_KEEPALIVE void kaz_destroy(WebPlayer* player) { delete player; }

// Room for a stream file of `size` bytes, which the page copies in.
EMSCRIPTEN_KEEPALIVE uint8_t* kaz_file_buffer(WebPlayer* player, uint32_t size) {
    player->file.assign(size, 0);
    return player->file.data();
}

// 1 when the version byte is one the player plays (11h, 20h, 30h).
EMSCRIPTEN_KEEPALIVE int kaz_set_version(WebPlayer* player, uint32_t version) {
    return kaz::stream::is_known_version(static_cast<uint8_t>(version)) &&
           player->decoder.set_version(static_cast<uint8_t>(version));
}

// The frame header of the record at `offset`: colour mode, frame time,
// width, height; null when the file ends before the header does.
EMSCRIPTEN_KEEPALIVE const uint32_t* kaz_read_header(WebPlayer* player, uint32_t offset) {
    const std::span<const uint8_t> file(player->file);
    const size_t at = size_t{offset} + kaz::stream::frame_header_offset;
    if (at + kaz::stream::frame_header_size > file.size()) return nullptr;
    const kaz::stream::FrameHeader h = kaz::stream::parse_frame_header(
        std::span<const uint8_t, kaz::stream::frame_header_size>(file.data() + at, kaz::stream::frame_header_size));
    player->header = {h.colour_mode, h.frame_time, h.width, h.height};
    return player->header.data();
}

// Decodes the record at `offset` (its record_length as the file gives it) in
// a look, doubled or not, and, when `to_pixels` is set, fills the canvas
// pixels.  Returns 0 when a frame was drawn, otherwise the decoder's status.
EMSCRIPTEN_KEEPALIVE int kaz_decode(WebPlayer* player, uint32_t offset, uint32_t record_length, int look,
                                    int doubled, int to_pixels) {
    const std::span<const uint8_t> file(player->file);
    if (size_t{offset} + kaz::stream::record_prefix_size > file.size()) return static_cast<int>(FrameStatus::no_header);
    const uint16_t mode = look == look_high_colour ? high_colour_mode_number : colour_mode_number;
    const OutputVariant variant = kaz::decoder::choose_variant(mode, look == look_grey, doubled != 0);
    const kaz::decoder::RecordBytes record{file.subspan(size_t{offset} + kaz::stream::record_prefix_size),
                                           record_length};
    const FrameStatus status = player->decoder.decode(record, nullptr, nullptr, variant, &player->surface);
    if (status != FrameStatus::decoded) return static_cast<int>(status);
    if (to_pixels) to_canvas(*player, static_cast<Look>(look));
    return 0;
}

EMSCRIPTEN_KEEPALIVE uint32_t kaz_width(const WebPlayer* player) { return player->surface.width; }
EMSCRIPTEN_KEEPALIVE uint32_t kaz_height(const WebPlayer* player) { return player->surface.height; }
EMSCRIPTEN_KEEPALIVE const uint32_t* kaz_pixels(const WebPlayer* player) { return player->canvas.data(); }

}  // extern "C"
