/*
 * Fills the lookup tables that quantisation reads and resets the predictors it runs on. The tables
 * come from the version 3.0 levels, each index entry being found before the step entry that packs
 * it. A frame reset must precede the first strip reset, which copies the strip start values that
 * the frame reset clears.
 */
#include "encoder/quantiser.h"

#include "stream/value_levels.h"

namespace kaz::encoder {

static_assert(luma_level_count == stream::luma_level_count);
static_assert(chroma_level_count == stream::chroma_level_count);
static_assert(spread_level_count == stream::spread_level_count);

namespace {

// Index of the spread level nearest to `root`, the integer square root of a
// variance; the lower index wins a tie.
uint8_t nearest_spread_index(const std::array<uint8_t, spread_level_count>& levels, uint32_t root) {
    uint8_t best = 0;
    uint32_t best_distance = UINT32_MAX;
    for (unsigned k = 0; k < spread_level_count; ++k) {
        // Takes the smaller from the larger, since an unsigned difference would wrap.
        const uint32_t distance = root > levels[k] ? root - levels[k] : levels[k] - root;
        if (distance < best_distance) {
            best_distance = distance;
            best = static_cast<uint8_t>(k);
        }
    }
    return best;
}

}  // namespace

void build_quant_tables(QuantTables& t) {
    const stream::ValueLevels& v3 = stream::value_levels_v3;
    for (unsigned k = 0; k < luma_level_count; ++k) t.luma_levels[k] = static_cast<uint8_t>(v3.luma_levels[k]);
    for (unsigned k = 0; k < chroma_level_count; ++k) t.chroma_levels[k] = static_cast<uint8_t>(v3.chroma_levels[k]);
    t.spread_levels = v3.spread_levels;
    for (unsigned d = 0; d < 256; ++d) {
        t.luma_index_table[d] = nearest_level_index(t.luma_levels, static_cast<uint8_t>(d));
        t.chroma_index_table[d] = nearest_level_index(t.chroma_levels, static_cast<uint8_t>(d));
        t.squares[d] = d * d;
        // With the level in the low byte, quantise_value can add the whole step to the predictor
        // and lose the index by truncating to a byte.
        t.luma_steps[d] = static_cast<uint16_t>(t.luma_index_table[d] << 8 | t.luma_levels[t.luma_index_table[d]]);
        t.chroma_steps[d] =
            static_cast<uint16_t>(t.chroma_index_table[d] << 8 | t.chroma_levels[t.chroma_index_table[d]]);
    }
    // The root grows with the variance, so it is carried from one to the next.
    uint32_t root = 0;
    // Variance 8 gives root 2 and 9 gives root 3; the last entry, 3248, has root 56, as 57 * 57 is
    // 3249.
    for (uint32_t variance = 0; variance < spread_table_size; ++variance) {
        while ((root + 1) * (root + 1) <= variance) ++root;
        t.spread_index_table[variance] = nearest_spread_index(t.spread_levels, root);
    }
}

void begin_frame_predictors(PredictorState& s) {
    s.strip_start_predictors = {0, 0, 0};
    s.first_block_of_frame = true;
    s.first_block_of_strip = false;
    s.start_luma = 0;
    s.start_u = 0;
    s.start_v = 0;
}

// After the frame's first strip, the start values are those saved during the first block of the
// preceding strip.
void begin_strip_predictors(PredictorState& s) {
    s.luma_predictor = s.strip_start_predictors[0];
    s.u_predictor = s.strip_start_predictors[1];
    s.v_predictor = s.strip_start_predictors[2];
    s.first_block_of_strip = true;
}

}  // namespace kaz::encoder
