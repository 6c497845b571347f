#include "encoder/quantiser.h"

#include "stream/value_levels.h"

namespace kaz::encoder {

static_assert(luma_level_count == stream::luma_level_count);
static_assert(chroma_level_count == stream::chroma_level_count);
static_assert(spread_level_count == stream::spread_level_count);

namespace {

// Index of the spread level nearest to the integer square root of a
// variance; the lower index wins a tie.
uint8_t nearest_spread_index(const std::array<uint8_t, spread_level_count>& levels, uint32_t variance) {
    uint32_t root = 0;
    while ((root + 1) * (root + 1) <= variance) ++root;
    uint8_t best = 0;
    uint32_t best_distance = UINT32_MAX;
    for (unsigned k = 0; k < spread_level_count; ++k) {
        const uint32_t distance = root > levels[k] ? root - levels[k] : levels[k] - root;
        if (distance < best_distance) {
            best_distance = distance;
            best = static_cast<uint8_t>(k);
        }
    }
    return best;
}

// One value against one predictor.  The difference is an 8-bit quantity, so a
// step may wrap past 0 or 255; the side check only forbids a reconstruction
// on the far side of the predictor from the value, with one step towards it.
template <std::size_t N>
uint8_t quantise_value(const std::array<uint8_t, N>& levels, const std::array<uint8_t, 256>& index_table,
                       uint8_t& predictor, uint8_t x) {
    constexpr uint8_t index_mask = N - 1;
    const uint8_t p = predictor;
    uint8_t i = index_table[static_cast<uint8_t>(x - p)];
    uint8_t r = static_cast<uint8_t>(p + levels[i]);
    if (x >= p && r < p) {
        i = static_cast<uint8_t>((i - 1) & index_mask);
        r = static_cast<uint8_t>(p + levels[i]);
    } else if (x < p && r > p) {
        i = static_cast<uint8_t>((i + 1) & index_mask);
        r = static_cast<uint8_t>(p + levels[i]);
    }
    predictor = r;
    return i;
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
    }
    for (uint32_t variance = 0; variance < spread_table_size; ++variance)
        t.spread_index_table[variance] = nearest_spread_index(t.spread_levels, variance);
}

void begin_frame_predictors(PredictorState& s) {
    s.strip_start_predictors = {0, 0, 0};
    s.first_block_of_frame = true;
    s.first_block_of_strip = false;
    s.start_luma = 0;
    s.start_u = 0;
    s.start_v = 0;
}

void begin_strip_predictors(PredictorState& s) {
    s.luma_predictor = s.strip_start_predictors[0];
    s.u_predictor = s.strip_start_predictors[1];
    s.v_predictor = s.strip_start_predictors[2];
    s.first_block_of_strip = true;
}

uint8_t quantise_luma(const QuantTables& t, PredictorState& s, uint8_t x) {
    return quantise_value(t.luma_levels, t.luma_index_table, s.luma_predictor, x);
}

uint8_t quantise_chroma_pair(const QuantTables& t, PredictorState& s, uint8_t u, uint8_t v) {
    const uint8_t u_index = quantise_value(t.chroma_levels, t.chroma_index_table, s.u_predictor, u);
    const uint8_t v_index = quantise_value(t.chroma_levels, t.chroma_index_table, s.v_predictor, v);
    return static_cast<uint8_t>((u_index << 4) | v_index);
}

void seed_luma_predictor(PredictorState& s, uint8_t first_luma) {
    if (!s.first_block_of_frame) return;
    s.start_luma = first_luma;
    s.luma_predictor = first_luma;
    s.first_block_of_frame = false;
}

void seed_chroma_predictors(PredictorState& s, uint8_t first_u, uint8_t first_v) {
    // The flag stays up: the luma coder, next for the same block, lowers it.
    if (!s.first_block_of_frame) return;
    s.start_u = first_u;
    s.u_predictor = first_u;
    s.start_v = first_v;
    s.v_predictor = first_v;
}

void save_strip_start(PredictorState& s) {
    if (!s.first_block_of_strip) return;
    s.strip_start_predictors = {s.luma_predictor, s.u_predictor, s.v_predictor};
    s.first_block_of_strip = false;
}

}  // namespace kaz::encoder
