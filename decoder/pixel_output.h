// Writing one rebuilt block as screen pixels, one output stage per pixel kind.
//
// Every stage writes the whole block area and reads nothing back from the
// screen.  `dst` is the block's top-left screen byte and `pitch` the bytes
// from one screen line to the next.  Dither variant of a pixel:
// (column mod 2) + 2 x (row mod 2), counted in screen pixels (in source rows
// for the grey doubled stage).
#pragma once

#include <array>
#include <cstdint>

#include "decoder/block_planes.h"
#include "decoder/block_reconstruct.h"
#include "decoder/decoder_tables.h"

namespace kaz::decoder {

// Longest screen line the decoder addresses, in bytes: 1024 pixels of 2 bytes
// with room to spare.  A wider line is drawn as if it ended here.
inline constexpr unsigned max_line_bytes = 4096;

// Widths in screen bytes of one drawn block.
inline constexpr unsigned block_bytes_8bit = 4;
inline constexpr unsigned block_bytes_16bit = 8;
inline constexpr unsigned doubled_block_bytes_8bit = 8;
inline constexpr unsigned doubled_block_bytes_16bit = 16;

// State the interpolating doubled stages carry from block to block and from
// strip to strip.
struct DoubledState {
    // Luma of the pixel left of the current block, per source row.
    std::array<uint8_t, 4> left_column{};
    // At each block's byte offset: the last interpolated line of that block
    // position in the strip above (grey indices or luma values).
    std::array<uint8_t, max_line_bytes> line_buffer{};
};

// The first block of a strip has its own column 0 as its left neighbour.
inline void start_left_column(DoubledState& state, const BlockPlanes& planes) {
    state.left_column = {planes.y[0], planes.y[4], planes.y[8], planes.y[12]};
}

// Normal size: 4 x 4 screen pixels.
void draw_palette_block(const FixedTables& fixed, const BlockPlanes& planes, const BlockTerms& terms, uint8_t* dst,
                        uint32_t pitch);
void draw_grey_block(const FixedTables& fixed, const BlockPlanes& planes, uint8_t* dst, uint32_t pitch);
void draw_high_colour_block(const FixedTables& fixed, const BlockPlanes& planes, const BlockTerms& terms,
                            uint8_t* dst, uint32_t pitch);

// Doubled: 8 x 8 screen pixels.  `x` is the block's byte offset in the line
// (where line_buffer holds its eight values); `first_strip` makes the block's
// own first line stand in for the line above.
void draw_palette_doubled(const FixedTables& fixed, const BlockPlanes& planes, const BlockTerms& terms,
                          uint8_t* dst, uint32_t pitch);
void draw_grey_doubled(const FixedTables& fixed, const BlockPlanes& planes, DoubledState& state, uint32_t x,
                       bool first_strip, uint8_t* dst, uint32_t pitch);
void draw_high_colour_doubled(const FixedTables& fixed, const BlockPlanes& planes, const BlockTerms& terms,
                              DoubledState& state, uint32_t x, bool first_strip, uint8_t* dst, uint32_t pitch);

}  // namespace kaz::decoder
