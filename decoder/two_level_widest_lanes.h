// 8-bit pixels of four neighbouring two-level blocks in one 512-bit
// register (AVX-512 BW, VBMI): block b + q in 128-bit quarter q, as its
// sixteen pixels (row r in bytes 4r to 4r + 3), the way
// two_level_wide_lanes.h lays out one block per half.
//
// Everything a block needs comes from its 16 bytes from `low` on (eight
// levels, the marks, U and V), loaded four at a time: the colour terms are
// worked out in the lanes from U and V, the byte index of each pixel's level
// from the kinds and the marks, so no block costs a scalar table look-up.
// Every helper here needs AVX-512; the stages that call them are chosen only
// where the processor has it (wide_lanes.h).
#pragma once

#include "decoder/pixel_output.h"

#if defined(KAZ_PIXEL_LANES)
#include <immintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>

#include "decoder/block_reconstruct.h"
#include "decoder/decoder_tables.h"
#include "decoder/strip_blocks.h"
#include "decoder/two_level_wide_lanes.h"
#include "decoder/widest_lane_basics.h"
#include "stream/code_tables.h"

namespace kaz::decoder::widest_lanes {

// 64 bytes, as a register's bytes 0 to 63.
struct alignas(64) Bytes64 {
    std::array<uint8_t, 64> byte{};
};

KAZ_WIDEST __m512i load_bytes(const Bytes64& b) { return _mm512_load_si512(b.byte.data()); }

// Each quarter the same 16 bytes.
constexpr Bytes64 each_quarter(const std::array<uint8_t, 16>& q) {
    Bytes64 b;
    for (unsigned i = 0; i < 64; ++i) b.byte[i] = q[i % 16];
    return b;
}

// Quarter q of the four blocks' load: the 16 bytes of block q from `low` on,
// out of the 64 bytes from block 0's `low` on and the 32 that end with
// block 3's 16.
inline constexpr unsigned far_from = 3 * sizeof(BlockShape) + 16 - 32;
static_assert(2 * sizeof(BlockShape) + 16 <= 64 && far_from <= 3 * sizeof(BlockShape),
              "blocks 0 to 2 lie in the first load and block 3 in the second");
constexpr Bytes64 make_gather_shapes() {
    Bytes64 b;
    for (unsigned q = 0; q < 4; ++q) {
        for (unsigned i = 0; i < 16; ++i) {
            const unsigned at = q * sizeof(BlockShape) + i;
            b.byte[16 * q + i] = static_cast<uint8_t>(q < 3 ? at : 64 + at - far_from);
        }
    }
    return b;
}
inline constexpr Bytes64 gather_shapes = make_gather_shapes();

// Blocks b to b + 3, one per quarter: bytes 0 to 7 the low and high levels,
// 8 and 9 the marks, 10 and 11 U and V (the layout wide_lanes::load_pair
// reads).  Nothing past block b + 3's V is read.
KAZ_WIDEST __m512i load_four(const BlockShape& first, __m512i gather) {
    static_assert(offsetof(BlockShape, u) == offsetof(BlockShape, low) + 10 &&
                      offsetof(BlockShape, v) == offsetof(BlockShape, low) + 11,
                  "a block's U and V follow its marks");
    const auto* a = reinterpret_cast<const uint8_t*>(&first) + offsetof(BlockShape, low);
    const __m512i near = _mm512_loadu_si512(a);
    const __m512i far = _mm512_castsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + far_from)));
    return _mm512_permutex2var_epi8(near, gather, far);
}

// The region of each pixel by layout: entry 4 i + layout for pixel i.
constexpr Bytes64 make_regions_by_layout() {
    Bytes64 b;
    for (unsigned i = 0; i < 16; ++i)
        for (unsigned layout = 0; layout < 4; ++layout)
            b.byte[4 * i + layout] = reconstruct_detail::region_of_pixel[layout][i];
    return b;
}
inline constexpr Bytes64 regions_by_layout = make_regions_by_layout();

struct PlaceConstants {
    __m512i gather, layout_of_quarter, pixel_fours, regions, spread, bits, four, rows;
};

