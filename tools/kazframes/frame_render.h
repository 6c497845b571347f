// One record of a stream to the pixels the player shows, and to RGB.
// Each worker thread owns one FrameRenderer: it holds a decoder with its
// tables and reuses its pictures from frame to frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "decoder/frame_decode.h"
#include "display/palette.h"
#include "stream/record.h"
#include "tools/kazframes/stream_input.h"

namespace kaz::tools {

// 8-bit RGB rows, no padding.
struct RgbPicture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgb;
};

// The player's mode, grey and xpand choices, as the output variant.
struct ViewChoice {
    uint16_t mode = 0x101;
    bool grey = false;
    bool xpand = false;
};

class FrameRenderer {
public:
    enum class Result { decoded, skipped, damaged };

    explicit FrameRenderer(const ViewChoice& view);

    // Decodes the record in the chosen mode (with its own version's tables)
    // and fills the surface, the RGB picture and, when asked, the planes.
    // `skipped`: colour mode 3 or more, which the player passes over.
    // `damaged`: the record cannot be decoded (`cause` says why).
    Result render(const StreamRecord& record, bool want_planes, stream::FrameHeader& header, std::string& cause);

    const decoder::Surface& surface() const { return surface_; }
    const decoder::FramePlanes& planes() const { return planes_; }
    const RgbPicture& picture() const { return picture_; }
    const display::PaletteTable& palette() const { return palette_; }
    decoder::OutputVariant variant() const { return variant_; }

private:
    decoder::OutputVariant variant_;
    display::PaletteTable palette_;
    decoder::FrameDecoder decoder_;
    decoder::Surface surface_;
    decoder::FramePlanes planes_;
    RgbPicture picture_;
};

// The palette entries as 8-bit RGB, the way the DAC shows them.
uint8_t dac_to_8bit(uint8_t value);

// The surface's pixels as RGB: through the palette in the 256-colour
// variants, 5-6-5 widened in the 65,536-colour ones.
void surface_to_rgb(const decoder::Surface& surface, const display::PaletteTable& palette, RgbPicture& picture);

}  // namespace kaz::tools
