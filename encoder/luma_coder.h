// Luma block coding: one of five block modes chosen from the statistics of
// the four quadrants, then either one, two or four regions sent by block
// truncation coding (a mean against the luma predictor, a spread, and a mask
// of the pixels below the mean), or sixteen single values.
//
// Syntax per mode (L = luma symbol, code table 1: spread index in bits 7..5,
// luma index in bits 4..0; M = mask symbol, code table 2, first pixel in bit 7):
//   0 whole       L "1" [M pixels 0-7, M pixels 8-15]       masks if spread != 0
//   1 top/bottom  Ltop "000" Lbottom [Mtop] [Mbottom]
//   2 left/right  Lleft "001" Lright [Mleft] [Mright]
//   3 quadrants   Ltl "010" Lbl Lbr Ltr [M tl|bl] [M tr|br]  nibble masks, sent
//                 when either quadrant of the pair has a spread
//   4 values      L(pixel 0) "011" fifteen L, serpentine order, spread bits 0
#pragma once

#include <array>
#include <cstdint>

#include "encoder/block_layout.h"
#include "encoder/block_mode.h"
#include "encoder/coder_context.h"
#include "encoder/mask_pairs.h"
#include "encoder/quadrant_moments.h"

namespace kaz::encoder {

// Sums and sums of squares of the four quadrants (TL, TR, BL, BR), their total
// and the half differences the mode choice compares.
struct LumaStatistics {
    std::array<uint32_t, 4> sum{};
    std::array<uint32_t, 4> square_sum{};
    uint32_t total = 0;
    uint32_t left_right = 0;  // Dlr = |S_TL - S_TR| + |S_BL - S_BR|
    uint32_t top_bottom = 0;  // Dtb = |S_TL - S_BL| + |S_TR - S_BR|
};

inline LumaStatistics luma_statistics(const QuantTables& tables, const std::array<uint8_t, 16>& y);

// The mode choice alone.  Updates previous_luma_sum below the detail level
// at which every block is tested.
inline BlockMode choose_luma_mode(const LumaStatistics& stats, const QualitySettings& quality,
                                  uint32_t& previous_luma_sum);

// A region described for block truncation coding.
struct LumaRegion {
    uint8_t mean = 0;      // rounded to nearest, halves up
    uint32_t variance = 0;  // population variance, rounded down
};

// n = 16, 8 or 4 pixels with sum s and sum of squares q.
inline LumaRegion describe_region(uint32_t sum, uint32_t square_sum, unsigned pixel_count);

// What one block sent, enough to rebuild it as the player does.
struct LumaCoding {
    BlockMode mode = BlockMode::whole;
    // Modes 0..3: the reconstructed region means and the spread indices, in
    // the order the regions are sent.
    std::array<uint8_t, 4> means{};
    std::array<uint8_t, 4> spreads{};
    // The mask bytes as sent; 0 when not sent.
    std::array<uint8_t, 2> masks{};
    // Mode 4: the reconstructed value of every pixel, by pixel index.
    std::array<uint8_t, 16> values{};
};

// Codes the block's sixteen luma samples.
inline void code_luma_block(CoderContext& context, const std::array<uint8_t, 16>& y, uint32_t& previous_luma_sum,
                            LumaCoding& coding);

// The coder itself, inline so that the frame encoder codes a whole block in
// one piece, its writer and predictors in registers throughout.
namespace luma_detail {

// log2 of the region sizes 4, 8 and 16: means and variances are shifts.
constexpr unsigned log2_pixels(unsigned pixel_count) { return pixel_count == 16 ? 4 : pixel_count == 8 ? 3 : 2; }

inline uint8_t luma_symbol(uint8_t spread, uint8_t luma_index) { return stream::luma_symbol(spread, luma_index); }

// One block's coding state.  The writer and the luma predictor are local
// copies, taken at the start of the block and handed back at its end: the
// bytes the writer stores cannot then be taken to change them, so both stay
// in registers through the block.
struct LumaWork {
    const QuantTables& tables;
    PredictorState& state;
    BitWriter writer;
    uint8_t predictor;

    uint8_t quantise(uint8_t value) {
        return detail::quantise_value(tables.luma_levels, tables.luma_steps, predictor, value);
    }

