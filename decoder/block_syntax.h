// Parsing one block of the frame bitstream.
//
// Per block, versions 2.0 and 3.0:
//   chroma   colour_mode 1: nothing; 0: one pair symbol;
//            2: pair symbol, chroma mode, the mode's further pair symbols
//   luma     first luma symbol, luma mode, the mode's further luma symbols,
//            then the mask symbols of the regions with a non-zero spread
// Version 1.1 has no mode bits (every mode is 0) and sends the whole-block
// masks in the other order: pixels 8 to 15 first.
#pragma once

#include <array>
#include <cstdint>

#include "decoder/bit_reader.h"
#include "stream/code_tables.h"

namespace kaz::decoder {

// Block modes, the same for chroma and luma.
enum BlockMode : uint8_t {
    mode_whole = 0,       // one value for the block
    mode_halves_tb = 1,   // top half, bottom half
    mode_halves_lr = 2,   // left half, right half
    mode_quadrants = 3,   // TL, BL, BR, TR
    mode_sixteen = 4,     // one value per pixel, serpentine order
};

// Colour modes of the frame header.
enum ColourMode : uint16_t {
    colour_single_pair = 0,  // one pair symbol per block
    colour_grey = 1,         // no chroma at all
    colour_modes = 2,        // chroma modes like the luma's
};

// Pixels in the order sixteen values are sent.
inline constexpr std::array<uint8_t, 16> serpentine_order{0, 4, 8, 12, 13, 9, 5, 1, 2, 6, 10, 14, 15, 11, 7, 3};

struct BlockSyntax {
    uint8_t chroma_mode = 0;
    uint8_t pair_count = 0;  // 0 (grey), 1, 2, 4 or 16
    std::array<uint8_t, 16> pairs{};
    uint8_t luma_mode = 0;
    uint8_t luma_count = 0;  // 1, 2, 4 or 16
    std::array<uint8_t, 16> luma{};
    // As they apply, not as sent: masks[0] covers the first region(s),
    // masks[1] the second; 0 when not sent.  Version 1.1 sends masks[1] first.
    std::array<uint8_t, 2> masks{};

    friend bool operator==(const BlockSyntax&, const BlockSyntax&) = default;
};

// Symbols and region counts per block mode.
inline constexpr std::array<uint8_t, 5> mode_value_count{1, 2, 2, 4, 16};

constexpr uint8_t spread_index(uint8_t luma_symbol) { return luma_symbol >> 5; }
constexpr uint8_t luma_index(uint8_t luma_symbol) { return luma_symbol & 31; }
constexpr uint8_t pair_u_index(uint8_t pair_symbol) { return pair_symbol >> 4; }
constexpr uint8_t pair_v_index(uint8_t pair_symbol) { return pair_symbol & 15; }

// Reads one block's elements; `symbols` carries the stream's version.
void parse_block(BitReader& reader, const stream::SymbolTables& symbols, uint16_t colour_mode, BlockSyntax& out);

}  // namespace kaz::decoder
