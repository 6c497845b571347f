#include "decoder/strip_fused.h"

#include <cstdlib>
#include <cstring>

namespace kaz::decoder {

FusedStage fused_stage(OutputVariant variant, uint16_t colour_mode, uint8_t version, PixelLanes lanes) {
    if (lanes != PixelLanes::wide) return nullptr;
    switch (variant) {
    case OutputVariant::palette_colour: return fused_palette_stage(colour_mode, version);
    case OutputVariant::grey: return fused_grey_stage(colour_mode, version);
    case OutputVariant::high_colour: return fused_high_colour_stage(colour_mode, version);
    case OutputVariant::palette_colour_doubled: return fused_palette_doubled_stage(colour_mode, version);
    default: return nullptr;
    }
}

bool fused_drawing_allowed() {
    const char* asked = std::getenv("KAZ_FUSED");
    return asked == nullptr || std::strcmp(asked, "0") != 0;
}

}  // namespace kaz::decoder