    // The block's first value: in the frame's first block it seeds the
    // predictor first, and in a strip's first block the predictors as they
    // stand after it become the next strip's start.
    uint8_t quantise_first(uint8_t value) {
        if (state.first_block_of_frame) [[unlikely]] {
            state.start_luma = value;
            predictor = value;
            state.first_block_of_frame = false;
        }
        const uint8_t index = quantise(value);
        if (state.first_block_of_strip) [[unlikely]] {
            state.strip_start_predictors = {predictor, state.u_predictor, state.v_predictor};
            state.first_block_of_strip = false;
        }
        return index;
    }
};

struct SentRegion {
    uint8_t mean;    // the region's rounded mean, which its mask compares with
    uint8_t spread;  // spread index
    uint8_t symbol;  // luma symbol
};

// Describes a region and quantises its mean against the luma predictor.
[[gnu::always_inline]] inline SentRegion send_region(LumaWork& w, uint32_t sum, uint32_t square_sum,
                                                     unsigned pixel_count, bool first) {
    const LumaRegion region = describe_region(sum, square_sum, pixel_count);
    const uint8_t spread = spread_index(w.tables, region.variance);
    const uint8_t index = first ? w.quantise_first(region.mean) : w.quantise(region.mean);
    return {region.mean, spread, luma_symbol(spread, index)};
}

inline void code_whole(LumaWork& w, const std::array<uint8_t, 16>& y, const LumaStatistics& s, LumaCoding& coding) {
    const uint32_t square_sum = s.square_sum[0] + s.square_sum[1] + s.square_sum[2] + s.square_sum[3];
    const SentRegion whole = send_region(w, s.total, square_sum, 16, true);
    coding.means[0] = w.predictor;
    coding.spreads[0] = whole.spread;
    w.writer.put_symbol_and_mode(stream::luma_code_table, whole.symbol, BlockMode::whole);
    const bool masked = whole.spread != 0;
    const MaskPair masks = whole_masks(y, whole.mean);
    coding.masks[0] = masked ? masks.first : 0;
    coding.masks[1] = masked ? masks.second : 0;
    w.writer.put_masks_if(masked, masks.first, masked, masks.second);
}

// Modes 1 and 2: two regions of eight pixels, the top (or left) half first.
inline void code_halves(LumaWork& w, const std::array<uint8_t, 16>& y, const LumaStatistics& s, BlockMode mode,
                        LumaCoding& coding) {
    const bool top_bottom = mode == BlockMode::top_bottom;
    const Quadrant first_a = quadrant_tl;
    const Quadrant first_b = top_bottom ? quadrant_tr : quadrant_bl;
    const Quadrant second_a = top_bottom ? quadrant_bl : quadrant_tr;
    const Quadrant second_b = quadrant_br;

    const SentRegion first =
        send_region(w, s.sum[first_a] + s.sum[first_b], s.square_sum[first_a] + s.square_sum[first_b], 8, true);
    coding.means[0] = w.predictor;
    const SentRegion second = send_region(w, s.sum[second_a] + s.sum[second_b],
                                          s.square_sum[second_a] + s.square_sum[second_b], 8, false);
    coding.means[1] = w.predictor;
    coding.spreads[0] = first.spread;
    coding.spreads[1] = second.spread;

    w.writer.put_symbol_and_mode(stream::luma_code_table, first.symbol, mode);
    w.writer.put_symbol(stream::luma_code_table, second.symbol);
    const MaskPair masks = half_masks(y, top_bottom, first.mean, second.mean);
    coding.masks[0] = first.spread != 0 ? masks.first : 0;
    coding.masks[1] = second.spread != 0 ? masks.second : 0;
    w.writer.put_masks_if(first.spread != 0, masks.first, second.spread != 0, masks.second);
}

inline void code_quadrants(LumaWork& w, const std::array<uint8_t, 16>& y, const LumaStatistics& s, LumaCoding& coding) {
    std::array<SentRegion, 4> sent{};  // by send position: TL, BL, BR, TR
    for (unsigned i = 0; i < quadrant_count; ++i) {
        const Quadrant q = quadrant_send_order[i];
        sent[i] = send_region(w, s.sum[q], s.square_sum[q], 4, i == 0);
        coding.means[i] = w.predictor;
        coding.spreads[i] = sent[i].spread;
    }
    const SentRegion& tl = sent[0];
    const SentRegion& bl = sent[1];
    const SentRegion& br = sent[2];
    const SentRegion& tr = sent[3];

    w.writer.put_symbol_and_mode(stream::luma_code_table, tl.symbol, BlockMode::quadrants);
    w.writer.put_symbol(stream::luma_code_table, bl.symbol);
    w.writer.put_symbol(stream::luma_code_table, br.symbol);
    w.writer.put_symbol(stream::luma_code_table, tr.symbol);
    // A quadrant without spread still fills its nibble when its partner
    // needs the byte, compared with its own mean.
    const MaskPair masks = quadrant_masks(y, tl.mean, bl.mean, tr.mean, br.mean);
    const bool left_sent = (tl.spread | bl.spread) != 0;
    const bool right_sent = (tr.spread | br.spread) != 0;
    coding.masks[0] = left_sent ? masks.first : 0;
    coding.masks[1] = right_sent ? masks.second : 0;
    w.writer.put_masks_if(left_sent, masks.first, right_sent, masks.second);
}

inline void code_values(LumaWork& w, const std::array<uint8_t, 16>& y, LumaCoding& coding) {
    coding.masks = {0, 0};
    const uint8_t first = w.quantise_first(y[0]);
    coding.values[0] = w.predictor;
    w.writer.put_symbol_and_mode(stream::luma_code_table, first, BlockMode::values);
    for (unsigned i = 1; i < serpentine_order.size(); ++i) {
        const uint8_t pixel = serpentine_order[i];
        w.writer.put_symbol(stream::luma_code_table, w.quantise(y[pixel]));
        coding.values[pixel] = w.predictor;
    }
}

}  // namespace luma_detail

inline LumaStatistics luma_statistics(const QuantTables& tables, const std::array<uint8_t, 16>& y) {
    LumaStatistics s;
    quadrant_moments(y, tables.squares, s.sum, s.square_sum);
    s.total = s.sum[0] + s.sum[1] + s.sum[2] + s.sum[3];
    s.left_right = abs_difference(s.sum[quadrant_tl], s.sum[quadrant_tr]) +
                   abs_difference(s.sum[quadrant_bl], s.sum[quadrant_br]);
    s.top_bottom = abs_difference(s.sum[quadrant_tl], s.sum[quadrant_bl]) +
                   abs_difference(s.sum[quadrant_tr], s.sum[quadrant_br]);
    return s;
}

inline BlockMode choose_luma_mode(const LumaStatistics& s, const QualitySettings& quality,
                                  uint32_t& previous_luma_sum) {
    // Below the top detail level a block is only tested for sixteen values
    // when its brightness moved enough since the block coded before it.
    bool detail_test = true;
    if (quality.detail_level < luma_always_tested_detail_level) {
        const uint32_t change = abs_difference(s.total, previous_luma_sum);
        previous_luma_sum = s.total;
        detail_test = change >= quality.luma_change_limit;
    }
    if (detail_test) {
        for (unsigned q = 0; q < quadrant_count; ++q) {
            // Sixteen times the quadrant's population variance.
            const uint32_t spread = 4 * s.square_sum[q] - s.sum[q] * s.sum[q];
            if (spread > quality.luma_detail_limit) return BlockMode::values;
        }
    }
    if (s.left_right > s.top_bottom) {
        if (s.left_right <= quality.luma_split_limit) return BlockMode::whole;
        if (s.top_bottom >= quality.luma_quad_limit) return BlockMode::quadrants;
        return BlockMode::left_right;
    }
    if (s.top_bottom <= quality.luma_split_limit) return BlockMode::whole;
    if (s.left_right >= quality.luma_quad_limit) return BlockMode::quadrants;
    return BlockMode::top_bottom;
}

inline LumaRegion describe_region(uint32_t sum, uint32_t square_sum, unsigned pixel_count) {
    const unsigned shift = luma_detail::log2_pixels(pixel_count);
    LumaRegion r;
    r.mean = static_cast<uint8_t>((sum + (pixel_count >> 1)) >> shift);
    r.variance = ((square_sum << shift) - sum * sum) >> (2 * shift);
    return r;
}

inline void code_luma_block(CoderContext& c, const std::array<uint8_t, 16>& y, uint32_t& previous_luma_sum,
                            LumaCoding& coding) {
    const LumaStatistics stats = luma_statistics(c.tables, y);
    coding.mode = choose_luma_mode(stats, c.quality, previous_luma_sum);
    using namespace luma_detail;
    LumaWork w{c.tables, c.predictors, c.writer, c.predictors.luma_predictor};
    switch (coding.mode) {
    case BlockMode::whole: code_whole(w, y, stats, coding); break;
    case BlockMode::top_bottom:
    case BlockMode::left_right: code_halves(w, y, stats, coding.mode, coding); break;
    case BlockMode::quadrants: code_quadrants(w, y, stats, coding); break;
    case BlockMode::values: code_values(w, y, coding); break;
    }
    c.writer = w.writer;
    c.predictors.luma_predictor = w.predictor;
}

}  // namespace kaz::encoder
