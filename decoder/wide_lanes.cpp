#include "decoder/wide_lanes.h"

#include <cstdlib>
#include <cstring>

#include "decoder/pixel_output.h"

namespace kaz::decoder {

PixelLanes widest_pixel_lanes() {
#if defined(KAZ_PIXEL_LANES)
    const char* asked = std::getenv("KAZ_LANES");
    if (asked != nullptr && std::strcmp(asked, "sse2") == 0) return PixelLanes::standard;
    if (__builtin_cpu_supports("avx2")) return PixelLanes::wide;
#endif
    return PixelLanes::standard;
}

}  // namespace kaz::decoder
