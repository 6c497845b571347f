// What every drawing stage with 256-bit lanes shares: the attribute that
// compiles a function for AVX2, and a way to keep a constant in a register.
#pragma once

#include "decoder/pixel_output.h"

#if defined(KAZ_PIXEL_LANES)
#include <immintrin.h>

// Compiled for AVX2 and inlined into its caller, which is too; such code
// runs only after widest_pixel_lanes found that the processor has it.
#define KAZ_WIDE [[gnu::always_inline, gnu::target("avx2")]] inline

namespace kaz::decoder {

// The value of v, which the compiler no longer knows: a stage's constants,
// passed through here once before its loop, stay in registers (or on the
// stack) instead of being built afresh in every block from 64-bit
// immediates.
KAZ_WIDE __m256i kept(__m256i v) {
    asm("" : "+x"(v));
    return v;
}

}  // namespace kaz::decoder
#endif