KAZ_WIDEST PlaceConstants place_constants() {
    // The layout of the quarter's block (byte q of the four), 4 i for pixel i.
    static constexpr Bytes64 layout_of_quarter = [] {
        Bytes64 b;
        for (unsigned i = 0; i < 64; ++i) b.byte[i] = static_cast<uint8_t>(i / 16);
        return b;
    }();
    static constexpr Bytes64 pixel_fours = each_quarter({0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 48, 52, 56, 60});
    // Pixel i takes bit i of the marks: bits 0 to 7 from byte 8, 8 to 15 from byte 9.
    static constexpr Bytes64 spread = each_quarter({8, 8, 8, 8, 8, 8, 8, 8, 9, 9, 9, 9, 9, 9, 9, 9});
    static constexpr Bytes64 bits = each_quarter({1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128});
    return {kept512(load_bytes(gather_shapes)),
            kept512(load_bytes(layout_of_quarter)),
            kept512(load_bytes(pixel_fours)),
            kept512(load_bytes(regions_by_layout)),
            kept512(load_bytes(spread)),
            kept512(load_bytes(bits)),
            kept512(_mm512_set1_epi8(4)),
            kept512(_mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15))};
}

// The byte index of each pixel's level: its region (from the layout of the
// block, byte q of the quarters' layouts in `layouts`), plus 4 where the
// pixel is not marked.
KAZ_WIDEST __m512i level_index(const PlaceConstants& k, __m512i four, __m512i layouts) {
    const __m512i layout = _mm512_permutexvar_epi8(k.layout_of_quarter, layouts);
    const __m512i regions = _mm512_permutexvar_epi8(_mm512_add_epi8(layout, k.pixel_fours), k.regions);
    const __mmask64 unmarked = _mm512_testn_epi8_mask(_mm512_shuffle_epi8(four, k.spread), k.bits);
    return _mm512_mask_add_epi8(regions, unmarked, regions, k.four);
}

// Kinds 4 to 7 have the layout of kinds 0 to 3 (kind_general that of 0:
// such blocks are drawn again from their planes).
inline constexpr uint32_t layout_of_kinds = 0x03030303u;

// The same from the four blocks' kinds.
KAZ_WIDEST __m512i level_index(const PlaceConstants& k, __m512i four, uint32_t kinds) {
    return level_index(k, four, _mm512_castsi128_si512(_mm_cvtsi32_si128(static_cast<int>(kinds & layout_of_kinds))));
}

// The layouts of sixteen blocks from their kinds.
KAZ_WIDEST __m128i sixteen_layouts(const uint8_t* kinds) {
    return _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kinds)),
                         _mm_set1_epi32(static_cast<int>(layout_of_kinds)));
}

// Those of blocks 4 g to 4 g + 3 of the sixteen, in bytes 0 to 3.
template <unsigned g>
KAZ_WIDEST __m512i four_layouts(__m128i sixteen) {
    return _mm512_castsi128_si512(_mm_srli_si128(sixteen, 4 * g));
}

// Row r of all four blocks in quarter r, stored as four lines of 16 bytes.
KAZ_WIDEST void store_four_rows(const PlaceConstants& k, __m512i pixels, uint8_t* dst, uint32_t pitch) {
    const __m512i rows = _mm512_permutexvar_epi32(k.rows, pixels);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm512_castsi512_si128(rows));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + pitch), _mm512_extracti32x4_epi32(rows, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * pitch), _mm512_extracti32x4_epi32(rows, 2));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 3 * pitch), _mm512_extracti32x4_epi32(rows, 3));
}

// Sixteen blocks, four per register as store_four_rows takes them: each row
// of all sixteen as one line of 64 bytes.
struct SixteenConstants {
    __m512i upper_rows, lower_rows;
};

