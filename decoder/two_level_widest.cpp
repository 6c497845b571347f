#include "decoder/strip_output_wide.h"

namespace kaz::decoder {

DrawStage widest_two_level_stage(OutputVariant) { return nullptr; }

}  // namespace kaz::decoder
