// The encoder's own picture of each block: the values its predictors walked,
// spread into pixels the way the player rebuilds them (two levels per luma
// region, moment-preserving block truncation coding).  Only used when someone
// asks for it (tests and tools); coding never depends on it.
#pragma once

#include <array>
#include <cstdint>

#include "encoder/block_planes.h"
#include "encoder/chroma_coder.h"
#include "encoder/luma_coder.h"
#include "encoder/quantiser.h"

namespace kaz::encoder {

// Neutral pair of a grey frame: no colour.
inline constexpr uint8_t neutral_chroma = 128;

struct ReconstructionTables {
    // Entry 16 * spread index + k, where k is sixteen times the marked share
    // of a region's pixels: the distances of the low and the high level from
    // the region mean, kept to 8 bits.
    struct Deviation {
        uint8_t below = 0;
        uint8_t above = 0;
    };
    std::array<Deviation, 128> deviation{};
};

void build_reconstruction_tables(const QuantTables& quant, ReconstructionTables& tables);

// Sixteen luma values from what the luma coder sent.
void rebuild_luma(const ReconstructionTables& tables, const LumaCoding& coding, std::array<uint8_t, 16>& y);

// Sixteen chroma pairs from what the chroma coder sent.
void rebuild_chroma(const ChromaCoding& coding, std::array<uint8_t, 16>& u, std::array<uint8_t, 16>& v);

}  // namespace kaz::encoder
