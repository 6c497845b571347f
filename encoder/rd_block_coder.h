// Rate-distortion block coding: for every block the modes, level indices,
// spreads and masks that the version 3.0 bitstream allows are weighed by
// distortion + lambda x bits, the bits being the exact code lengths of the
// stream's code tables.  The choices are made against the predictors as they
// stand, and the chosen values move them exactly as the player's decoding
// will, so what the decoder rebuilds is what was weighed.
//
// Distortion is the squared error of luma and both colour planes, weighted so
// that it approximates the squared error summed over R, G and B (divided by
// three): a step of the colour differences moves R, G and B by more than a
// step of luma does.
#pragma once

#include <array>
#include <cstdint>
#include <limits>

#include "encoder/bit_writer.h"
#include "encoder/block_planes.h"
#include "encoder/chroma_coder.h"
#include "encoder/luma_coder.h"
#include "encoder/quantiser.h"
#include "encoder/reconstruction.h"
#include "stream/code_tables.h"

namespace kaz::encoder {

// Weights of the squared errors of Y, U and V: the mean over R, G and B of
// the squared error each causes, under the stream's colour model (cross terms
// left out).
inline constexpr double rd_luma_weight = 1.0;
inline constexpr double rd_u_weight = 1.093;
inline constexpr double rd_v_weight = 0.824;

inline constexpr int rd_max_effort = 9;

// Built once per coder, read-only afterwards.
struct RdTables {
    QuantTables quant{};
    stream::EncoderCodeTables codes{};
    ReconstructionTables rebuild{};
    // Code lengths in bits, by symbol.
    std::array<uint8_t, 256> pair_bits{};
    std::array<uint8_t, 256> luma_bits{};
    std::array<uint8_t, 256> mask_bits{};
    // Sixteen-value luma ignores a symbol's spread bits, so each luma index
    // is sent as the shortest of the eight symbols that carry it.
    std::array<uint8_t, 32> value_symbol{};
    std::array<uint8_t, 32> value_bits{};
    // Per high nibble of a quadrant mask byte, the shortest byte that begins
    // with it; per low nibble, the shortest that ends with it.  What a
    // quadrant's nibble costs at least before its partner is known.
    std::array<uint8_t, 16> high_nibble_bits{};
    std::array<uint8_t, 16> low_nibble_bits{};
    // The shortest codes of each kind, for the bounds that skip a mode.
    uint8_t min_pair_bits = 0;
    uint8_t min_luma_bits = 0;
    uint8_t min_value_bits = 0;
    uint8_t min_mask_bits = 0;
};

void build_rd_tables(RdTables& tables);

struct RdSettings {
    double lambda = 64;  // distortion per bit
    int effort = 5;      // 0..9: how widely each block is searched
    // Colour frames: chroma modes sent (colour mode 2), or one pair per
    // block without a mode (colour mode 0).
    bool chroma_modes = true;
};

// A block's luma choice: what is sent and what it costs.
struct RdLumaChoice {
    double cost = std::numeric_limits<double>::infinity();
    int64_t error = 0;  // squared error of the rebuilt luma
    uint32_t bits = 0;
    LumaCoding coding{};
    std::array<uint8_t, 16> symbols{};
    unsigned symbol_count = 0;
    std::array<bool, 2> mask_sent{};
    uint8_t predictor = 0;  // the luma predictor after the block
    uint8_t start = 0;      // before it (the seed, in the frame's first block)
};

// One block's choice, as it was sent: enough to rebuild it as the player
// does (the existing reconstruction) and to know its cost.
struct RdBlockResult {
    ChromaCoding chroma{};
    LumaCoding luma{};
    RdLumaChoice luma_choice{};
    uint32_t bits = 0;
    double distortion = 0;  // weighted squared error over the block's samples
    double cost = 0;        // distortion + lambda x bits
    // How much cheaper the chroma would have been as one pair without a mode
    // (negative when the chosen chroma was cheaper still), from the same
    // predictors: what a frame without chroma modes may gain here.
    double without_modes_gain = 0;
};

// Chooses the block's chroma (unless grey) and luma, appends its syntax
// through `writer` (colour mode 2 when colour and chroma modes are on: a
// chroma mode follows the first pair; colour mode 0 when they are off; colour
// mode 1 when grey) and moves the predictors, the frame's start
// values and the strip start as the decoder will see them.  `reuse_luma`,
// when given, is the luma choice of an earlier coding of the same block from
// the same luma predictor, sent again without a search.
void rd_code_block(const RdTables& tables, const RdSettings& settings, const BlockPlanes& block, bool grey,
                   PredictorState& predictors, BitWriter& writer, RdBlockResult& result,
                   const RdLumaChoice* reuse_luma = nullptr);

}  // namespace kaz::encoder