KAZ_WIDEST SixteenConstants sixteen_constants() {
    // Rows 0 and 1 (2 and 3) of the blocks of two registers: row r of the
    // first register's four blocks, of the second's, then row r + 1 of each.
    return {kept512(_mm512_setr_epi32(0, 4, 8, 12, 16, 20, 24, 28, 1, 5, 9, 13, 17, 21, 25, 29)),
            kept512(_mm512_setr_epi32(2, 6, 10, 14, 18, 22, 26, 30, 3, 7, 11, 15, 19, 23, 27, 31))};
}

KAZ_WIDEST void store_sixteen_rows(const SixteenConstants& k, __m512i p0, __m512i p1, __m512i p2, __m512i p3,
                                   uint8_t* dst, uint32_t pitch) {
    const __m512i upper_01 = _mm512_permutex2var_epi32(p0, k.upper_rows, p1);
    const __m512i lower_01 = _mm512_permutex2var_epi32(p0, k.lower_rows, p1);
    const __m512i upper_23 = _mm512_permutex2var_epi32(p2, k.upper_rows, p3);
    const __m512i lower_23 = _mm512_permutex2var_epi32(p2, k.lower_rows, p3);
    // Quarters 0 and 1 of each (the first row), then 2 and 3 (the second).
    _mm512_storeu_si512(dst, _mm512_shuffle_i64x2(upper_01, upper_23, 0x44));
    _mm512_storeu_si512(dst + pitch, _mm512_shuffle_i64x2(upper_01, upper_23, 0xEE));
    _mm512_storeu_si512(dst + 2 * pitch, _mm512_shuffle_i64x2(lower_01, lower_23, 0x44));
    _mm512_storeu_si512(dst + 3 * pitch, _mm512_shuffle_i64x2(lower_01, lower_23, 0xEE));
}

// A byte per pixel variant, laid out as a block's pixels in each quarter:
// variants 0, 1, 0, 1 on even rows, 2, 3, 2, 3 on odd ones.
constexpr Bytes64 by_variant(const std::array<uint8_t, 4>& v) {
    return each_quarter({v[0], v[1], v[0], v[1], v[2], v[3], v[2], v[3], v[0], v[1], v[0], v[1], v[2], v[3], v[2], v[3]});
}

// Grey: index (q + lead) / 4 of q = 128 y / 131, as the 256-bit lanes
// compute it.
struct GreyConstants {
    __m512i scale, leads, low_bits;
};

KAZ_WIDEST GreyConstants grey_constants() {
    using doubled_lanes::grey_lead;
    return {kept512(_mm512_set1_epi16(static_cast<short>(doubled_lanes::grey_scale))),
            kept512(load_bytes(by_variant({static_cast<uint8_t>(grey_lead[0]), static_cast<uint8_t>(grey_lead[1]),
                                           static_cast<uint8_t>(grey_lead[2]), static_cast<uint8_t>(grey_lead[3])}))),
            kept512(_mm512_set1_epi8(0x3F))};
}

KAZ_WIDEST __m512i grey_pixels(const GreyConstants& k, __m512i four, __m512i index) {
    const __m512i q = _mm512_mulhi_epu16(_mm512_unpacklo_epi8(four, _mm512_setzero_si512()), k.scale);
    const __m512i placed = _mm512_shuffle_epi8(_mm512_packus_epi16(q, q), index);
    return _mm512_and_si512(_mm512_srli_epi16(_mm512_add_epi8(placed, k.leads), 2), k.low_bits);
}

// Palette colour.  A channel's level q is its sum (level plus colour term)
// less the channel's bias, limited below at 0, times the channel's scale
// (wide_lanes::PaletteChannel).  Each block's levels enter as 16-bit lanes
// of level + level_lift, and each channel's term as the block's `reach`:
// level_lift + bias - term, so that one saturating subtraction gives the
// limited difference.

inline constexpr uint16_t level_lift = 512;

