// What the rd bench programs share over a raw BGR clip: a frame's strips
// handed to the converter, the player's 5-6-5 output widened back to BGR,
// and PSNR of a mean squared error.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "converter/colour_conversion.h"
#include "decoder/frame_decode.h"

namespace kaz::bench {

// The four pixel rows of strip `strip` of a BGR frame `width` pixels wide.
inline void load_strip_rows(const uint8_t* frame, unsigned width, unsigned strip, converter::StripRows& rows) {
    for (unsigned r = 0; r < 4; ++r)
        std::memcpy(rows.rows[r].data(), frame + (std::size_t{4 * strip + r} * width) * 3, width * 3);
}

// A 5-6-5 surface as 8-bit BGR, each field widened by repeating its top bits.
inline void surface_to_bgr(const decoder::Surface& s, std::vector<uint8_t>& bgr) {
    bgr.resize(std::size_t{s.width} * s.height * 3);
    for (std::size_t i = 0; i < std::size_t{s.width} * s.height; ++i) {
        const unsigned w = s.bytes[2 * i] | (s.bytes[2 * i + 1] << 8);
        const unsigned r = (w >> 11) & 31, g = (w >> 5) & 63, b = w & 31;
        bgr[3 * i] = static_cast<uint8_t>(b << 3 | b >> 2);
        bgr[3 * i + 1] = static_cast<uint8_t>(g << 2 | g >> 4);
        bgr[3 * i + 2] = static_cast<uint8_t>(r << 3 | r >> 2);
    }
}

// PSNR of 8-bit samples with mean squared error `mse`; 99 for none.
inline double psnr_of(double mse) { return mse <= 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse); }

}  // namespace kaz::bench
