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
#include "decoder/high_colour_lanes.h"

// 64-bit lanes out of SSE2 registers need x86-64.
#if defined(__SSE2__) && !defined(KAZ_SCALAR_ONLY) && defined(__x86_64__)
#define KAZ_PIXEL_LANES 1
#include <cstring>
#endif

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

#if defined(KAZ_PIXEL_LANES)
// The doubled stages with the block's luma in SSE2 lanes (row r in bytes 4r
// to 4r + 3), however it was rebuilt: the same pixels, line buffer and left
// column as the stages above.
namespace doubled_lanes {

namespace lanes = high_colour_lanes;

inline uint32_t left_bytes(const DoubledState& state) {
    uint32_t left;
    std::memcpy(&left, state.left_column.data(), 4);
    return left;
}

// Byte 4r + 3 of each row: the left column of the next block.
inline void keep_last_column(__m128i luma, DoubledState& state) {
    const __m128i last = _mm_srli_epi32(luma, 24);
    const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(last, last), last);
    const uint32_t v = static_cast<uint32_t>(_mm_cvtsi128_si32(packed));
    std::memcpy(state.left_column.data(), &v, 4);
}

// The first block of a strip has its own column 0 as its left neighbour.
inline void start_left_column(DoubledState& state, __m128i luma) {
    const __m128i first = _mm_and_si128(luma, _mm_set1_epi32(0xFF));
    const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(first, first), first);
    const uint32_t v = static_cast<uint32_t>(_mm_cvtsi128_si32(packed));
    std::memcpy(state.left_column.data(), &v, 4);
}

// Grey index of luma y in variant k: q = 128 y / 131 (y x 64037 / 65536 for
// every byte y), raised by the variant's lead and cut to a quarter.
inline constexpr uint16_t grey_scale = 64037;
inline constexpr std::array<uint16_t, 4> grey_lead{0, 2, 3, 1};

// Sixteen luma bytes as grey indices, the variant of each lane through its
// lead: `first` for lanes 0 to 7, `second` for 8 to 15.
inline __m128i grey_lane_indices(__m128i luma, __m128i first, __m128i second) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i scale = _mm_set1_epi16(static_cast<short>(grey_scale));
    const auto index = [&](__m128i y, __m128i lead) {
        return _mm_srli_epi16(_mm_add_epi16(_mm_mulhi_epu16(y, scale), lead), 2);
    };
    return _mm_packus_epi16(index(_mm_unpacklo_epi8(luma, zero), first),
                            index(_mm_unpackhi_epi8(luma, zero), second));
}

// Two source rows' lines, eight bytes each: the first row's line in
// variants 0 and 1 by column, the second's in 2 and 3.
inline __m128i grey_indices(__m128i two_lines) {
    const auto leads = [](uint16_t even, uint16_t odd) {
        return _mm_setr_epi16(even, odd, even, odd, even, odd, even, odd);
    };
    return grey_lane_indices(two_lines, leads(grey_lead[0], grey_lead[1]), leads(grey_lead[2], grey_lead[3]));
}

// A block's sixteen pixels in screen order (row r in lanes 4r to 4r + 3):
// variants 0, 1, 0, 1 on even rows, 2, 3, 2, 3 on odd ones.
inline __m128i grey_block_indices(__m128i luma) {
    const __m128i leads = _mm_setr_epi16(grey_lead[0], grey_lead[1], grey_lead[0], grey_lead[1], grey_lead[2],
                                         grey_lead[3], grey_lead[2], grey_lead[3]);
    return grey_lane_indices(luma, leads, leads);
}

inline void store_line(uint8_t* p, __m128i low_half) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), low_half); }
inline void store_high_line(uint8_t* p, __m128i v) {
    high_colour_lanes::store_high_half(p, v);
}

