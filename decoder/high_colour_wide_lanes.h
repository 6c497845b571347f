// 5-6-5 pixels in 256-bit lanes (AVX2): the arithmetic of
// high_colour_lanes.h, thirty-two pixels at a time.
//
// Every function here is compiled for AVX2 through its target attribute and
// is only called from functions that are, after the processor was found to
// have it (widest_pixel_lanes); nothing else in the program needs AVX2.
//
// A register of thirty-two luma bytes is two 128-bit lanes that the byte
// shuffles treat apart.  The stages lay pixels out so that lane 0 holds the
// pixels of dither variants 0 and 1 (even screen lines) and lane 1 those of
// variants 2 and 3 (odd lines), with the column's parity alternating inside
// each group of four bytes: the steps of a pair then come from one shuffle
// of its table entries for both lanes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "decoder/block_reconstruct.h"
#include "decoder/decoder_tables.h"
#include "decoder/high_colour_lanes.h"
#include "decoder/pixel_output.h"
#include "decoder/wide_lane_basics.h"

#if defined(KAZ_PIXEL_LANES)
#include <immintrin.h>

namespace kaz::decoder::high_colour_wide {

namespace lanes = high_colour_lanes;

// Tables of 32 and 16 bytes that a single aligned load reads.
struct alignas(32) ByteOrder {
    std::array<uint8_t, 32> byte{};
};
struct alignas(16) HalfByteOrder {
    std::array<uint8_t, 16> byte{};
};

// Green terms come from green_u_term[U] - green_v_term[V] limited to 0; the
// difference is never above 256 and never below -14.  Cut to
// nine bits, a negative difference lands at 497 or above, where this table
// repeats the steps of term 0, so the limit needs no test of its own.
inline constexpr unsigned green_wrap_start = 384;

constexpr std::array<uint64_t, lanes::step_terms> make_wrapped_green_steps() {
    std::array<uint64_t, lanes::step_terms> t = lanes::green_steps;
    for (unsigned term = green_wrap_start; term < lanes::step_terms; ++term) t[term] = lanes::green_steps[0];
    return t;
}
inline constexpr std::array<uint64_t, lanes::step_terms> wrapped_green_steps = make_wrapped_green_steps();

// One term's steps laid out as the stages' registers take them: the raise
// (or lower) of variants 0, 1, 0, 1 ... in the sixteen bytes of lane 0 and
// of variants 2, 3, 2, 3 ... in lane 1.  A step is then read with the
// addition that applies it, with no shuffle; 64 bytes a term, 96 KB for
// the three channels, of which a picture reads the few terms its colours
// have.
struct alignas(32) LaneSteps {
    std::array<uint64_t, 4> raise{}, lower{};  // 64 bits each: lane 0's two, then lane 1's
};

// Built 64 bits at a time: a variant pair's two bytes four times over.
constexpr std::array<LaneSteps, lanes::step_terms> make_lane_steps(
    const std::array<uint64_t, lanes::step_terms>& entries) {
    std::array<LaneSteps, lanes::step_terms> t{};
    constexpr uint64_t four_times = 0x0001000100010001ull;
    for (unsigned term = 0; term < lanes::step_terms; ++term) {
        const uint64_t e = entries[term];
        const uint64_t raise_even = (e & 0xFFFF) * four_times, raise_odd = (e >> 16 & 0xFFFF) * four_times;
        const uint64_t lower_even = (e >> 32 & 0xFFFF) * four_times, lower_odd = (e >> 48) * four_times;
        t[term].raise = {raise_even, raise_even, raise_odd, raise_odd};
        t[term].lower = {lower_even, lower_even, lower_odd, lower_odd};
    }
    return t;
}
inline constexpr std::array<LaneSteps, lanes::step_terms> red_lane_steps = make_lane_steps(lanes::red_steps);
inline constexpr std::array<LaneSteps, lanes::step_terms> green_lane_steps = make_lane_steps(wrapped_green_steps);
inline constexpr std::array<LaneSteps, lanes::step_terms> blue_lane_steps = make_lane_steps(lanes::blue_steps);

// The three channels' steps of one pair.
struct PairSteps {
    const LaneSteps *red, *green, *blue;
};

[[gnu::always_inline]] inline PairSteps pair_steps(const VersionTables& values, uint8_t u, uint8_t v) {
    constexpr uint32_t cut = lanes::step_terms - 1;
    const uint32_t red = values.red_term[v];
    const uint32_t green = uint32_t{values.green_u_term[u]} - uint32_t{values.green_v_term[v]};
    const uint32_t blue = values.blue_term[u];
    return {&red_lane_steps[red & cut], &green_lane_steps[green & cut], &blue_lane_steps[blue & cut]};
}

// A pair's steps as the 8-byte entries of the standard stages
// (high_colour_lanes::red_steps, wrapped_green_steps, blue_steps): a cache
// line holds eight terms, an eighth of what the lane-laid tables take, for
// two byte shuffles a channel that spread an entry into lanes.  Stages that
// draw many blocks a pair, and whose output already crowds the first-level
// cache, read these.
struct PairEntries {
    const uint64_t *red, *green, *blue;
};

// The three channels' entries in one table, so that one base address
// serves all three (green wrapped as wrapped_green_steps).
struct ChannelEntries {
    std::array<uint64_t, lanes::step_terms> red, green, blue;
};
inline constexpr ChannelEntries channel_entries{lanes::red_steps, wrapped_green_steps, lanes::blue_steps};

// Each U's and each V's part of a pair's entry addresses, worked out once
// for a chunk of blocks: byte offsets into channel_entries, so that a
// pair's three addresses take three loads and a subtraction, with no masks
// or scaling.  The green difference is taken modulo 2^16 before it is cut,
// which at 8 bytes a term leaves the cut nine-bit difference.
struct alignas(32) StepOffsets {
    std::array<uint16_t, 256> red, green_v;   // by V
    std::array<uint16_t, 256> blue, green_u;  // by U
};
inline constexpr uint32_t step_entry_bytes = sizeof(uint64_t);
static_assert(0x10000 % (lanes::step_terms * step_entry_bytes) == 0, "the cut survives the 16-bit difference");
static_assert(sizeof(ChannelEntries) <= 0x10000, "offsets fit 16 bits");
inline constexpr uint32_t step_offset_cut = (lanes::step_terms - 1) * step_entry_bytes;

[[gnu::always_inline]] inline void make_step_offsets(const VersionTables& values, StepOffsets& o) {
    constexpr uint32_t cut = lanes::step_terms - 1;
    for (unsigned i = 0; i < 256; ++i) {
        o.red[i] = static_cast<uint16_t>(offsetof(ChannelEntries, red) + (values.red_term[i] & cut) * step_entry_bytes);
        o.blue[i] =
            static_cast<uint16_t>(offsetof(ChannelEntries, blue) + (values.blue_term[i] & cut) * step_entry_bytes);
        o.green_u[i] = static_cast<uint16_t>(values.green_u_term[i] * step_entry_bytes);
        o.green_v[i] = static_cast<uint16_t>(values.green_v_term[i] * step_entry_bytes);
    }
}

[[gnu::always_inline]] inline PairEntries pair_entries(const StepOffsets& o, uint8_t u, uint8_t v) {
    const auto at = [](uint32_t offset) {
        return reinterpret_cast<const uint64_t*>(reinterpret_cast<const uint8_t*>(&channel_entries) + offset);
    };
    const uint32_t green = (uint32_t{o.green_u[u]} - uint32_t{o.green_v[v]}) & step_offset_cut;
    return {at(o.red[v]), at(offsetof(ChannelEntries, green) + green), at(o.blue[u])};
}

// The saturating byte steps of one channel (high_colour_lanes::ChannelSteps).
struct Steps {
    __m256i raise, lower;
};
struct ChannelsSteps {
    Steps red, green, blue;
};

KAZ_WIDE __m256i load(const ByteOrder& order) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(order.byte.data()));
}
KAZ_WIDE __m128i load(const HalfByteOrder& order) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(order.byte.data()));
}
KAZ_WIDE __m256i load(const std::array<uint64_t, 4>& lanes) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes.data()));
}