// A block's four reaches, each one affine function of U or V:
// floor((x scale + offset) / 65536) for x in 0 to 255, exact for every x
// (the scale and offset were searched for per version; the tests check
// them against the version's tables).  In lane order:
//   blue:  level_lift + blue bias - blue_term[U]
//   red:   level_lift + red bias - red_term[V]
//   green: level_lift + green bias - green_u_term[U]
//   green_v_term[V]
// The green reach is then the lesser of the third plus the fourth and
// level_lift + green bias: green_term is green_u_term less green_v_term,
// 0 where that is negative.
struct ReachLane {
    int32_t scale;
    int32_t offset;
};
using ReachLanes = std::array<ReachLane, 4>;
inline constexpr unsigned reach_blue = 0, reach_red = 1, reach_green_u = 2, reach_green_v = 3;
// The byte of the block's 16 each lane reads: U or V.
inline constexpr std::array<uint8_t, 4> reach_source{10, 11, 10, 11};

inline constexpr ReachLanes reach_lanes_3_0{{{-116508, 48492942}, {-91679, 45350754}, {22519, 24772752}, {47060, 246}}};
// Versions 1.1 and 2.0 share their colour terms.
inline constexpr ReachLanes reach_lanes_legacy{
    {{65536, 25329664}, {65536, 25264128}, {-12670, 29248887}, {-33642, 10282847}}};

inline const ReachLanes& reach_lanes(uint8_t version) {
    return version == stream::version_3_0 ? reach_lanes_3_0 : reach_lanes_legacy;
}

// One lane's value, as the lanes compute it.
constexpr unsigned reach(const ReachLane& lane, uint8_t x) {
    return static_cast<unsigned>((int32_t{x} * lane.scale + lane.offset) >> 16);
}

inline constexpr uint16_t green_reach_top = level_lift + wide_lanes::palette_green_channel.bias;

// A block's three reaches by the lanes' formulas, blue, red and green.
constexpr std::array<unsigned, 3> pair_reaches(const ReachLanes& lanes, uint8_t u, uint8_t v) {
    const unsigned green = reach(lanes[reach_green_u], u) + reach(lanes[reach_green_v], v);
    return {reach(lanes[reach_blue], u), reach(lanes[reach_red], v), green < green_reach_top ? green : green_reach_top};
}

struct PaletteConstants {
    __m512i lift_bytes, reach_source, reach_scale, reach_offset, green_top;
    __m512i red_reach, green_u_reach, green_v_reach, blue_reach;
    __m512i red_scale, green_scale, blue_scale;
    __m512i red_green_top, blue_top;
    __m512i green_index, red_leads, green_leads, blue_leads, quarter, red_mask, green_blue_mask;
};

// Bytes 4 lane + 2 and 4 lane + 3 in every word of each quarter: where
// block_reaches leaves the reach of `lane` (the high 16 bits of its 32-bit
// lane).
constexpr Bytes64 each_word_of(unsigned lane) {
    std::array<uint8_t, 16> q{};
    for (unsigned i = 0; i < 16; ++i) q[i] = static_cast<uint8_t>(4 * lane + 2 + i % 2);
    return each_quarter(q);
}

// The reach lanes' bytes (U or V, zero-extended), scales and offsets.
struct alignas(64) ReachSetup {
    Bytes64 source;
    std::array<int32_t, 16> scale{};
    std::array<int32_t, 16> offset{};
};
constexpr ReachSetup reach_setup(const ReachLanes& lanes) {
    ReachSetup s;
    s.source.byte.fill(0x80);
    for (unsigned i = 0; i < 16; ++i) {
        s.source.byte[4 * i] = reach_source[i % 4];
        s.scale[i] = lanes[i % 4].scale;
        s.offset[i] = lanes[i % 4].offset;
    }
    return s;
}
inline constexpr ReachSetup reach_setup_3_0 = reach_setup(reach_lanes_3_0);
inline constexpr ReachSetup reach_setup_legacy = reach_setup(reach_lanes_legacy);

constexpr Bytes64 lead_bytes(const std::array<uint8_t, 4>& lead, unsigned times) {
    return by_variant({static_cast<uint8_t>(times * lead[0]), static_cast<uint8_t>(times * lead[1]),
                       static_cast<uint8_t>(times * lead[2]), static_cast<uint8_t>(times * lead[3])});
}

