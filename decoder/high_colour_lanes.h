// 5-6-5 pixels computed sixteen at a time in SSE2 lanes, the same bytes the
// direct tables of a 65,536-colour mode give.
//
// Per channel the tables hold the limited component value c = sum - bias
// (0..255) quantised with a per-variant threshold: the dropped fraction
// raises the top bits by one step when it reaches the threshold, never past
// the top level.  Adding step - threshold (the variant's lead) to c before
// cutting makes the fraction carry exactly then, and limiting to 255
// afterwards keeps the top level from being raised, so a component is
// clamp(y + term - (bias - lead), 0, 255) cut to its bits.  Sums below the
// bias stay below 8 (red, blue) or 4 (green) with the lead added, so they
// cut to 0 as the tables' do.  Under one pair the clamp is two saturating
// byte operations (pixel_steps); with a term per lane it is a 16-bit sum
// that packus limits (pixel_offsets).
//
// Every function takes sixteen lanes in two halves of eight; the caller
// places each lane's variant through the bias vectors (see pixel_biases).
#pragma once

#include <array>
#include <cstdint>

#include "decoder/decoder_tables.h"
#include "display/output_tables.h"

#if defined(__SSE2__) && !defined(KAZ_SCALAR_ONLY)
#include <emmintrin.h>
#endif

namespace kaz::decoder::high_colour_lanes {

// Step - threshold per variant: eighths for red and blue (thresholds 2, 8,
// 6, 4), quarters for green, whose variant k uses the threshold of variant
// 3 - k (thresholds 2, 3, 4, 1 in pixel variant order).
inline constexpr std::array<unsigned, 4> red_blue_lead{6, 0, 2, 4};
inline constexpr std::array<unsigned, 4> green_lead{2, 1, 0, 3};

#if defined(__SSE2__) && !defined(KAZ_SCALAR_ONLY)

// The upper eight bytes of a register to any address (movhps).
inline void store_high_half(void* p, __m128i v) { _mm_storeh_pi(static_cast<__m64*>(p), _mm_castsi128_ps(v)); }

// floor((a + b) / 2) per byte: pavgb rounds odd sums up, so take that back.
inline __m128i mean_down(__m128i a, __m128i b) {
    return _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
}

// Eight 16-bit biases, bias - lead of variant v[k] in lane k.
constexpr std::array<int16_t, 8> bias_lanes(unsigned bias, const std::array<unsigned, 4>& lead,
                                            const std::array<unsigned, 8>& v) {
    std::array<int16_t, 8> lanes{};
    for (unsigned k = 0; k < 8; ++k) lanes[k] = static_cast<int16_t>(bias - lead[v[k]]);
    return lanes;
}

// Per-lane variants of one half: a doubled output line of parity 0 or 1.
inline constexpr std::array<unsigned, 8> even_line{0, 1, 0, 1, 0, 1, 0, 1};
inline constexpr std::array<unsigned, 8> odd_line{2, 3, 2, 3, 2, 3, 2, 3};

// Sixteen lanes in two registers (terms, biases, pixels: 16-bit lanes).
struct Halves {
    __m128i first, second;
};

// Per channel, both halves.
struct PixelBiases {
    Halves red, green, blue;
};

// The biases of lanes whose variants are `first` and `second`, worked out
// when the program is built: the output stages ask for them per block.
template <std::array<unsigned, 8> first, std::array<unsigned, 8> second>
inline PixelBiases pixel_biases() {
    static constexpr std::array<std::array<int16_t, 8>, 6> lanes{
        bias_lanes(display::red_bias, red_blue_lead, first),   bias_lanes(display::red_bias, red_blue_lead, second),
        bias_lanes(display::green_bias, green_lead, first),    bias_lanes(display::green_bias, green_lead, second),
        bias_lanes(display::blue_bias, red_blue_lead, first),  bias_lanes(display::blue_bias, red_blue_lead, second)};
    const auto load = [](unsigned i) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes[i].data()));
    };
    return {{load(0), load(1)}, {load(2), load(3)}, {load(4), load(5)}};
}

// The saturating byte steps that turn luma into one channel's component.
struct ChannelSteps {
    __m128i raise, lower;
};
struct PixelSteps {
    ChannelSteps red, green, blue;
};

