// Whether the drawing stages may use 256-bit or 512-bit lanes on this
// processor.
//
// The choice is made when a decoder is set up, not per frame: the wide
// stages give exactly the pixels of the 128-bit ones, so a decoder may use
// whichever the processor runs.  KAZ_LANES=sse2 in the environment keeps
// the 128-bit stages and KAZ_LANES=avx2 the 256-bit ones, so that every
// level can be tested on one machine.
#pragma once

#include <cstdint>

namespace kaz::decoder {

enum class PixelLanes : uint8_t {
    standard,  // SSE2 where built with it, else the plain fallbacks
    wide,      // AVX2 where a variant has a wide stage
    widest,    // AVX-512 (BW, VL, VBMI) where a variant has such a stage, else as wide
};

// Whether `lanes` allows the 256-bit stages (512-bit lanes include them).
constexpr bool has_wide(PixelLanes lanes) { return lanes != PixelLanes::standard; }

PixelLanes widest_pixel_lanes();

}  // namespace kaz::decoder
