// The high colour stages drawn inside the parse loop.
#include "decoder/strip_fused_loop.h"

namespace kaz::decoder {

FusedStage fused_high_colour_stage(uint16_t, uint8_t) { return nullptr; }

}  // namespace kaz::decoder
