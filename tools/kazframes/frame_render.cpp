#include "tools/kazframes/frame_render.h"

namespace kaz::tools {

namespace {

uint8_t from_5bit(unsigned v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }
uint8_t from_6bit(unsigned v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }

}  // namespace

uint8_t dac_to_8bit(uint8_t value) { return from_6bit(value); }

void surface_to_rgb(const decoder::Surface& s, const display::PaletteTable& palette, RgbPicture& picture) {
    picture.width = s.width;
    picture.height = s.height;
    picture.rgb.resize(std::size_t{s.width} * s.height * 3);
    uint8_t* out = picture.rgb.data();
    if (s.bytes_per_pixel == 2) {
        for (uint32_t row = 0; row < s.height; ++row) {
            const uint8_t* in = s.bytes.data() + std::size_t{row} * s.pitch;
            for (uint32_t x = 0; x < s.width; ++x) {
                const unsigned p = in[2 * x] | (in[2 * x + 1] << 8);
                *out++ = from_5bit(p >> 11);
                *out++ = from_6bit((p >> 5) & 63);
                *out++ = from_5bit(p & 31);
            }
        }
        return;
    }
    // A palette index to its three bytes, looked up once per entry.
    std::array<uint8_t, 3 * display::palette_entry_count> wide{};
    for (unsigned i = 0; i < wide.size(); ++i) wide[i] = from_6bit(palette.rgb[i]);
    for (uint32_t row = 0; row < s.height; ++row) {
        const uint8_t* in = s.bytes.data() + std::size_t{row} * s.pitch;
        for (uint32_t x = 0; x < s.width; ++x) {
            const uint8_t* c = wide.data() + 3 * in[x];
            out[0] = c[0];
            out[1] = c[1];
            out[2] = c[2];
            out += 3;
        }
    }
}

FrameRenderer::FrameRenderer(const ViewChoice& view)
    : variant_(decoder::choose_variant(view.mode, view.grey, view.xpand)) {
    const bool grey_palette = variant_ == decoder::OutputVariant::grey || variant_ == decoder::OutputVariant::grey_doubled;
    display::build_palette(grey_palette, palette_);
}

FrameRenderer::Result FrameRenderer::render(const StreamRecord& record, bool want_planes, stream::FrameHeader& header,
                                            std::string& cause) {
    if (decoder_.version() != record.version && !decoder_.set_version(record.version)) {
        cause = "unknown version";
        return Result::damaged;
    }
    const decoder::RecordBytes bytes{std::span<const uint8_t>(record.bytes).subspan(stream::record_prefix_size),
                                     record.record_length};
    header = {};
    const decoder::FrameStatus status =
        decoder_.decode(bytes, &header, want_planes ? &planes_ : nullptr, variant_, &surface_);
    switch (status) {
    case decoder::FrameStatus::decoded: break;
    case decoder::FrameStatus::skipped: return Result::skipped;
    case decoder::FrameStatus::too_large:
        cause = "frame of " + std::to_string(header.width) + " x " + std::to_string(header.height) +
                " is too large to decode into memory";
        return Result::damaged;
    default: cause = "record has no frame header"; return Result::damaged;
    }
    surface_to_rgb(surface_, palette_, picture_);
    return Result::decoded;
}

}  // namespace kaz::tools
