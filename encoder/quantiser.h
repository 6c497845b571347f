// Quantisation of the values the block coders send, and the predictors they
// are sent against.
//
// Luma and chroma values travel as differences from a running predictor: the
// difference byte is replaced by the index of the nearest level of a small
// table, and the predictor moves on to the value the player rebuilds from
// that index, so that both sides walk the same predictor values.  Spreads are
// sent as an index into eight levels, without prediction.
#pragma once

#include <array>
#include <cstdint>

#include "stream/block_grammar.h"

namespace kaz::encoder {

inline constexpr unsigned luma_level_count = 32;
inline constexpr unsigned chroma_level_count = 16;
inline constexpr unsigned spread_level_count = 8;
// Variances from this one on all take the largest spread index; the lookup
// table covers the ones below it.
inline constexpr uint32_t spread_table_size = 3249;

// Built once at start-up, read-only afterwards.
struct QuantTables {
    // Version 3.0 level tables, the same bytes as the player's; steps are
    // added as unsigned bytes (they wrap) and compared as signed bytes.
    std::array<uint8_t, luma_level_count> luma_levels{};
    std::array<uint8_t, chroma_level_count> chroma_levels{};
    std::array<uint8_t, spread_level_count> spread_levels{};
    // Difference byte -> index of the nearest level.
    std::array<uint8_t, 256> luma_index_table{};
    std::array<uint8_t, 256> chroma_index_table{};
    // Variance -> index of the spread level nearest to its integer square root.
    std::array<uint8_t, spread_table_size> spread_index_table{};
    // Difference byte -> the index table's choice and its level together,
    // level in the low byte and index in the high byte: one lookup per value
    // on the predictor's path, which runs through every value of a strip.
    std::array<uint16_t, 256> luma_steps{};
    std::array<uint16_t, 256> chroma_steps{};
    // Squares of 0..255, for the block statistics.
    std::array<uint32_t, 256> squares{};
};

void build_quant_tables(QuantTables& tables);

// Index of the level nearest to the difference byte d, both read as signed
// bytes.  Among equally near levels the lowest index wins, except that index 0
// wins only when it is strictly nearer than every other level.  (The rule the
// index tables are built by.)
template <std::size_t N>
uint8_t nearest_level_index(const std::array<uint8_t, N>& levels, uint8_t d) {
    auto distance = [&](std::size_t k) {
        const int difference = static_cast<int8_t>(d) - static_cast<int8_t>(levels[k]);
        return difference < 0 ? -difference : difference;
    };
    std::size_t best = 1;
    for (std::size_t k = 2; k < N; ++k)
        if (distance(k) < distance(best)) best = k;
    if (distance(0) < distance(best)) best = 0;
    return static_cast<uint8_t>(best);
}

// The predictors and the two first-block flags, reset per frame and per strip.
struct PredictorState {
    uint8_t luma_predictor = 0;
    uint8_t u_predictor = 0;
    uint8_t v_predictor = 0;
    // (luma, U, V) with which every strip begins.
    std::array<uint8_t, 3> strip_start_predictors{};
    bool first_block_of_frame = false;
    bool first_block_of_strip = false;
    // The frame's first values, for the FrameHeader.
    uint8_t start_luma = 0;
    uint8_t start_u = 0;
    uint8_t start_v = 0;
};

// Frame start: strip starts at (0, 0, 0), start values 0, first block of the
// frame ahead.
void begin_frame_predictors(PredictorState& state);
// Strip start: predictors from strip_start_predictors, first block of the
// strip ahead.
void begin_strip_predictors(PredictorState& state);

namespace detail {

// One value against one predictor.  The difference is an 8-bit quantity, so a
// step may wrap past 0 or 255; the side check only forbids a reconstruction
// on the far side of the predictor from the value, with one step towards it.
template <std::size_t N>
inline uint8_t quantise_value(const std::array<uint8_t, N>& levels, const std::array<uint16_t, 256>& steps,
                              uint8_t& predictor, uint8_t x) {
    constexpr uint8_t index_mask = N - 1;
    const uint8_t p = predictor;
    const uint16_t step = steps[static_cast<uint8_t>(x - p)];
    uint8_t i = static_cast<uint8_t>(step >> 8);
    uint8_t r = static_cast<uint8_t>(p + step);
    // Rare (only near 0 and 255), so a branch the processor predicts well.
    if (x >= p && r < p) [[unlikely]] {
        i = static_cast<uint8_t>((i - 1) & index_mask);
        r = static_cast<uint8_t>(p + levels[i]);
    } else if (x < p && r > p) [[unlikely]] {
        i = static_cast<uint8_t>((i + 1) & index_mask);
        r = static_cast<uint8_t>(p + levels[i]);
    }
    predictor = r;
    return i;
}

}  // namespace detail

// Quantises the luma value x against luma_predictor; returns the luma index
// (0..31) and moves the predictor to the reconstruction.
inline uint8_t quantise_luma(const QuantTables& t, PredictorState& s, uint8_t x) {
    return detail::quantise_value(t.luma_levels, t.luma_steps, s.luma_predictor, x);
}

// Quantises a (U, V) pair against the chroma predictors, independently;
// returns the pair symbol, U index * 16 + V index.
inline uint8_t quantise_chroma_pair(const QuantTables& t, PredictorState& s, uint8_t u, uint8_t v) {
    const uint8_t u_index = detail::quantise_value(t.chroma_levels, t.chroma_steps, s.u_predictor, u);
    const uint8_t v_index = detail::quantise_value(t.chroma_levels, t.chroma_steps, s.v_predictor, v);
    return stream::pair_symbol(u_index, v_index);
}

// Spread index 0..7 of a variance.
inline uint8_t spread_index(const QuantTables& tables, uint32_t variance) {
    // The table's last entry is already the largest index, so larger
    // variances read it too (a select, not a branch).
    return tables.spread_index_table[variance < spread_table_size ? variance : spread_table_size - 1];
}

// In the first block of a frame, the predictor (and the frame's start value)
// become the value about to be quantised first, so that it is sent as index 0
// and travels exactly in the header.  The luma seeding ends the first block.
inline void seed_luma_predictor(PredictorState& s, uint8_t first_luma) {
    if (!s.first_block_of_frame) return;
    s.start_luma = first_luma;
    s.luma_predictor = first_luma;
    s.first_block_of_frame = false;
}
inline void seed_chroma_predictors(PredictorState& s, uint8_t first_u, uint8_t first_v) {
    // The flag stays up: the luma coder, next for the same block, lowers it.
    if (!s.first_block_of_frame) return;
    s.start_u = first_u;
    s.u_predictor = first_u;
    s.start_v = first_v;
    s.v_predictor = first_v;
}

// In the first block of a strip, right after its first luma value: the
// predictors as they stand become the next strip's start.
inline void save_strip_start(PredictorState& s) {
    if (!s.first_block_of_strip) return;
    s.strip_start_predictors = {s.luma_predictor, s.u_predictor, s.v_predictor};
    s.first_block_of_strip = false;
}

}  // namespace kaz::encoder
