// Whether the drawing stages may use 256-bit lanes on this processor.
//
// The choice is made when a decoder is set up, not per frame: the wide
// stages give exactly the pixels of the 128-bit ones, so a decoder may use
// whichever the processor runs.  KAZ_LANES=sse2 in the environment keeps
// the 128-bit stages, so that both can be tested on one machine.
#pragma once

#include <cstdint>

namespace kaz::decoder {

enum class PixelLanes : uint8_t {
    standard,  // SSE2 where built with it, else the plain fallbacks
    wide,      // AVX2 where a variant has a wide stage
};

PixelLanes widest_pixel_lanes();

}  // namespace kaz::decoder
