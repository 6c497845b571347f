// Chroma block coding: the block's U and V samples as one, two or four pairs
// of region means, or as sixteen sample pairs, each pair quantised against the
// chroma predictors and sent as one pair symbol (code table 0: U index in the
// high nibble, V index in the low nibble).  No masks.
//
// Syntax per mode (P = pair symbol):
//   detail level 0: P                      (no mode pattern at all)
//   0 whole       P "1"
//   1 top/bottom  Ptop "000" Pbottom
//   2 left/right  Pleft "001" Pright
//   3 quadrants   Ptl "010" Pbl Pbr Ptr
//   4 values      P(pixel 0) "011" fifteen P, serpentine order
#pragma once

#include <array>
#include <cstdint>

#include "encoder/block_layout.h"
#include "encoder/block_mode.h"
#include "encoder/coder_context.h"
#include "encoder/quadrant_moments.h"

namespace kaz::encoder {

// Quadrant sums of both planes (TL, TR, BL, BR), squares for V only (only V
// takes part in the detail test), and the half differences: the larger of the
// U and the V difference.
struct ChromaStatistics {
    std::array<uint32_t, 4> u_sum{};
    std::array<uint32_t, 4> v_sum{};
    std::array<uint32_t, 4> v_square_sum{};
    uint32_t left_right = 0;
    uint32_t top_bottom = 0;
};

inline ChromaStatistics chroma_statistics(const QuantTables& tables, const std::array<uint8_t, 16>& u,
                                          const std::array<uint8_t, 16>& v);

inline BlockMode choose_chroma_mode(const ChromaStatistics& stats, const QualitySettings& quality);

// What one block sent: the reconstructed pairs in the order sent.
struct ChromaCoding {
    BlockMode mode = BlockMode::whole;
    uint8_t pair_count = 0;
    std::array<uint8_t, 16> u{};
    std::array<uint8_t, 16> v{};
};

inline void code_chroma_block(CoderContext& context, const std::array<uint8_t, 16>& u, const std::array<uint8_t, 16>& v,
                              ChromaCoding& coding);

// The coder itself, inline so that the frame encoder codes a whole block in
// one piece, its writer and predictors in registers throughout.
namespace chroma_detail {

// One block's coding state: the writer and the two chroma predictors as
// local copies, handed back at the end of the block, so that the bytes the
// writer stores cannot be taken to change them.
struct ChromaWork {
    const QuantTables& tables;
    PredictorState& state;
    BitWriter writer;
    uint8_t u_predictor;
    uint8_t v_predictor;
    ChromaCoding& coding;

    // Quantises one pair (means round down), records its reconstruction and
    // gives its symbol.  The first pair of the frame's first block seeds the
    // chroma predictors first.
    uint8_t quantise_pair(uint32_t u, uint32_t v, bool first) {
        const uint8_t u8 = static_cast<uint8_t>(u);
        const uint8_t v8 = static_cast<uint8_t>(v);
        if (first && state.first_block_of_frame) [[unlikely]] {
            // The flag stays up: the luma coder, next for the same block,
            // lowers it.
            state.start_u = u_predictor = u8;
            state.start_v = v_predictor = v8;
        }
        const uint8_t u_index = detail::quantise_value(tables.chroma_levels, tables.chroma_steps, u_predictor, u8);
        const uint8_t v_index = detail::quantise_value(tables.chroma_levels, tables.chroma_steps, v_predictor, v8);
        coding.u[coding.pair_count] = u_predictor;
        coding.v[coding.pair_count] = v_predictor;
        ++coding.pair_count;
        return stream::pair_symbol(u_index, v_index);
    }

    void send_pair(uint32_t u, uint32_t v) { writer.put_symbol(stream::pair_code_table, quantise_pair(u, v, false)); }

