/*
 * Turns the U and V samples of one block into pair symbols and, above detail level 0, a mode
 * pattern in the bit writer. Quadrant sums are gathered first; the mode is chosen from them and
 * from the V squares, and the same sums then give the region means, so only the sixteen-value mode
 * goes back to the samples. Every pair passes through the predictors held in the shared context,
 * so the order of sending is part of the result. The reconstructed pairs are collected in that
 * order for the caller.
 */
#include "encoder/chroma_coder.h"

#include "encoder/block_layout.h"
#include "encoder/mask_bits.h"

namespace kaz::encoder {

namespace {

// Sum of a block's sixteen samples, eight at a time in 16-bit lanes.
uint32_t block_sum(const std::array<uint8_t, 16>& samples) {
    constexpr uint64_t low_bytes = 0x00FF00FF00FF00FFull;
    const uint64_t first = pixel_bytes(samples, 0);
    const uint64_t second = pixel_bytes(samples, 1);
    uint64_t lanes = (first & low_bytes) + ((first >> 8) & low_bytes) + (second & low_bytes) +
                     ((second >> 8) & low_bytes);  // four lanes of at most 4 * 255
    // Folds four lanes into two and then one. Carries only move upwards, and the total is at most
    // 16 * 255 = 4080, so the low lane is exact and the mask drops the partial sums above it.
    lanes += lanes >> 32;
    lanes += lanes >> 16;
    return static_cast<uint32_t>(lanes & 0xFFFF);
}

// Sums of the four quadrants (TL, TR, BL, BR), from pixel pairs in 16-bit
// lanes: lanes 0 and 2 hold columns 0-1 of two rows, lanes 1 and 3 columns 2-3.
void quadrant_sums(const std::array<uint8_t, 16>& samples, std::array<uint32_t, 4>& sums) {
    constexpr uint64_t low_bytes = 0x00FF00FF00FF00FFull;
    for (unsigned half = 0; half < 2; ++half) {
        const uint64_t rows = pixel_bytes(samples, half);
        uint64_t pairs = (rows & low_bytes) + ((rows >> 8) & low_bytes);
        // Adds the lower row's pairs to the upper row's: lane 0 becomes pixels 0, 1, 4 and 5 (TL
        // or BL), lane 1 pixels 2, 3, 6 and 7 (TR or BR).
        pairs += pairs >> 32;
        sums[2 * half] = static_cast<uint32_t>(pairs & 0xFFFF);
        sums[2 * half + 1] = static_cast<uint32_t>((pairs >> 16) & 0xFFFF);
    }
}

// Quantises and sends one pair; the first pair of a block seeds the chroma
// predictors first.  Pair means round down.
void send_pair(CoderContext& c, uint32_t u, uint32_t v, bool first, ChromaCoding& coding) {
    // The casts lose nothing, as callers pass means or single samples, at most 255.
    const uint8_t u8 = static_cast<uint8_t>(u);
    const uint8_t v8 = static_cast<uint8_t>(v);
    if (first) seed_chroma_predictors(c.predictors, u8, v8);
    c.writer.put_symbol(stream::pair_code_table, quantise_chroma_pair(c.tables, c.predictors, u8, v8));
    // Read after quantising, so the record holds the predictors as this pair left them, not the
    // means that were asked for.
    coding.u[coding.pair_count] = c.predictors.u_predictor;
    coding.v[coding.pair_count] = c.predictors.v_predictor;
    ++coding.pair_count;
}

}  // namespace

ChromaStatistics chroma_statistics(const QuantTables& tables, const std::array<uint8_t, 16>& u,
                                   const std::array<uint8_t, 16>& v) {
    ChromaStatistics s;
    quadrant_sums(u, s.u_sum);
    quadrant_sums(v, s.v_sum);
    const uint32_t* squares = tables.squares.data();
    for (unsigned q = 0; q < quadrant_count; ++q) {
        const auto& pixels = quadrant_pixels[q];
        s.v_square_sum[q] = squares[v[pixels[0]]] + squares[v[pixels[1]]] + squares[v[pixels[2]]] + squares[v[pixels[3]]];
    }
    // Differences are taken per quadrant pair, so opposite changes cannot cancel: sums of 100,
    // 200, 200, 100 give 200, although both halves total 300.
    auto left_right = [](const std::array<uint32_t, 4>& sum) {
        return abs_difference(sum[quadrant_tl], sum[quadrant_tr]) + abs_difference(sum[quadrant_bl], sum[quadrant_br]);
    };
    auto top_bottom = [](const std::array<uint32_t, 4>& sum) {
        return abs_difference(sum[quadrant_tl], sum[quadrant_bl]) + abs_difference(sum[quadrant_tr], sum[quadrant_br]);
    };
    const uint32_t v_lr = left_right(s.v_sum), u_lr = left_right(s.u_sum);
    const uint32_t v_tb = top_bottom(s.v_sum), u_tb = top_bottom(s.u_sum);
    // The larger plane decides, so a change in U or V alone is enough to cut the block.
    s.left_right = v_lr > u_lr ? v_lr : u_lr;
    s.top_bottom = v_tb > u_tb ? v_tb : u_tb;
    return s;
}

BlockMode choose_chroma_mode(const ChromaStatistics& s, const QualitySettings& quality) {
    if (quality.detail_level == 0) return BlockMode::whole;
    if (quality.detail_level >= chroma_values_detail_level) {
        for (unsigned q = 0; q < quadrant_count; ++q) {
            // Four samples' squared deviation from their mean, times 4, in whole numbers: 10, 10,
            // 10, 14 give 4 * 496 - 44 * 44 = 48. It cannot go below zero, so the unsigned
            // subtraction does not wrap. One quadrant over the limit is enough.
            const uint32_t spread = 4 * s.v_square_sum[q] - s.v_sum[q] * s.v_sum[q];
            if (spread > quality.chroma_detail_limit) return BlockMode::values;
        }
    }
    // The quadrant test comes before the whole-block test: a block whose
    // smaller half difference reaches the quad limit is always cut in four.
    if (s.left_right > s.top_bottom) {
        // With a quad limit of 20 and a split limit of 30, differences of 40 and 25 give
        // quadrants, 40 and 10 left/right, 28 and 10 whole. Equal differences take the path below,
        // which can only cut top/bottom.
        if (s.top_bottom >= quality.chroma_quad_limit) return BlockMode::quadrants;
        if (s.left_right <= quality.chroma_split_limit) return BlockMode::whole;
        return BlockMode::left_right;
    }
    if (s.left_right >= quality.chroma_quad_limit) return BlockMode::quadrants;
    if (s.top_bottom <= quality.chroma_split_limit) return BlockMode::whole;
    return BlockMode::top_bottom;
}

void code_chroma_block(CoderContext& c, const std::array<uint8_t, 16>& u, const std::array<uint8_t, 16>& v,
                       ChromaCoding& coding) {
    // Must precede the first send_pair, which uses the count as its index; sixteen pairs at most
    // fill the arrays exactly.
    coding.pair_count = 0;
    if (c.quality.detail_level == 0) {
        // One pair for the whole block and no mode: only the two block sums
        // are needed.
        coding.mode = BlockMode::whole;
        send_pair(c, block_sum(u) >> 4, block_sum(v) >> 4, true, coding);
        return;
    }
    const ChromaStatistics s = chroma_statistics(c.tables, u, v);
    coding.mode = choose_chroma_mode(s, c.quality);
    const auto& su = s.u_sum;
    const auto& sv = s.v_sum;
    switch (coding.mode) {
    case BlockMode::whole:
        send_pair(c, (su[0] + su[1] + su[2] + su[3]) >> 4, (sv[0] + sv[1] + sv[2] + sv[3]) >> 4, true, coding);
        if (c.quality.detail_level != 0) c.writer.put_mode(BlockMode::whole);
        break;
    case BlockMode::top_bottom:
        // Two quadrants hold eight samples, hence the shift by 3; the mode pattern follows the
        // first pair, not the block's start.
        send_pair(c, (su[quadrant_tl] + su[quadrant_tr]) >> 3, (sv[quadrant_tl] + sv[quadrant_tr]) >> 3, true, coding);
        c.writer.put_mode(BlockMode::top_bottom);
        send_pair(c, (su[quadrant_bl] + su[quadrant_br]) >> 3, (sv[quadrant_bl] + sv[quadrant_br]) >> 3, false, coding);
        break;
    case BlockMode::left_right:
        send_pair(c, (su[quadrant_tl] + su[quadrant_bl]) >> 3, (sv[quadrant_tl] + sv[quadrant_bl]) >> 3, true, coding);
        c.writer.put_mode(BlockMode::left_right);
        send_pair(c, (su[quadrant_tr] + su[quadrant_br]) >> 3, (sv[quadrant_tr] + sv[quadrant_br]) >> 3, false, coding);
        break;
    case BlockMode::quadrants:
        for (unsigned i = 0; i < quadrant_count; ++i) {
            // Sums are stored TL, TR, BL, BR but sent TL, BL, BR, TR, so each quadrant borders the
            // one before it.
            const Quadrant q = quadrant_send_order[i];
            send_pair(c, su[q] >> 2, sv[q] >> 2, i == 0, coding);
            if (i == 0) c.writer.put_mode(BlockMode::quadrants);
        }
        break;
    case BlockMode::values:
        for (unsigned i = 0; i < serpentine_order.size(); ++i) {
            const uint8_t pixel = serpentine_order[i];
            send_pair(c, u[pixel], v[pixel], i == 0, coding);
            if (i == 0) c.writer.put_mode(BlockMode::values);
        }
        break;
    }
}

}  // namespace kaz::encoder