// Grey doubled: the stage draw_grey_doubled describes.  A row's line is its
// left neighbour, then each pixel after the mean of it and the one before.
[[gnu::always_inline]] inline void draw_grey(__m128i luma, DoubledState& state, uint32_t x, bool first_strip, uint8_t* dst,
                      uint32_t pitch) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i left = _mm_unpacklo_epi16(
        _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(left_bytes(state))), zero), zero);
    const __m128i before = _mm_or_si128(_mm_slli_epi32(luma, 8), left);
    const __m128i means = lanes::mean_down(before, luma);
    // Rows 0 and 1, rows 2 and 3: eight grey indices per line.
    const __m128i upper = grey_indices(_mm_unpacklo_epi8(before, means));
    const __m128i lower = grey_indices(_mm_unpackhi_epi8(before, means));
    uint8_t* buffer = &state.line_buffer[x];
    const __m128i above =
        first_strip ? upper : _mm_loadl_epi64(reinterpret_cast<const __m128i*>(buffer));
    // Odd lines: each row's line and the one above it, floor of the mean.
    const __m128i odd_upper = lanes::mean_down(_mm_unpacklo_epi64(above, upper), upper);
    const __m128i odd_lower =
        lanes::mean_down(_mm_castpd_si128(_mm_shuffle_pd(_mm_castsi128_pd(upper), _mm_castsi128_pd(lower), 1)),
                         lower);
    store_line(dst, above);
    store_line(dst + pitch, odd_upper);
    store_line(dst + 2 * pitch, upper);
    store_high_line(dst + 3 * pitch, odd_upper);
    store_high_line(dst + 4 * pitch, upper);
    store_line(dst + 5 * pitch, odd_lower);
    store_line(dst + 6 * pitch, lower);
    store_high_line(dst + 7 * pitch, odd_lower);
    store_high_line(buffer, lower);
    keep_last_column(luma, state);
}

// High colour doubled: the stage draw_high_colour_doubled describes.  The
// four rows' registers hold each row's even line in the low half and its
// odd line in the high half; `draw_row(r, rows[r])` colours and stores one.
template <class DrawRow>
[[gnu::always_inline]] inline void high_colour_rows(__m128i luma, DoubledState& state, uint32_t x, bool first_strip,
                                                    DrawRow draw_row) {
    uint8_t* buffer = &state.line_buffer[x];
    const lanes::DoubledLines lines = lanes::doubled_lines(luma, left_bytes(state));
    const __m128i above = first_strip ? lanes::repeated_first_row(luma)
                                      : _mm_loadl_epi64(reinterpret_cast<const __m128i*>(buffer));
    const __m128i even_upper = lanes::mean_down(_mm_unpacklo_epi64(above, lines.upper), lines.upper);
    const __m128i even_lower =
        lanes::mean_down(_mm_unpacklo_epi64(_mm_srli_si128(lines.upper, 8), lines.lower), lines.lower);
    draw_row(0, _mm_unpacklo_epi64(even_upper, lines.upper));
    draw_row(1, _mm_unpackhi_epi64(even_upper, lines.upper));
    draw_row(2, _mm_unpacklo_epi64(even_lower, lines.lower));
    draw_row(3, _mm_unpackhi_epi64(even_lower, lines.lower));
    store_high_line(buffer, lines.lower);
    keep_last_column(luma, state);
}

inline lanes::PixelBiases line_biases() { return lanes::pixel_biases<lanes::even_line, lanes::odd_line>(); }

inline void store_pixel_lines(const lanes::Halves& out, unsigned r, uint8_t* dst, uint32_t pitch) {
    uint8_t* even = dst + 2 * r * pitch;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(even), out.first);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(even + pitch), out.second);
}

// One pair for the whole block.
[[gnu::always_inline]] inline void draw_high_colour(__m128i luma, const ColourTerms& terms, DoubledState& state, uint32_t x,
                             bool first_strip, uint8_t* dst, uint32_t pitch) {
    const lanes::PixelSteps steps = lanes::line_steps(terms);
    high_colour_rows(luma, state, x, first_strip, [&](unsigned r, __m128i row) {
        store_pixel_lines(lanes::pixels(row, steps), r, dst, pitch);
    });
}

// Terms per pixel (terms.uniform unset).
inline void draw_high_colour(__m128i luma, const BlockTerms& terms, DoubledState& state, uint32_t x,
                             bool first_strip, uint8_t* dst, uint32_t pitch) {
    const lanes::PixelBiases biases = line_biases();
    high_colour_rows(luma, state, x, first_strip, [&](unsigned r, __m128i row) {
        const ColourTerms* t = &terms.pixel[4 * r];
        const __m128i red = lanes::doubled_terms(t[0].red, t[1].red, t[2].red, t[3].red);
        const __m128i green = lanes::doubled_terms(t[0].green, t[1].green, t[2].green, t[3].green);
        const __m128i blue = lanes::doubled_terms(t[0].blue, t[1].blue, t[2].blue, t[3].blue);
        store_pixel_lines(lanes::pixels(row, lanes::pixel_offsets({red, red}, {green, green}, {blue, blue}, biases)),
                          r, dst, pitch);
    });
}

}  // namespace doubled_lanes
#endif

}  // namespace kaz::decoder
