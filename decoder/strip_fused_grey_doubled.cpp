// Grey doubled drawn inside the parse loop.
#include "decoder/strip_fused_loop.h"

#if defined(KAZ_PIXEL_LANES)
#include "decoder/two_level_wide_pairs.h"
#endif

namespace kaz::decoder {

#if defined(KAZ_PIXEL_LANES)
// Versions other than 2.0 and 3.0, and colour modes other than single pair and grey, give nullptr,
// so the chunk is parsed before drawing.
FusedStage fused_grey_doubled_stage(uint16_t colour_mode, uint8_t version) {
    return fused_detail::FusedStages<two_level_wide::GreyDoubledDrawer>::of(colour_mode, version);
}
#else
FusedStage fused_grey_doubled_stage(uint16_t, uint8_t) { return nullptr; }
#endif

}  // namespace kaz::decoder