KAZ_WIDEST PaletteConstants palette_constants(uint8_t version) {
    using wide_lanes::palette_blue_channel;
    using wide_lanes::palette_green_channel;
    using wide_lanes::palette_red_channel;
    const ReachSetup& setup = version == stream::version_3_0 ? reach_setup_3_0 : reach_setup_legacy;
    constexpr Bytes64 red_green_top =
        each_quarter({224, 224, 224, 224, 224, 224, 224, 224, 28, 28, 28, 28, 28, 28, 28, 28});
    static_assert(8 * palette_red_channel.top == 224 && palette_green_channel.top == 28,
                  "red 8 q and green q each end at their top level");
    constexpr Bytes64 red_leads = lead_bytes(palette_red_channel.lead, 8);
    constexpr Bytes64 green_leads = lead_bytes(palette_green_channel.lead, 1);
    constexpr Bytes64 blue_leads = lead_bytes(palette_blue_channel.lead, 1);
    constexpr Bytes64 quarter = each_quarter({0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3});
    static constexpr Bytes64 red_word = each_word_of(reach_red), green_u_word = each_word_of(reach_green_u),
                             green_v_word = each_word_of(reach_green_v), blue_word = each_word_of(reach_blue);
    static_assert(level_lift % 256 == 0, "levels are lifted by their high byte");
    return {kept512(_mm512_set1_epi8(static_cast<char>(level_lift / 256))),
            kept512(load_bytes(setup.source)),
            kept512(_mm512_load_si512(setup.scale.data())),
            kept512(_mm512_load_si512(setup.offset.data())),
            kept512(_mm512_set1_epi16(static_cast<short>(green_reach_top))),
            kept512(load_bytes(red_word)),
            kept512(load_bytes(green_u_word)),
            kept512(load_bytes(green_v_word)),
            kept512(load_bytes(blue_word)),
            kept512(_mm512_set1_epi16(static_cast<short>(palette_red_channel.scale))),
            kept512(_mm512_set1_epi16(static_cast<short>(palette_green_channel.scale))),
            kept512(_mm512_set1_epi16(static_cast<short>(palette_blue_channel.scale))),
            kept512(load_bytes(red_green_top)),
            kept512(_mm512_set1_epi8(static_cast<char>(palette_blue_channel.top))),
            kept512(_mm512_set1_epi8(8)),
            kept512(load_bytes(red_leads)),
            kept512(load_bytes(green_leads)),
            kept512(load_bytes(blue_leads)),
            kept512(load_bytes(quarter)),
            kept512(_mm512_set1_epi8(static_cast<char>(0xE0))),
            kept512(_mm512_set1_epi8(0x1C))};
}

// The three reaches of each quarter's block, in every 16-bit lane of the
// quarter.
struct Reaches {
    __m512i red, green, blue;
};

KAZ_WIDEST Reaches block_reaches(const PaletteConstants& k, __m512i four) {
    // Each 32-bit lane: U or V times its lane's scale, plus its offset.
    const __m512i r = _mm512_add_epi32(
        _mm512_mullo_epi32(_mm512_shuffle_epi8(four, k.reach_source), k.reach_scale), k.reach_offset);
    const __m512i green = _mm512_add_epi16(_mm512_shuffle_epi8(r, k.green_u_reach), _mm512_shuffle_epi8(r, k.green_v_reach));
    return {_mm512_shuffle_epi8(r, k.red_reach), _mm512_min_epu16(green, k.green_top),
            _mm512_shuffle_epi8(r, k.blue_reach)};
}

// A channel's q of each level (not yet limited to its top).
KAZ_WIDEST __m512i channel_q(__m512i levels, __m512i reach, __m512i scale) {
    return _mm512_mulhi_epu16(_mm512_subs_epu16(levels, reach), scale);
}

// Red 8 q of eight lifted levels in bytes 0 to 7 of each quarter (red's
// bits already in place), green q in 8 to 15; both at most their top.
KAZ_WIDEST __m512i red_green_q(const PaletteConstants& k, __m512i levels, const Reaches& reaches) {
    return _mm512_min_epu8(_mm512_packus_epi16(_mm512_slli_epi16(channel_q(levels, reaches.red, k.red_scale), 3),
                                               channel_q(levels, reaches.green, k.green_scale)),
                           k.red_green_top);
}

