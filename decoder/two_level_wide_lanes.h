// 8-bit pixels of two neighbouring two-level blocks in one 256-bit register
// (AVX2): block b in the lower 128 bits, block b + 1 in the upper, each as
// its sixteen pixels (row r in bytes 4r to 4r + 3).
//
// A pixel is its region's low level where marked, else its high level.  So
// instead of colouring every pixel, each of a block's eight levels (low 0 to
// 3, then high 0 to 3, as BlockShape holds them) is coloured once, and one
// byte shuffle per value puts them where the block's layout and marks say:
// the byte index of pixel i is its region, plus 4 where it is not marked.
// Every helper here needs AVX2; the stages that call them are chosen only
// where the processor has it (wide_lanes.h).
#pragma once

#include "decoder/pixel_output.h"

#if defined(KAZ_PIXEL_LANES)
#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "decoder/block_reconstruct.h"
#include "decoder/decoder_tables.h"
#include "decoder/strip_blocks.h"
#include "decoder/wide_lane_basics.h"


namespace kaz::decoder::wide_lanes {

static_assert(offsetof(BlockShape, high) == offsetof(BlockShape, low) + 4 &&
                  offsetof(BlockShape, marked) == offsetof(BlockShape, low) + 8,
              "a block's levels and marks are read as one 16-byte load");

// Per block kind (strip_blocks.h): the region of each pixel in the kind's
// luma layout, the byte of its low level among the eight (0 for a block
// drawn from its planes, which takes no levels).
struct RegionIndex {
    alignas(16) std::array<uint8_t, 16> pixel;
};
constexpr std::array<RegionIndex, kind_general + 1> make_region_index() {
    std::array<RegionIndex, kind_general + 1> t{};
    for (unsigned kind = 0; kind < kind_general; ++kind)
        for (unsigned i = 0; i < 16; ++i) t[kind].pixel[i] = reconstruct_detail::region_of_pixel[kind & 3][i];
    return t;
}
inline constexpr std::array<RegionIndex, kind_general + 1> region_index = make_region_index();

// Bytes 0 to 7 of each half: the low and high levels of the half's block;
// bytes 8 and 9: its marks.
KAZ_WIDE __m256i load_pair(const BlockShape& first) {
    const auto* a = reinterpret_cast<const uint8_t*>(&first) + offsetof(BlockShape, low);
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + sizeof(BlockShape)));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
}

// A stage's constants, made once before its loop and passed through kept.

struct PlaceConstants {
    __m256i spread, bits, four, rows;
};

KAZ_WIDE PlaceConstants place_constants() {
    // Pixel i takes bit i of the marks: bits 0 to 7 from byte 8, 8 to 15 from byte 9.
    return {kept(_mm256_setr_epi8(8, 8, 8, 8, 8, 8, 8, 8, 9, 9, 9, 9, 9, 9, 9, 9,  //
                                    8, 8, 8, 8, 8, 8, 8, 8, 9, 9, 9, 9, 9, 9, 9, 9)),
            kept(_mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128,  //
                                    1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128)),
            kept(_mm256_set1_epi8(4)), kept(_mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7))};
}

// The byte index of each pixel's level: its region (from the kinds of the
// two blocks), plus 4 where the pixel is not marked.
KAZ_WIDE __m256i level_index(const PlaceConstants& k, __m256i pair, uint8_t first_kind, uint8_t second_kind) {
    const __m256i regions =
        _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(
                                    region_index[first_kind].pixel.data()))),
                                _mm_load_si128(reinterpret_cast<const __m128i*>(region_index[second_kind].pixel.data())),
                                1);
    const __m256i marked = _mm256_cmpeq_epi8(_mm256_and_si256(_mm256_shuffle_epi8(pair, k.spread), k.bits), k.bits);
    return _mm256_or_si256(regions, _mm256_andnot_si256(marked, k.four));
}

// The eight levels of each half's block as 16-bit values.
KAZ_WIDE __m256i pair_levels(__m256i pair) { return _mm256_unpacklo_epi8(pair, _mm256_setzero_si256()); }

