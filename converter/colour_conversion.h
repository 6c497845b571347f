// Forward colour conversion: the sixteen pixels of one block into luma and the
// two colour-difference planes of the stream's colour model,
//   Y = (77 R + 150 G + 29 B) / 256
//   U = 128 + floor(144 (B - Y) / 256)
//   V = 128 + floor(183 (R - Y) / 256)
// The five tables below hold the products.  convert_block forms the very same
// 16-bit products by multiplication on vector lanes instead of looking them
// up, sixteen pixels at once: lanes cannot look tables up, and one
// multiplication per lane is cheaper than five lookups per pixel.  The player's
// colour reconstruction runs the same coefficients the other way.
#pragma once

#include <array>
#include <cstdint>

#include "converter/strip_rows.h"
#include "encoder/block_planes.h"

namespace kaz::converter {

// Five tables of 16-bit products, indexed by an 8-bit value; the largest
// entry, 183 * 255 = 46665, fits.  The weights add up to 256, so a grey pixel
// keeps its level as luma.
struct ColourTables {
    std::array<uint16_t, 256> blue_weight{};   // 29 i
    std::array<uint16_t, 256> red_weight{};    // 77 i
    std::array<uint16_t, 256> green_weight{};  // 150 i
    std::array<uint16_t, 256> u_scale{};       // 144 i
    std::array<uint16_t, 256> v_scale{};       // 183 i
};

void build_colour_tables(ColourTables& tables);

// Converts the block at `block` (0 = left-most) of the strip.  For grey8 only
// y is filled; u and v keep what they held (a grey frame has no chroma).
// Every value equals the tables' (the tables stay the definition of the
// products and are what the tests hold the conversion against).
void convert_block(const ColourTables& tables, const StripRows& strip, uint16_t block,
                   PixelFormat format, encoder::BlockPlanes& planes);

// The blocks of a strip from the left, `blocks` of them, into planes[0] to
// planes[blocks - 1]: each as convert_block gives it.  A whole strip at once
// keeps the work in registers from block to block.
void convert_strip(const ColourTables& tables, const StripRows& strip, uint16_t blocks, PixelFormat format,
                   encoder::BlockPlanes* planes);

// The same for 24-bit pixels (blue, green, red) read straight from four rows
// wherever they lie, such as a caller's picture: rows[0] is the strip's top
// row, each from its left-most pixel and readable for `row_bytes` bytes (at
// least 12 * blocks).  Values equal convert_strip's on the same pixels.
void convert_bgr24_rows(const uint8_t* const (&rows)[strip_rows], std::size_t row_bytes, uint16_t blocks,
                        encoder::BlockPlanes* planes);

}  // namespace kaz::converter
