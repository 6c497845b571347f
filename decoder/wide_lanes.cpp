/*
 * Picks the lane level from the build, the processor's features and KAZ_LANES, which can only
 * lower the result.
 */
#include "decoder/wide_lanes.h"

#include <cstdlib>
#include <cstring>

#include "decoder/pixel_output.h"

namespace kaz::decoder {

PixelLanes widest_pixel_lanes() {
#if defined(KAZ_PIXEL_LANES)
    const char* asked = std::getenv("KAZ_LANES");
    if (asked != nullptr && std::strcmp(asked, "sse2") == 0) return PixelLanes::standard;
    if (!__builtin_cpu_supports("avx2")) return PixelLanes::standard;
    // Tested after the processor check, so asking for avx2 without AVX2 still gives standard.
    if (asked != nullptr && std::strcmp(asked, "avx2") == 0) return PixelLanes::wide;
    // KAZ_WIDEST_TARGET compiles for all four, so lacking one means wide.
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
        __builtin_cpu_supports("avx512vbmi")) {
        return PixelLanes::widest;
    }
    return PixelLanes::wide;
#endif
    return PixelLanes::standard;
}

}  // namespace kaz::decoder
