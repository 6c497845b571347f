// Sums and sums of squares of the four quadrants of a block's sixteen samples
// (TL, TR, BL, BR), the statistics both block coders choose their modes from,
// and the plain sum of all sixteen.
//
// On processors with 128-bit integer lanes all sixteen samples are taken at
// once: each sample is widened to 16 bits, neighbours in a row are paired by
// a multiply-add (by 1 for the sums, by itself for the squares, which are then
// products rather than entries of the table of squares; a square of 0..255
// and the sum of two of them fit the 32-bit lanes), and the pairs of the two
// rows of a quadrant are added.  Elsewhere the same figures come from 16-bit
// lanes of a 64-bit word and the table of squares.
#pragma once

#include <array>
#include <cstdint>

#include "encoder/block_layout.h"

#if defined(__SSE2__) && !defined(KAZ_SCALAR_ONLY)
#include <emmintrin.h>
#endif

namespace kaz::encoder {

using QuadrantFigures = std::array<uint32_t, quadrant_count>;

#if defined(__SSE2__) && !defined(KAZ_SCALAR_ONLY)

namespace detail {

// Dword k of a multiply-add holds pixels 2k and 2k + 1 of its eight: for the
// first eight pixels (rows 0 and 1) dwords 0 and 2 are TL, 1 and 3 TR; for the
// last eight BL and BR alike.
inline __m128i quadrants_of_pairs(__m128i upper, __m128i lower) {
    return _mm_add_epi32(_mm_unpacklo_epi64(upper, lower), _mm_unpackhi_epi64(upper, lower));
}

}  // namespace detail

inline void quadrant_moments(const std::array<uint8_t, 16>& samples, const std::array<uint32_t, 256>&,
                             QuadrantFigures& sum, QuadrantFigures& square_sum) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples.data()));
    const __m128i zero = _mm_setzero_si128();
    const __m128i upper = _mm_unpacklo_epi8(bytes, zero);  // pixels 0..7
    const __m128i lower = _mm_unpackhi_epi8(bytes, zero);  // pixels 8..15
    const __m128i ones = _mm_set1_epi16(1);
    const __m128i sums =
        detail::quadrants_of_pairs(_mm_madd_epi16(upper, ones), _mm_madd_epi16(lower, ones));
    const __m128i squares =
        detail::quadrants_of_pairs(_mm_madd_epi16(upper, upper), _mm_madd_epi16(lower, lower));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(sum.data()), sums);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(square_sum.data()), squares);
}

inline uint32_t sample_sum(const std::array<uint8_t, 16>& samples) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples.data()));
    const __m128i halves = _mm_sad_epu8(bytes, _mm_setzero_si128());  // two sums of eight
    return static_cast<uint32_t>(_mm_cvtsi128_si32(halves) + _mm_extract_epi16(halves, 4));
}

#else

inline void quadrant_moments(const std::array<uint8_t, 16>& samples, const std::array<uint32_t, 256>& squares,
                             QuadrantFigures& sum, QuadrantFigures& square_sum) {
    // Sums of pixel pairs in 16-bit lanes: lanes 0 and 2 hold columns 0-1 of
    // the two rows, lanes 1 and 3 columns 2-3.
    constexpr uint64_t lane_low = 0x00FF00FF00FF00FFull;
    for (unsigned half = 0; half < 2; ++half) {
        const uint64_t rows = pixel_bytes(samples, half);
        uint64_t pairs = (rows & lane_low) + ((rows >> 8) & lane_low);
        pairs += pairs >> 32;
        sum[2 * half] = static_cast<uint32_t>(pairs & 0xFFFF);
        sum[2 * half + 1] = static_cast<uint32_t>((pairs >> 16) & 0xFFFF);
    }
    for (unsigned q = 0; q < quadrant_count; ++q) {
        const auto& pixels = quadrant_pixels[q];
        square_sum[q] = squares[samples[pixels[0]]] + squares[samples[pixels[1]]] + squares[samples[pixels[2]]] +
                        squares[samples[pixels[3]]];
    }
}

inline uint32_t sample_sum(const std::array<uint8_t, 16>& samples) {
    constexpr uint64_t lane_low = 0x00FF00FF00FF00FFull;
    const uint64_t first = pixel_bytes(samples, 0);
    const uint64_t second = pixel_bytes(samples, 1);
    uint64_t lanes = (first & lane_low) + ((first >> 8) & lane_low) + (second & lane_low) +
                     ((second >> 8) & lane_low);  // four lanes of at most 4 * 255
    lanes += lanes >> 32;
    lanes += lanes >> 16;
    return static_cast<uint32_t>(lanes & 0xFFFF);
}

#endif

}  // namespace kaz::encoder
