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

#include "encoder/block_mode.h"
#include "encoder/coder_context.h"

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

ChromaStatistics chroma_statistics(const QuantTables& tables, const std::array<uint8_t, 16>& u,
                                   const std::array<uint8_t, 16>& v);

BlockMode choose_chroma_mode(const ChromaStatistics& stats, const QualitySettings& quality);

// What one block sent: the reconstructed pairs in the order sent.
struct ChromaCoding {
    BlockMode mode = BlockMode::whole;
    uint8_t pair_count = 0;
    std::array<uint8_t, 16> u{};
    std::array<uint8_t, 16> v{};
};

void code_chroma_block(CoderContext& context, const std::array<uint8_t, 16>& u, const std::array<uint8_t, 16>& v,
                       ChromaCoding& coding);

}  // namespace kaz::encoder