// One pair's steps for lanes laid out as LaneSteps.
KAZ_WIDE ChannelsSteps lane_steps(const PairSteps& p) {
    return {{load(p.red->raise), load(p.red->lower)},
            {load(p.green->raise), load(p.green->lower)},
            {load(p.blue->raise), load(p.blue->lower)}};
}

// One entry's raise (bytes 0 to 3, variants 0 to 3) and lower (4 to 7) in
// the layout of LaneSteps: variants 0, 1, 0, 1 ... in lane 0, 2, 3 ... in
// lane 1.
inline constexpr ByteOrder raise_spread{{0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1,
                                         2, 3, 2, 3, 2, 3, 2, 3, 2, 3, 2, 3, 2, 3, 2, 3}};
inline constexpr ByteOrder lower_spread{{4, 5, 4, 5, 4, 5, 4, 5, 4, 5, 4, 5, 4, 5, 4, 5,
                                         6, 7, 6, 7, 6, 7, 6, 7, 6, 7, 6, 7, 6, 7, 6, 7}};

KAZ_WIDE Steps spread_entry(const uint64_t* entry) {
    const __m256i e = _mm256_set1_epi64x(static_cast<long long>(*entry));
    return {_mm256_shuffle_epi8(e, load(raise_spread)), _mm256_shuffle_epi8(e, load(lower_spread))};
}

KAZ_WIDE ChannelsSteps lane_steps(const PairEntries& p) {
    return {spread_entry(p.red), spread_entry(p.green), spread_entry(p.blue)};
}

