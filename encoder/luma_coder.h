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

#include "encoder/block_mode.h"
#include "encoder/coder_context.h"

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

LumaStatistics luma_statistics(const QuantTables& tables, const std::array<uint8_t, 16>& y);

// The mode choice alone.  Updates previous_luma_sum below the detail level
// at which every block is tested.
BlockMode choose_luma_mode(const LumaStatistics& stats, const QualitySettings& quality,
                           uint32_t& previous_luma_sum);

// A region described for block truncation coding.
struct LumaRegion {
    uint8_t mean = 0;      // rounded to nearest, halves up
    uint32_t variance = 0;  // population variance, rounded down
};

// n = 16, 8 or 4 pixels with sum s and sum of squares q.
LumaRegion describe_region(uint32_t sum, uint32_t square_sum, unsigned pixel_count);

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
void code_luma_block(CoderContext& context, const std::array<uint8_t, 16>& y, uint32_t& previous_luma_sum,
                     LumaCoding& coding);

}  // namespace kaz::encoder