    // The block's first pair and then its mode.
    void send_first_pair(uint32_t u, uint32_t v, BlockMode mode) {
        writer.put_symbol_and_mode(stream::pair_code_table, quantise_pair(u, v, true), mode);
    }
};

}  // namespace chroma_detail

inline ChromaStatistics chroma_statistics(const QuantTables& tables, const std::array<uint8_t, 16>& u,
                                          const std::array<uint8_t, 16>& v) {
    ChromaStatistics s;
    QuadrantFigures unused_u_squares;  // only V takes part in the detail test
    quadrant_moments(u, tables.squares, s.u_sum, unused_u_squares);
    quadrant_moments(v, tables.squares, s.v_sum, s.v_square_sum);
    auto left_right = [](const std::array<uint32_t, 4>& sum) {
        return abs_difference(sum[quadrant_tl], sum[quadrant_tr]) + abs_difference(sum[quadrant_bl], sum[quadrant_br]);
    };
    auto top_bottom = [](const std::array<uint32_t, 4>& sum) {
        return abs_difference(sum[quadrant_tl], sum[quadrant_bl]) + abs_difference(sum[quadrant_tr], sum[quadrant_br]);
    };
    const uint32_t v_lr = left_right(s.v_sum), u_lr = left_right(s.u_sum);
    const uint32_t v_tb = top_bottom(s.v_sum), u_tb = top_bottom(s.u_sum);
    s.left_right = v_lr > u_lr ? v_lr : u_lr;
    s.top_bottom = v_tb > u_tb ? v_tb : u_tb;
    return s;
}

inline BlockMode choose_chroma_mode(const ChromaStatistics& s, const QualitySettings& quality) {
    if (quality.detail_level == 0) return BlockMode::whole;
    if (quality.detail_level >= chroma_values_detail_level) {
        for (unsigned q = 0; q < quadrant_count; ++q) {
            const uint32_t spread = 4 * s.v_square_sum[q] - s.v_sum[q] * s.v_sum[q];
            if (spread > quality.chroma_detail_limit) return BlockMode::values;
        }
    }
    // The quadrant test comes before the whole-block test: a block whose
    // smaller half difference reaches the quad limit is always cut in four.
    if (s.left_right > s.top_bottom) {
        if (s.top_bottom >= quality.chroma_quad_limit) return BlockMode::quadrants;
        if (s.left_right <= quality.chroma_split_limit) return BlockMode::whole;
        return BlockMode::left_right;
    }
    if (s.left_right >= quality.chroma_quad_limit) return BlockMode::quadrants;
    if (s.top_bottom <= quality.chroma_split_limit) return BlockMode::whole;
    return BlockMode::top_bottom;
}

inline void code_chroma_block(CoderContext& c, const std::array<uint8_t, 16>& u, const std::array<uint8_t, 16>& v,
                              ChromaCoding& coding) {
    coding.pair_count = 0;
    using namespace chroma_detail;
    ChromaWork w{c.tables, c.predictors, c.writer, c.predictors.u_predictor, c.predictors.v_predictor, coding};
    if (c.quality.detail_level == 0) {
        // One pair for the whole block and no mode: only the two block sums
        // are needed.
        coding.mode = BlockMode::whole;
        w.writer.put_symbol(stream::pair_code_table, w.quantise_pair(sample_sum(u) >> 4, sample_sum(v) >> 4, true));
    } else {
        const ChromaStatistics s = chroma_statistics(c.tables, u, v);
        coding.mode = choose_chroma_mode(s, c.quality);
        const auto& su = s.u_sum;
        const auto& sv = s.v_sum;
        switch (coding.mode) {
        case BlockMode::whole:
            w.send_first_pair((su[0] + su[1] + su[2] + su[3]) >> 4, (sv[0] + sv[1] + sv[2] + sv[3]) >> 4,
                              BlockMode::whole);
            break;
        case BlockMode::top_bottom:
            w.send_first_pair((su[quadrant_tl] + su[quadrant_tr]) >> 3, (sv[quadrant_tl] + sv[quadrant_tr]) >> 3,
                              BlockMode::top_bottom);
            w.send_pair((su[quadrant_bl] + su[quadrant_br]) >> 3, (sv[quadrant_bl] + sv[quadrant_br]) >> 3);
            break;
        case BlockMode::left_right:
            w.send_first_pair((su[quadrant_tl] + su[quadrant_bl]) >> 3, (sv[quadrant_tl] + sv[quadrant_bl]) >> 3,
                              BlockMode::left_right);
            w.send_pair((su[quadrant_tr] + su[quadrant_br]) >> 3, (sv[quadrant_tr] + sv[quadrant_br]) >> 3);
            break;
        case BlockMode::quadrants:
            w.send_first_pair(su[quadrant_tl] >> 2, sv[quadrant_tl] >> 2, BlockMode::quadrants);
            for (unsigned i = 1; i < quadrant_count; ++i) {
                const Quadrant q = quadrant_send_order[i];
                w.send_pair(su[q] >> 2, sv[q] >> 2);
            }
            break;
        case BlockMode::values:
            w.send_first_pair(u[0], v[0], BlockMode::values);
            for (unsigned i = 1; i < serpentine_order.size(); ++i) {
                const uint8_t pixel = serpentine_order[i];
                w.send_pair(u[pixel], v[pixel]);
            }
            break;
        }
    }
    c.writer = w.writer;
    c.predictors.u_predictor = w.u_predictor;
    c.predictors.v_predictor = w.v_predictor;
}

}  // namespace kaz::encoder
