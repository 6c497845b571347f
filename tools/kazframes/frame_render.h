// One record of a stream to the pixels the player shows, and to RGB, by
// libkaz's decoder.  Each worker thread owns one FrameRenderer: it holds a
// decoder with its tables and reuses its pictures from frame to frame.
#pragma once

#include <cstdint>
#include <string>

#include "kaz/kaz.h"

namespace kaz::tools {

// The player's mode, grey and xpand choices.
struct ViewChoice {
    uint16_t mode = 0x101;
    bool grey = false;
    bool xpand = false;
};

class FrameRenderer {
public:
    enum class Result { decoded, skipped, damaged };

    explicit FrameRenderer(const ViewChoice& view);

    // Decodes the record in the chosen mode (each record with its own
    // version's tables) into the player's pixels, their RGB picture and,
    // when asked, the planes; `info` tells the header and the strip sizes.
    // `skipped`: colour mode 3 or more, which the player passes over.
    // `damaged`: the record cannot be decoded (`cause` says why).
    Result render(const Record& record, bool want_planes, FrameInfo& info, std::string& cause);

    const Pixels& pixels() const { return pixels_; }
    const Planes& planes() const { return planes_; }
    const Image& picture() const { return picture_; }  // rgb24
    const Palette& palette() const { return palette_; }
    PixelVariant variant() const { return variant_; }

private:
    PixelVariant variant_;
    Palette palette_;
    Decoder decoder_;
    Pixels pixels_;
    Planes planes_;
    Image picture_;
};

}  // namespace kaz::tools
