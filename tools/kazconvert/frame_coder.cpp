/*
 * Lets an encoder that reads only whole pictures accept strips too, by gathering them into a
 * buffer the coder keeps, and creates the coder for a given kind.
 */
#include "tools/kazconvert/frame_coder.h"

#include <cstring>

namespace kaz::kazconvert {

bool whole_picture(const FramePixels& pixels, Picture& room, const Picture*& picture) {
    // A whole picture is used in place, and `room` stays untouched.
    if (pixels.whole != nullptr) {
        picture = pixels.whole;
        return true;
    }
    room.width = pixels.width;
    room.height = pixels.height;
    room.bgr.resize(std::size_t{pixels.width} * pixels.height * 3);
    const std::size_t row_bytes = std::size_t{pixels.width} * 3;
    // Each strip fills four rows, so the height must be a multiple of 4: height 12 takes strips 0,
    // 1 and 2.
    for (unsigned strip = 0; strip * 4 < pixels.height; ++strip) {
        PictureView rows;
        if (pixels.strips == nullptr || !pixels.strips->fill(strip, rows) || rows.layout != RgbLayout::bgr24 ||
            rows.width != pixels.width) {
            return false;
        }
        // A stride of 0 means packed rows, 1920 bytes apart at width 640.
        const std::size_t stride = rows.stride != 0 ? rows.stride : row_bytes;
        for (unsigned r = 0; r < 4; ++r) std::memcpy(room.row(strip * 4 + r), rows.pixels + r * stride, row_bytes);
    }
    picture = &room;
    return true;
}

CodingStatus FrameCoder::code(const FramePixels& pixels, const CodingRequest& request, uint32_t& carried,
                              std::vector<uint8_t>& record) {
    const Picture* picture = nullptr;
    if (!whole_picture(pixels, gathered_, picture)) return CodingStatus::no_pixels;
    return code(*picture, request, carried, record);
}

// Has no way to report a failed strip, so it returns the value unchanged.
uint32_t FrameCoder::carried_after(const FramePixels& pixels, int quality, uint32_t carried_before) {
    const Picture* picture = nullptr;
    if (!whole_picture(pixels, gathered_, picture)) return carried_before;
    return carried_after(*picture, quality, carried_before);
}

std::unique_ptr<FrameCoder> make_frame_coder(EncoderKind kind) {
    switch (kind) {
        case EncoderKind::exact: return make_exact_coder();
        case EncoderKind::rd: return make_rd_coder();
    }
    // Reached only for a value that is none of the enumerators.
    return make_exact_coder();
}

}  // namespace kaz::kazconvert
