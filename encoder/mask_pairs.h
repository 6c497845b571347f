// Both mask bytes of a block at once, for each way the luma coder cuts it:
// one bit per pixel of a region, 1 for a pixel below its region's mean, the
// region's first pixel in bit 7.
//   whole       pixels 0-7, then 8-15, against one mean
//   top/bottom  pixels 0-7 against the top mean, 8-15 against the bottom's
//   left/right  0, 1, 4, 5, 8, 9, 12, 13 against the left mean, then
//               2, 3, 6, 7, 10, 11, 14, 15 against the right's
//   quadrants   TL then BL in the first byte, TR then BR in the second, each
//               nibble against its own quadrant's mean
//
// On processors with 128-bit integer lanes the sixteen samples are put in
// the order their bits are sent (the left/right and quadrant order takes the
// two left columns first), compared with a lane of means each at once, and
// the sixteen results gathered into bits with one instruction.  Elsewhere
// eight pixels at a time in 16-bit lanes of a 64-bit word (mask_bits.h).
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "encoder/block_layout.h"
#include "encoder/mask_bits.h"

#if defined(__SSE2__) && !defined(KAZ_SCALAR_ONLY)
#include <emmintrin.h>
#endif

namespace kaz::encoder {

struct MaskPair {
    uint8_t first = 0;
    uint8_t second = 0;
};

#if defined(__SSE2__) && !defined(KAZ_SCALAR_ONLY)

namespace detail {

// Bit i of an 8-bit value moved to bit 7 - i.
inline constexpr std::array<uint8_t, 256> reversed_bits = [] {
    std::array<uint8_t, 256> table{};
    for (unsigned v = 0; v < 256; ++v) {
        unsigned r = 0;
        for (unsigned b = 0; b < 8; ++b) r |= ((v >> b) & 1u) << (7 - b);
        table[v] = static_cast<uint8_t>(r);
    }
    return table;
}();

inline __m128i load_samples(const std::array<uint8_t, 16>& y) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(y.data()));
}

// Samples in left/right order: each row's two left pixels, row by row, then
// the two right ones.  (Words are pixel pairs; their order 0 2 1 3 per row
// pair, then dwords 0 2 1 3.)
inline __m128i columns_first(__m128i samples) {
    constexpr int word_order = 0 | (2 << 2) | (1 << 4) | (3 << 6);
    const __m128i pairs = _mm_shufflehi_epi16(_mm_shufflelo_epi16(samples, word_order), word_order);
    return _mm_shuffle_epi32(pairs, word_order);
}

// Byte k of the result is 1 where byte k of `samples` lies below byte k of
// `means`; the bytes 0-7 give the first mask, 8-15 the second.
inline MaskPair below(__m128i samples, __m128i means) {
    const __m128i not_below = _mm_cmpeq_epi8(_mm_max_epu8(samples, means), samples);
    const unsigned bits = ~static_cast<unsigned>(_mm_movemask_epi8(not_below));  // bit k for byte k
    return {reversed_bits[bits & 0xFF], reversed_bits[(bits >> 8) & 0xFF]};
}

inline __m128i two_means(uint8_t first, uint8_t second) {
    return _mm_unpacklo_epi64(_mm_set1_epi8(static_cast<char>(first)), _mm_set1_epi8(static_cast<char>(second)));
}

}  // namespace detail

inline MaskPair whole_masks(const std::array<uint8_t, 16>& y, uint8_t mean) {
    return detail::below(detail::load_samples(y), _mm_set1_epi8(static_cast<char>(mean)));
}

inline MaskPair half_masks(const std::array<uint8_t, 16>& y, bool top_bottom, uint8_t first_mean,
                           uint8_t second_mean) {
    const __m128i samples = detail::load_samples(y);
    return detail::below(top_bottom ? samples : detail::columns_first(samples),
                         detail::two_means(first_mean, second_mean));
}

inline MaskPair quadrant_masks(const std::array<uint8_t, 16>& y, uint8_t tl, uint8_t bl, uint8_t tr, uint8_t br) {
    auto four = [](uint8_t mean) { return static_cast<int>(mean * 0x01010101u); };
    return detail::below(detail::columns_first(detail::load_samples(y)),
                         _mm_set_epi32(four(br), four(tr), four(bl), four(tl)));
}

#else

inline MaskPair whole_masks(const std::array<uint8_t, 16>& y, uint8_t mean) {
    return {gather_bits(below_bytes(pixel_bytes(y, 0), mean)), gather_bits(below_bytes(pixel_bytes(y, 1), mean))};
}

inline MaskPair half_masks(const std::array<uint8_t, 16>& y, bool top_bottom, uint8_t first_mean,
                           uint8_t second_mean) {
    if (top_bottom) {
        return {gather_bits(below_bytes(pixel_bytes(y, 0), first_mean)),
                gather_bits(below_bytes(pixel_bytes(y, 1), second_mean))};
    }
    const uint64_t upper_first = below_bytes(pixel_bytes(y, 0), first_mean);
    const uint64_t lower_first = below_bytes(pixel_bytes(y, 1), first_mean);
    const uint64_t upper_second = below_bytes(pixel_bytes(y, 0), second_mean);
    const uint64_t lower_second = below_bytes(pixel_bytes(y, 1), second_mean);
    return {gather_bits(left_columns(upper_first) | (left_columns(lower_first) << 32)),
            gather_bits(right_columns(upper_second) | (right_columns(lower_second) << 32))};
}

inline MaskPair quadrant_masks(const std::array<uint8_t, 16>& y, uint8_t tl, uint8_t bl, uint8_t tr, uint8_t br) {
    const uint64_t top = pixel_bytes(y, 0);
    const uint64_t bottom = pixel_bytes(y, 1);
    return {static_cast<uint8_t>((gather_bits(left_columns(below_bytes(top, tl))) & 0xF0) |
                                 (gather_bits(left_columns(below_bytes(bottom, bl))) >> 4)),
            static_cast<uint8_t>((gather_bits(right_columns(below_bytes(top, tr))) & 0xF0) |
                                 (gather_bits(right_columns(below_bytes(bottom, br))) >> 4))};
}

#endif

}  // namespace kaz::encoder