// Terms (at most 512) as 16-bit lanes, per half.  packus keeps the positive
// part of each difference, limited to 255, which is all a byte can add.
inline ChannelSteps channel_steps(const Halves& terms, const Halves& b) {
    const __m128i first = _mm_sub_epi16(terms.first, b.first);
    const __m128i second = _mm_sub_epi16(terms.second, b.second);
    return {_mm_packus_epi16(first, second),
            _mm_packus_epi16(_mm_sub_epi16(b.first, terms.first), _mm_sub_epi16(b.second, terms.second))};
}

// The steps of one channel per term, worked out when the program is built:
// for variant k, the raise in byte k and the lower in byte 4 + k.  Terms
// stay below 512 (the largest is 453); the index is cut to the table.
inline constexpr unsigned step_terms = 512;

constexpr std::array<uint64_t, step_terms> make_channel_steps(unsigned bias, const std::array<unsigned, 4>& lead) {
    std::array<uint64_t, step_terms> t{};
    const auto limited = [](int v) { return static_cast<uint64_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
    for (unsigned term = 0; term < step_terms; ++term) {
        for (unsigned k = 0; k < 4; ++k) {
            const int b = static_cast<int>(bias) - static_cast<int>(lead[k]);
            t[term] |= limited(static_cast<int>(term) - b) << (8 * k) | limited(b - static_cast<int>(term)) << (8 * k + 32);
        }
    }
    return t;
}
inline constexpr std::array<uint64_t, step_terms> red_steps = make_channel_steps(display::red_bias, red_blue_lead);
inline constexpr std::array<uint64_t, step_terms> green_steps = make_channel_steps(display::green_bias, green_lead);
inline constexpr std::array<uint64_t, step_terms> blue_steps = make_channel_steps(display::blue_bias, red_blue_lead);

inline __m128i channel_step_entry(const std::array<uint64_t, step_terms>& table, uint16_t term) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&table[term & (step_terms - 1)]));
}

// One pair's steps for lanes of variants 0, 1, 2, 3 in turn (the bytes of
// pixel_biases<two levels of variants 0 to 3 in each half>).
inline PixelSteps level_steps(const ColourTerms& t) {
    const auto steps = [](__m128i entry) { return ChannelSteps{_mm_shuffle_epi32(entry, 0x00), _mm_shuffle_epi32(entry, 0x55)}; };
    return {steps(channel_step_entry(red_steps, t.red)), steps(channel_step_entry(green_steps, t.green)),
            steps(channel_step_entry(blue_steps, t.blue))};
}

// One pair's steps for a doubled output line pair: the first eight lanes
// even_line's variants, the second eight odd_line's.
inline PixelSteps line_steps(const ColourTerms& t) {
    const auto steps = [](__m128i entry) {
        const __m128i raise = _mm_shufflelo_epi16(entry, 0x50);
        const __m128i lower = _mm_shufflelo_epi16(entry, 0xFA);
        return ChannelSteps{_mm_unpacklo_epi32(raise, raise), _mm_unpacklo_epi32(lower, lower)};
    };
    return {steps(channel_step_entry(red_steps, t.red)), steps(channel_step_entry(green_steps, t.green)),
            steps(channel_step_entry(blue_steps, t.blue))};
}

// One pair's steps for a block's sixteen pixels in screen order (row r in
// lanes 4r to 4r + 3): variants 0, 1, 0, 1 on even rows, 2, 3, 2, 3 on odd.
inline PixelSteps block_steps(const ColourTerms& t) {
    const auto steps = [](__m128i entry) {
        const __m128i raise = _mm_shufflelo_epi16(entry, 0x50);
        const __m128i lower = _mm_shufflelo_epi16(entry, 0xFA);
        return ChannelSteps{_mm_unpacklo_epi64(raise, raise), _mm_unpacklo_epi64(lower, lower)};
    };
    return {steps(channel_step_entry(red_steps, t.red)), steps(channel_step_entry(green_steps, t.green)),
            steps(channel_step_entry(blue_steps, t.blue))};
}

// One pair's terms in every lane.
inline PixelSteps pixel_steps(const ColourTerms& t, const PixelBiases& b) {
    const auto all = [](uint16_t term) {
        const __m128i v = _mm_set1_epi16(static_cast<short>(term));
        return Halves{v, v};
    };
    return {channel_steps(all(t.red), b.red), channel_steps(all(t.green), b.green), channel_steps(all(t.blue), b.blue)};
}