// A byte per pixel variant, laid out as a block's pixels: variants 0, 1, 0,
// 1 on even rows, 2, 3, 2, 3 on odd ones.
KAZ_WIDE __m256i by_variant(const std::array<uint8_t, 4>& of_variant) {
    const char e0 = static_cast<char>(of_variant[0]), e1 = static_cast<char>(of_variant[1]);
    const char o2 = static_cast<char>(of_variant[2]), o3 = static_cast<char>(of_variant[3]);
    return _mm256_setr_epi8(e0, e1, e0, e1, o2, o3, o2, o3, e0, e1, e0, e1, o2, o3, o2, o3,  //
                            e0, e1, e0, e1, o2, o3, o2, o3, e0, e1, e0, e1, o2, o3, o2, o3);
}

// The two blocks' rows to the screen, side by side: block b at dst, block
// b + 1 four bytes on.
KAZ_WIDE void store_pair_rows(const PlaceConstants& k, __m256i pixels, uint8_t* dst, uint32_t pitch) {
    const __m256i rows = _mm256_permutevar8x32_epi32(pixels, k.rows);
    const __m128i top = _mm256_castsi256_si128(rows);
    const __m128i bottom = _mm256_extracti128_si256(rows, 1);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), top);
    _mm_storeh_pi(reinterpret_cast<__m64*>(dst + pitch), _mm_castsi128_ps(top));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 2 * pitch), bottom);
    _mm_storeh_pi(reinterpret_cast<__m64*>(dst + 3 * pitch), _mm_castsi128_ps(bottom));
}

// Grey: index (q + lead) / 4 of q = 128 y / 131, as the grey tables hold
// it (doubled_lanes has the same scale and leads).
struct GreyConstants {
    __m256i scale, leads, low_bits;
};

KAZ_WIDE GreyConstants grey_constants() {
    using doubled_lanes::grey_lead;
    return {kept(_mm256_set1_epi16(static_cast<short>(doubled_lanes::grey_scale))),
            kept(by_variant({static_cast<uint8_t>(grey_lead[0]), static_cast<uint8_t>(grey_lead[1]),
                               static_cast<uint8_t>(grey_lead[2]), static_cast<uint8_t>(grey_lead[3])})),
            kept(_mm256_set1_epi8(0x3F))};
}

KAZ_WIDE __m256i grey_pixels(const GreyConstants& k, __m256i pair, __m256i index) {
    const __m256i q = _mm256_mulhi_epu16(pair_levels(pair), k.scale);
    const __m256i placed = _mm256_shuffle_epi8(_mm256_packus_epi16(q, q), index);
    return _mm256_and_si256(_mm256_srli_epi16(_mm256_add_epi8(placed, k.leads), 2), k.low_bits);
}

// Palette colour: the 3-3-2 index of the palette tables, computed from the
// channel sums.  A channel's level q is (sum - bias, limited to 0 to 255) x
// 16 / 141 (red, green) or x 8 / 157 (blue); variant k of it is (q +
// lead k) / 4, the leads giving the order in which the variants rise.
// Multiplying by scale / 65536 gives each quotient exactly for 0 to 255, and
// beyond 255 at least the top level, where the limit takes over.
struct PaletteChannel {
    uint16_t bias;
    uint16_t scale;
    uint16_t top;  // q at 255
    std::array<uint8_t, 4> lead;
};
inline constexpr PaletteChannel palette_red_channel{179, 7437, 28, {3, 0, 2, 1}};
inline constexpr PaletteChannel palette_green_channel{122, 7437, 28, {1, 2, 0, 3}};
inline constexpr PaletteChannel palette_blue_channel{227, 3340, 12, {3, 0, 2, 1}};

// One channel's q of a level, the way the lanes compute it.
constexpr unsigned palette_level(const PaletteChannel& c, unsigned sum) {
    const unsigned v = sum > c.bias ? sum - c.bias : 0;
    const unsigned q = (v * c.scale) >> 16;
    return q < c.top ? q : c.top;
}

struct ChannelConstants {
    __m256i bias, scale, top;
};

KAZ_WIDE ChannelConstants channel_constants(const PaletteChannel& c) {
    return {kept(_mm256_set1_epi16(static_cast<short>(c.bias))), kept(_mm256_set1_epi16(static_cast<short>(c.scale))),
            kept(_mm256_set1_epi16(static_cast<short>(c.top)))};
}

KAZ_WIDE __m256i channel_levels(__m256i sums, const ChannelConstants& c) {
    return _mm256_min_epu16(_mm256_mulhi_epu16(_mm256_subs_epu16(sums, c.bias), c.scale), c.top);
}

struct PaletteConstants {
    ChannelConstants red, green, blue;
    __m256i red_leads, green_leads, blue_leads;
    __m256i green_index, quarter, red_mask, green_mask;
};

