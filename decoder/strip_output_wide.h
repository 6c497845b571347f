// The drawing stages with 256-bit lanes (AVX2), where a variant has one.
//
// Each gives exactly the pixels of the variant's standard stage
// (strip_output.cpp), which draws wherever this returns nullptr.  The
// functions behind them are compiled for AVX2 with a target attribute, so
// nothing else in the program needs the processor to have it.
#pragma once

#include "decoder/strip_output.h"

namespace kaz::decoder {

// Palette colour, grey and their doubled forms (two_level_wide.cpp).
DrawStage wide_two_level_stage(OutputVariant variant);
// High colour and high colour doubled (high_colour_wide.cpp).
DrawStage wide_high_colour_stage(OutputVariant variant);

}  // namespace kaz::decoder
