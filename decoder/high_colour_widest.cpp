#include "decoder/strip_output_wide.h"

namespace kaz::decoder {

DrawStage widest_high_colour_stage(OutputVariant) { return nullptr; }

}  // namespace kaz::decoder