KAZ_WIDE PaletteConstants palette_constants() {
    return {channel_constants(palette_red_channel),
            channel_constants(palette_green_channel),
            channel_constants(palette_blue_channel),
            kept(by_variant({static_cast<uint8_t>(8 * palette_red_channel.lead[0]),
                               static_cast<uint8_t>(8 * palette_red_channel.lead[1]),
                               static_cast<uint8_t>(8 * palette_red_channel.lead[2]),
                               static_cast<uint8_t>(8 * palette_red_channel.lead[3])})),
            kept(by_variant(palette_green_channel.lead)),
            kept(by_variant(palette_blue_channel.lead)),
            kept(_mm256_set1_epi8(8)),
            kept(_mm256_setr_epi8(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3,  //
                                    0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3)),
            kept(_mm256_set1_epi8(static_cast<char>(0xE0))),
            kept(_mm256_set1_epi8(0x1C))};
}

// A colour term of each half's block, in every 16-bit lane of the half.
KAZ_WIDE __m256i pair_term(const std::array<uint16_t, 256>& table, uint8_t first, uint8_t second) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_set1_epi16(static_cast<short>(table[first]))),
                                   _mm_set1_epi16(static_cast<short>(table[second])), 1);
}

// Each pixel's q of its level, per channel.
struct PlacedLevels {
    __m256i red, green, blue;
};

// Two blocks of one pair each: their eight levels' q with their pair's
// terms, placed by `index`.
KAZ_WIDE PlacedLevels palette_levels(const PaletteConstants& k, const VersionTables& values,
                                           const BlockShape& first, const BlockShape& second, __m256i pair,
                                           __m256i index) {
    const __m256i y = pair_levels(pair);
    const __m256i red = _mm256_add_epi16(y, pair_term(values.red_term, first.v, second.v));
    const __m256i blue = _mm256_add_epi16(y, pair_term(values.blue_term, first.u, second.u));
    // green_term is green_u_term less green_v_term, 0 where that is negative.
    const __m256i green = _mm256_add_epi16(y, _mm256_subs_epu16(pair_term(values.green_u_term, first.u, second.u),
                                                                pair_term(values.green_v_term, first.v, second.v)));
    // Bytes 0 to 7 of each half: red 8 q of the eight levels (red's bits
    // already in place), 8 to 15 green q.
    const __m256i red_green = _mm256_packus_epi16(_mm256_slli_epi16(channel_levels(red, k.red), 3),
                                                  channel_levels(green, k.green));
    const __m256i blue_q = channel_levels(blue, k.blue);
    const __m256i blue_twice = _mm256_packus_epi16(blue_q, blue_q);
    return {_mm256_shuffle_epi8(red_green, index), _mm256_shuffle_epi8(red_green, _mm256_or_si256(index, k.green_index)),
            _mm256_shuffle_epi8(blue_twice, index)};
}

// The palette index of each pixel from its channels' q plus their leads
// (red's times 8): red (q + lead) / 4 in bits 5 to 7, green in bits 2 to 4,
// blue in bits 0 and 1 (its q + lead is at most 15: a byte shuffle divides
// it).
KAZ_WIDE __m256i palette_index(const PaletteConstants& k, __m256i red, __m256i green, __m256i blue) {
    const __m256i red_bits = _mm256_and_si256(red, k.red_mask);
    const __m256i green_bits = _mm256_and_si256(green, k.green_mask);
    return _mm256_or_si256(_mm256_or_si256(red_bits, green_bits), _mm256_shuffle_epi8(k.quarter, blue));
}

// Normal size: each pixel in its own variant.
KAZ_WIDE __m256i palette_pixels(const PaletteConstants& k, const PlacedLevels& q) {
    return palette_index(k, _mm256_add_epi8(q.red, k.red_leads), _mm256_add_epi8(q.green, k.green_leads),
                         _mm256_add_epi8(q.blue, k.blue_leads));
}

