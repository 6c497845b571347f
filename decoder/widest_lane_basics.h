// What every drawing stage with 512-bit lanes shares: the attribute that
// compiles a function for AVX-512 (BW, VL, VBMI) and a way to keep a
// constant in a register.
#pragma once

#include "decoder/pixel_output.h"

#if defined(KAZ_PIXEL_LANES)
#include <immintrin.h>

// What the 512-bit stages are compiled for: the features widest_pixel_lanes
// looks for before it picks them.
#define KAZ_WIDEST_TARGET "avx2,avx512f,avx512bw,avx512vl,avx512vbmi"

// Compiled for AVX-512 and inlined into its caller, which is too; such code
// runs only after widest_pixel_lanes found that the processor has it.
#define KAZ_WIDEST [[gnu::always_inline, gnu::target(KAZ_WIDEST_TARGET)]] inline

namespace kaz::decoder {

// The value of v, which the compiler no longer knows (as kept() in
// wide_lane_basics.h): a stage's constants stay in registers.
KAZ_WIDEST __m512i kept512(__m512i v) {
    asm("" : "+v"(v));
    return v;
}

}  // namespace kaz::decoder
#endif
