// The high colour stages drawn inside the parse loop.
#include "decoder/strip_fused_loop.h"

#if defined(KAZ_PIXEL_LANES)
#include "decoder/high_colour_wide_pairs.h"
#endif

namespace kaz::decoder {

#if defined(KAZ_PIXEL_LANES)
FusedStage fused_high_colour_stage(uint16_t colour_mode, uint8_t version) {
    return fused_detail::FusedStages<high_colour_wide::PairDrawer>::of(colour_mode, version);
}
#else
FusedStage fused_high_colour_stage(uint16_t, uint8_t) { return nullptr; }
#endif

}  // namespace kaz::decoder