// A pixel's palette index from its red 8 q, green q and blue q (each at
// most its top): the variant's lead added, red (q + lead) / 4 in bits 5 to
// 7, green in bits 2 to 4, blue in 0 and 1.
KAZ_WIDEST __m512i palette_indices(const PaletteConstants& k, __m512i red_q, __m512i green_q, __m512i blue_q) {
    const __m512i red = _mm512_add_epi8(red_q, k.red_leads);
    const __m512i green = _mm512_add_epi8(green_q, k.green_leads);
    const __m512i blue = _mm512_shuffle_epi8(k.quarter, _mm512_add_epi8(blue_q, k.blue_leads));
    const __m512i green_blue = _mm512_ternarylogic_epi32(green, k.green_blue_mask, blue, 0xEA);  // (a & b) | c
    return _mm512_ternarylogic_epi32(red, green_blue, k.red_mask, 0xE4);                        // c ? a : b
}

// Four blocks of one pair each.  `index` from level_index.
KAZ_WIDEST __m512i palette_pixels(const PaletteConstants& k, __m512i four, __m512i index) {
    const Reaches reaches = block_reaches(k, four);
    const __m512i levels = _mm512_unpacklo_epi8(four, k.lift_bytes);
    const __m512i red_green = red_green_q(k, levels, reaches);
    const __m512i blue_q = channel_q(levels, reaches.blue, k.blue_scale);
    const __m512i blue_twice = _mm512_min_epu8(_mm512_packus_epi16(blue_q, blue_q), k.blue_top);
    return palette_indices(k, _mm512_shuffle_epi8(red_green, index),
                           _mm512_shuffle_epi8(red_green, _mm512_or_si512(index, k.green_index)),
                           _mm512_shuffle_epi8(blue_twice, index));
}

// Blocks of sixteen luma values and one pair: quarter q's values in
// `values`, its U and V in bytes 10 and 11 of quarter q of `pair`.  The
// pixels are those of the pair's table rows looked up at each value.
KAZ_WIDEST __m512i palette_pixels_of_values(const PaletteConstants& k, __m512i pair, __m512i values) {
    const Reaches reaches = block_reaches(k, pair);
    const __m512i first = _mm512_unpacklo_epi8(values, k.lift_bytes);
    const __m512i second = _mm512_unpackhi_epi8(values, k.lift_bytes);
    const __m512i red_green_first = red_green_q(k, first, reaches), red_green_second = red_green_q(k, second, reaches);
    const __m512i blue = _mm512_min_epu8(_mm512_packus_epi16(channel_q(first, reaches.blue, k.blue_scale),
                                                             channel_q(second, reaches.blue, k.blue_scale)),
                                         k.blue_top);
    return palette_indices(k, _mm512_unpacklo_epi64(red_green_first, red_green_second),
                           _mm512_unpackhi_epi64(red_green_first, red_green_second), blue);
}

// Quarter q's U and V at bytes 10 and 11, from bytes 2 q and 2 q + 1 of
// each 64-bit lane.
inline constexpr Bytes64 pair_of_quarter = [] {
    Bytes64 b;
    b.byte.fill(0x80);
    for (unsigned q = 0; q < 4; ++q) {
        b.byte[16 * q + 10] = static_cast<uint8_t>((2 * q) % 8);
        b.byte[16 * q + 11] = static_cast<uint8_t>((2 * q + 1) % 8);
    }
    return b;
}();

// Quarter q's pair from bits 16 q to 16 q + 15 of `pairs` (U, then V).
KAZ_WIDEST __m512i four_pairs(uint64_t pairs) {
    return _mm512_shuffle_epi8(_mm512_set1_epi64(static_cast<long long>(pairs)), load_bytes(pair_of_quarter));
}

}  // namespace kaz::decoder::widest_lanes

#endif
