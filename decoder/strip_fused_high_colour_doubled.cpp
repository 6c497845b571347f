// High colour doubled drawn inside the parse loop.
#include "decoder/strip_fused_loop.h"

#if defined(KAZ_PIXEL_LANES)
#include "decoder/high_colour_wide_doubled.h"
#endif

namespace kaz::decoder {

#if defined(KAZ_PIXEL_LANES)
FusedStage fused_high_colour_doubled_stage(uint16_t colour_mode, uint8_t version) {
    return fused_detail::FusedStages<high_colour_wide::HighColourDoubledDrawer>::of(colour_mode, version);
}
#else
FusedStage fused_high_colour_doubled_stage(uint16_t, uint8_t) { return nullptr; }
#endif

}  // namespace kaz::decoder
