// What the block coders work on: the fixed tables and settings, the running
// predictors and the bit writer, all owned by the frame encoder.
#pragma once

#include "encoder/bit_writer.h"
#include "encoder/quality_settings.h"
#include "encoder/quantiser.h"

namespace kaz::encoder {

struct CoderContext {
    const QuantTables& tables;
    const QualitySettings& quality;
    PredictorState& predictors;
    BitWriter& writer;
};

// |a - b| of two unsigned 32-bit statistics.
inline uint32_t abs_difference(uint32_t a, uint32_t b) { return a > b ? a - b : b - a; }

}  // namespace kaz::encoder