inline __m128i component(__m128i luma, const ChannelSteps& s) {
    return _mm_subs_epu8(_mm_adds_epu8(luma, s.raise), s.lower);
}

// Sixteen pixels from the three components, low byte first: lanes 0..7 in
// `first`, 8..15 in `second`.  High byte rrrrrggg, low byte gggbbbbb; the
// 16-bit shifts move bits across the two bytes of a 16-bit lane, which the
// masks drop.
inline Halves pack_565(__m128i r, __m128i g, __m128i b) {
    const __m128i high = _mm_or_si128(_mm_and_si128(r, _mm_set1_epi8(static_cast<char>(0xF8))),
                                      _mm_and_si128(_mm_srli_epi16(g, 5), _mm_set1_epi8(0x07)));
    const __m128i low = _mm_or_si128(_mm_and_si128(_mm_slli_epi16(g, 3), _mm_set1_epi8(static_cast<char>(0xE0))),
                                     _mm_and_si128(_mm_srli_epi16(b, 3), _mm_set1_epi8(0x1F)));
    return {_mm_unpacklo_epi8(low, high), _mm_unpackhi_epi8(low, high)};
}

inline Halves pixels(__m128i luma, const PixelSteps& s) {
    return pack_565(component(luma, s.red), component(luma, s.green), component(luma, s.blue));
}

// Terms that differ from lane to lane change with every row, so there the
// clamp is cheaper as 16-bit sums luma + term - bias that packus limits to
// 0..255 as it narrows them.
struct PixelOffsets {
    Halves red, green, blue;
};

inline Halves offsets(const Halves& terms, const Halves& b) {
    return {_mm_sub_epi16(terms.first, b.first), _mm_sub_epi16(terms.second, b.second)};
}

inline PixelOffsets pixel_offsets(const Halves& red, const Halves& green, const Halves& blue, const PixelBiases& b) {
    return {offsets(red, b.red), offsets(green, b.green), offsets(blue, b.blue)};
}

inline __m128i component(const Halves& luma, const Halves& offset) {
    return _mm_packus_epi16(_mm_add_epi16(luma.first, offset.first), _mm_add_epi16(luma.second, offset.second));
}

inline Halves pixels(__m128i luma, const PixelOffsets& o) {
    const __m128i zero = _mm_setzero_si128();
    const Halves wide{_mm_unpacklo_epi8(luma, zero), _mm_unpackhi_epi8(luma, zero)};
    return pack_565(component(wide, o.red), component(wide, o.green), component(wide, o.blue));
}

// The four 16-bit terms of one channel of four source pixels, each twice:
// a doubled line's eight columns.
inline __m128i doubled_terms(uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
    __m128i v = _mm_cvtsi32_si128(a);
    v = _mm_insert_epi16(v, b, 1);
    v = _mm_insert_epi16(v, c, 2);
    v = _mm_insert_epi16(v, d, 3);
    return _mm_unpacklo_epi16(v, v);
}

// Doubled luma of a block (16 bytes, row r in bytes 4r..4r+3) with `left`,
// the pixel left of each row in byte r: the interpolated line of each row,
// rows 0 and 1 in `upper` (eight bytes each), rows 2 and 3 in `lower`.
// Column 2c + 1 of a line is pixel c, column 2c its mean with the pixel
// before it.
struct DoubledLines {
    __m128i upper, lower;
};

inline DoubledLines doubled_lines(__m128i luma, uint32_t left) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i left_bytes =
        _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(left)), zero), zero);
    // Each row moved one pixel right, its left neighbour coming in.
    const __m128i before = _mm_or_si128(_mm_slli_epi32(luma, 8), left_bytes);
    const __m128i means = mean_down(before, luma);
    return {_mm_unpacklo_epi8(means, luma), _mm_unpackhi_epi8(means, luma)};
}

// Row 0 with each pixel twice, in the low eight bytes.
inline __m128i repeated_first_row(__m128i luma) { return _mm_unpacklo_epi8(luma, luma); }

#endif  // __SSE2__

}  // namespace kaz::decoder::high_colour_lanes