// Each pixel in variant `variant`, the same for all.
struct LeadConstants {
    __m256i one, two, three, eight, sixteen, twenty_four;
};
KAZ_WIDE LeadConstants lead_constants() {
    return {kept(_mm256_set1_epi8(1)), kept(_mm256_set1_epi8(2)),  kept(_mm256_set1_epi8(3)),
            kept(_mm256_set1_epi8(8)), kept(_mm256_set1_epi8(16)), kept(_mm256_set1_epi8(24))};
}
template <unsigned lead>
KAZ_WIDE __m256i plus_lead(const LeadConstants& leads, __m256i v) {
    if constexpr (lead == 0) return v;
    if constexpr (lead == 1) return _mm256_add_epi8(v, leads.one);
    if constexpr (lead == 2) return _mm256_add_epi8(v, leads.two);
    if constexpr (lead == 3) return _mm256_add_epi8(v, leads.three);
    if constexpr (lead == 8) return _mm256_add_epi8(v, leads.eight);
    if constexpr (lead == 16) return _mm256_add_epi8(v, leads.sixteen);
    if constexpr (lead == 24) return _mm256_add_epi8(v, leads.twenty_four);
}
template <unsigned variant>
KAZ_WIDE __m256i palette_variant(const PaletteConstants& k, const LeadConstants& leads, const PlacedLevels& q) {
    return palette_index(k, plus_lead<8 * palette_red_channel.lead[variant]>(leads, q.red),
                         plus_lead<palette_green_channel.lead[variant]>(leads, q.green),
                         plus_lead<palette_blue_channel.lead[variant]>(leads, q.blue));
}

// Lines j and j + 2 of both blocks, from a register of block b's two lines
// and then block b + 1's.
KAZ_WIDE void store_two_lines(__m256i lines, uint8_t* dst, uint32_t pitch) {
    const __m256i both = _mm256_permute4x64_epi64(lines, 0xD8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm256_castsi256_si128(both));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * pitch), _mm256_extracti128_si256(both, 1));
}

// Doubled: source pixel (r, c) of a block is variants 0 and 1 at columns 2c
// and 2c + 1 of line 2r, variants 2 and 3 below them.  Both blocks' lines
// go out 16 bytes at a time, block b's eight first.
KAZ_WIDE void store_doubled_pair(const PaletteConstants& k, const LeadConstants& leads, const PlacedLevels& q,
                                       uint8_t* dst, uint32_t pitch) {
    const __m256i v0 = palette_variant<0>(k, leads, q), v1 = palette_variant<1>(k, leads, q);
    const __m256i v2 = palette_variant<2>(k, leads, q), v3 = palette_variant<3>(k, leads, q);
    // Per half: lines 0 and 2 (source rows 0 and 1) from variants 0 and 1,
    // lines 1 and 3 from 2 and 3, and the same of rows 2 and 3; each line's
    // two halves then side by side.
    store_two_lines(_mm256_unpacklo_epi8(v0, v1), dst, pitch);
    store_two_lines(_mm256_unpacklo_epi8(v2, v3), dst + pitch, pitch);
    store_two_lines(_mm256_unpackhi_epi8(v0, v1), dst + 4 * pitch, pitch);
    store_two_lines(_mm256_unpackhi_epi8(v2, v3), dst + 5 * pitch, pitch);
}

// Grey doubled, two blocks side by side: each source row of both blocks is
// one 8-pixel row (row r in 64-bit lane r), so block b + 1's left
// neighbour is already beside it, and each output line of both is 16 bytes.
struct GreyDoubledConstants {
    __m256i scale, even_leads, odd_leads, one, rows;
};

KAZ_WIDE __m256i alternating(uint16_t even, uint16_t odd) {
    return _mm256_setr_epi16(static_cast<short>(even), static_cast<short>(odd), static_cast<short>(even),
                             static_cast<short>(odd), static_cast<short>(even), static_cast<short>(odd),
                             static_cast<short>(even), static_cast<short>(odd), static_cast<short>(even),
                             static_cast<short>(odd), static_cast<short>(even), static_cast<short>(odd),
                             static_cast<short>(even), static_cast<short>(odd), static_cast<short>(even),
                             static_cast<short>(odd));
}

KAZ_WIDE GreyDoubledConstants grey_doubled_constants() {
    using doubled_lanes::grey_lead;
    const auto leads = alternating;
    return {kept(_mm256_set1_epi16(static_cast<short>(doubled_lanes::grey_scale))),
            kept(leads(grey_lead[0], grey_lead[1])), kept(leads(grey_lead[2], grey_lead[3])),
            kept(_mm256_set1_epi8(1)), kept(_mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7))};
}