// The byte constants of the stages, built once per chunk of blocks.
struct Constants {
    __m256i ones, fours;
    __m256i bit_of_byte;  // 1, 2, 4 ... 128 in each 8 bytes
    __m256i red_bits, green_high_bits, green_low_bits, blue_bits;  // 5-6-5 packing
};

KAZ_WIDE __m256i every_byte(int v) { return kept(_mm256_set1_epi8(static_cast<char>(v))); }

KAZ_WIDE Constants constants() {
    return {every_byte(1),
            every_byte(4),
            kept(_mm256_set1_epi64x(static_cast<long long>(0x8040201008040201ull))),
            every_byte(0xF8),
            every_byte(0x07),
            every_byte(0xE0),
            every_byte(0x1F)};
}

// floor((a + b) / 2) per byte.
KAZ_WIDE __m256i mean_down(__m256i a, __m256i b, const Constants& k) {
    return _mm256_sub_epi8(_mm256_avg_epu8(a, b), _mm256_and_si256(_mm256_xor_si256(a, b), k.ones));
}
KAZ_WIDE __m128i mean_down(__m128i a, __m128i b, const Constants& k) {
    return _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm256_castsi256_si128(k.ones)));
}

KAZ_WIDE __m256i component(__m256i luma, const Steps& s) {
    return _mm256_subs_epu8(_mm256_adds_epu8(luma, s.raise), s.lower);
}

// Thirty-two pixels from the three components: each 128-bit lane's bytes
// 0 to 7 as the sixteen bytes of `low_half`, 8 to 15 as those of
// `high_half`, low byte first (high byte rrrrrggg, low byte gggbbbbb).
struct Pixels {
    __m256i low_half, high_half;
};

KAZ_WIDE Pixels pack_565(__m256i r, __m256i g, __m256i b, const Constants& k) {
    const __m256i high = _mm256_or_si256(_mm256_and_si256(r, k.red_bits),
                                         _mm256_and_si256(_mm256_srli_epi16(g, 5), k.green_high_bits));
    const __m256i low = _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi16(g, 3), k.green_low_bits),
                                        _mm256_and_si256(_mm256_srli_epi16(b, 3), k.blue_bits));
    return {_mm256_unpacklo_epi8(low, high), _mm256_unpackhi_epi8(low, high)};
}

KAZ_WIDE Pixels pixels(__m256i luma, const ChannelsSteps& s, const Constants& k) {
    return pack_565(component(luma, s.red), component(luma, s.green), component(luma, s.blue), k);
}

// ---- Luma kept inverted (255 - y), as the doubled stage works on it.  The
// floor of the mean of two values is then one rounding-up average of their
// inverses, and the components and their 5-6-5 packing take inverted luma
// with the same number of operations: 255 - c is subs then adds of the
// same steps, and every mask of the packing becomes an and-not.

KAZ_WIDE __m256i all_ones() { return kept(_mm256_set1_epi8(-1)); }

// 255 - c for 255 - y, c being component(y, s).
KAZ_WIDE __m256i inverted_component(__m256i inverted_luma, const Steps& s) {
    return _mm256_adds_epu8(_mm256_subs_epu8(inverted_luma, s.raise), s.lower);
}

// pack_565 of the components whose inverses are r, g and b (the shifts
// keep each byte's bits within it where the masks read them, so they
// commute with the inversion).
KAZ_WIDE Pixels pack_inverted_565(__m256i r, __m256i g, __m256i b, const Constants& k) {
    const __m256i high = _mm256_or_si256(_mm256_andnot_si256(r, k.red_bits),
                                         _mm256_andnot_si256(_mm256_srli_epi16(g, 5), k.green_high_bits));
    const __m256i low = _mm256_or_si256(_mm256_andnot_si256(_mm256_slli_epi16(g, 3), k.green_low_bits),
                                        _mm256_andnot_si256(_mm256_srli_epi16(b, 3), k.blue_bits));
    return {_mm256_unpacklo_epi8(low, high), _mm256_unpackhi_epi8(low, high)};
}

KAZ_WIDE Pixels pixels_of_inverted(__m256i inverted_luma, const ChannelsSteps& s, const Constants& k) {
    return pack_inverted_565(inverted_component(inverted_luma, s.red), inverted_component(inverted_luma, s.green),
                             inverted_component(inverted_luma, s.blue), k);
}

// The two 128-bit lanes of a register to two addresses.  Addresses are
// best given as a base and a multiple of 1, 2 or 4 of the pitch, which the
// stores take as they are.
KAZ_WIDE void store_lanes(uint8_t* first, uint8_t* second, __m256i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(first), _mm256_castsi256_si128(v));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(second), _mm256_extracti128_si256(v, 1));
}

}  // namespace kaz::decoder::high_colour_wide

#endif  // KAZ_PIXEL_LANES
