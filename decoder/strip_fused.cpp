#include "decoder/strip_fused.h"

#include <cstdlib>
#include <cstring>

namespace kaz::decoder {

FusedStage fused_stage(OutputVariant variant, uint16_t colour_mode, uint8_t version, PixelLanes lanes) {
    if (!has_wide(lanes)) return nullptr;
    // At normal size the drawing has too little vector work to gain from it:
    // what the parse leaves free is about what the loop's extra register
    // traffic costs.
    switch (variant) {
    case OutputVariant::palette_colour_doubled: return fused_palette_doubled_stage(colour_mode, version);
    case OutputVariant::grey_doubled: return fused_grey_doubled_stage(colour_mode, version);
    case OutputVariant::high_colour_doubled: return fused_high_colour_doubled_stage(colour_mode, version);
    default: return nullptr;
    }
}

bool fused_drawing_allowed() {
    const char* asked = std::getenv("KAZ_FUSED");
    return asked == nullptr || std::strcmp(asked, "0") != 0;
}

}  // namespace kaz::decoder