// floor((a + b) / 2) per byte.
KAZ_WIDE __m256i mean_down(const GreyDoubledConstants& k, __m256i a, __m256i b) {
    return _mm256_sub_epi8(_mm256_avg_epu8(a, b), _mm256_and_si256(_mm256_xor_si256(a, b), k.one));
}

// Luma bytes as grey indices, columns alternating between the variants
// whose leads `leads` holds.
KAZ_WIDE __m256i grey_line_indices(const GreyDoubledConstants& k, __m256i luma, __m256i leads) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i lo = _mm256_mulhi_epu16(_mm256_unpacklo_epi8(luma, zero), k.scale);
    const __m256i hi = _mm256_mulhi_epu16(_mm256_unpackhi_epi8(luma, zero), k.scale);
    return _mm256_packus_epi16(_mm256_srli_epi16(_mm256_add_epi16(lo, leads), 2),
                               _mm256_srli_epi16(_mm256_add_epi16(hi, leads), 2));
}

// The two blocks' luma (one block per half, as the pair path places it) as
// rows across both blocks.
KAZ_WIDE __m256i rows_across(const GreyDoubledConstants& k, __m256i luma) {
    return _mm256_permutevar8x32_epi32(luma, k.rows);
}

// Draws both blocks: `rows` from rows_across, `left` the pixel left of each
// row in the low byte of its 64-bit lane, `buffer` the line buffer at the
// first block.  Each row's line is its left neighbour, then each pixel
// after the mean of it and the one before; each odd output line is the
// mean of the lines above and below it.
KAZ_WIDE void draw_grey_doubled_pair(const GreyDoubledConstants& k, __m256i rows, __m256i left,
                                           bool first_strip, uint8_t* buffer, uint8_t* dst, uint32_t pitch) {
    const __m256i before = _mm256_or_si256(_mm256_slli_epi64(rows, 8), left);
    const __m256i means = mean_down(k, before, rows);
    // Lines of rows 0 and 2, of rows 1 and 3.
    const __m256i even = grey_line_indices(k, _mm256_unpacklo_epi8(before, means), k.even_leads);
    const __m256i odd = grey_line_indices(k, _mm256_unpackhi_epi8(before, means), k.odd_leads);
    const __m128i above =
        first_strip ? _mm256_castsi256_si128(even) : _mm_loadu_si128(reinterpret_cast<const __m128i*>(buffer));
    // Lines 1 and 5, lines 3 and 7.
    const __m256i upper = _mm256_inserti128_si256(_mm256_castsi128_si256(above), _mm256_castsi256_si128(odd), 1);
    const __m256i means_above = mean_down(k, upper, even);
    const __m256i means_below = mean_down(k, even, odd);
    const auto store = [](uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); };
    store(dst, above);
    store(dst + pitch, _mm256_castsi256_si128(means_above));
    store(dst + 2 * pitch, _mm256_castsi256_si128(even));
    store(dst + 3 * pitch, _mm256_castsi256_si128(means_below));
    store(dst + 4 * pitch, _mm256_castsi256_si128(odd));
    store(dst + 5 * pitch, _mm256_extracti128_si256(means_above, 1));
    store(dst + 6 * pitch, _mm256_extracti128_si256(even, 1));
    store(dst + 7 * pitch, _mm256_extracti128_si256(means_below, 1));
    store(buffer, _mm256_extracti128_si256(odd, 1));
}

// How many of blocks [0, count) have a kind of `first` or above.
KAZ_WIDE unsigned count_kinds_from(const StripBlocks& blocks, unsigned count, uint8_t first) {
    static_assert(strip_chunk_blocks % 32 == 0, "kinds are counted 32 at a time");
    const __m256i below = _mm256_set1_epi8(static_cast<char>(first - 1));
    unsigned n = 0;
    for (unsigned i = 0; i < count; i += 32) {
        const __m256i kinds = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(blocks.kind.data() + i));
        uint32_t from = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(kinds, below)));
        if (count - i < 32) from &= (1u << (count - i)) - 1;
        n += static_cast<unsigned>(__builtin_popcount(from));
    }
    return n;
}

// Whether so many of a chunk's blocks are of another kind (as at the finest
// steps) that the neighbours a stage draws together hold one so often that
// drawing every block by itself costs less.
KAZ_WIDE bool mostly_other_kinds(const StripBlocks& blocks, unsigned count) {
    return 4 * count_kinds_from(blocks, count, kind_chroma_regions) > count;
}

}  // namespace kaz::decoder::wide_lanes

#endif
