// The drawing stages with 256-bit lanes (AVX2) and 512-bit lanes (AVX-512),
// where a variant has one.
//
// Each gives exactly the pixels of the variant's standard stage
// (strip_output.cpp), which draws wherever these return nullptr.  The
// functions behind them are compiled for their lanes with a target
// attribute, so nothing else in the program needs the processor to have
// them.
#pragma once

#include "decoder/strip_output.h"

namespace kaz::decoder {

// Palette colour, grey and their doubled forms (two_level_wide.cpp).
DrawStage wide_two_level_stage(OutputVariant variant);
// High colour and high colour doubled (high_colour_wide.cpp).
DrawStage wide_high_colour_stage(OutputVariant variant);

// The same with 512-bit lanes (two_level_widest.cpp, high_colour_widest.cpp).
DrawStage widest_two_level_stage(OutputVariant variant);
DrawStage widest_high_colour_stage(OutputVariant variant);

}  // namespace kaz::decoder
