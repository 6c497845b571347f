// High colour in 512-bit lanes (AVX-512 BW, VL, VBMI): four neighbouring
// blocks of one pair and two-level luma each, sixty-four pixels in one
// register, coloured with steps worked out in the lanes.
//
// Every byte that drawing four blocks needs lies in their 96 bytes of
// BlockShape, which two loads bring into two registers; byte permutes then
// build each pixel's level index and mark from them, with no per-block
// scalar work.  The pairs' colour terms are looked up 32 blocks at a time
// by word permutes of the term tables, and their steps (as
// high_colour_lanes.h defines them: raise and lower per dither variant)
// come from 16-bit arithmetic on the terms.
//
// Luma byte p of the register, with lane L = p / 16 and q = p % 16: block
// 2 (L % 2) + (q % 8) / 4, column q % 4, row 2 (q / 8) + L / 2.  Lanes 0
// and 1 then hold even rows (dither variants 0 and 1), lanes 2 and 3 odd
// rows (variants 2 and 3), and after the 5-6-5 packing each 256-bit half
// of its two results is one row of all four blocks: 32 contiguous screen
// bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "decoder/block_reconstruct.h"
#include "decoder/decoder_tables.h"
#include "decoder/high_colour_lanes.h"
#include "decoder/strip_blocks.h"
#include "decoder/widest_lane_basics.h"

#if defined(KAZ_PIXEL_LANES)
#include <immintrin.h>

namespace kaz::decoder::high_colour_widest {

inline constexpr unsigned group_blocks = 4;

struct alignas(64) Bytes64 {
    std::array<uint8_t, 64> byte{};
};
struct alignas(64) Words32 {
    std::array<uint16_t, 32> word{};
};

// Where luma byte p of the register lies in the four blocks.
struct GroupPixel {
    unsigned block, row, column;
    constexpr unsigned index() const { return 4 * row + column; }       // bit of BlockShape::marked
    constexpr unsigned variant() const { return 2 * (row % 2) + column % 2; }  // dither variant
};

constexpr GroupPixel group_pixel(unsigned p) {
    const unsigned lane = p / 16, q = p % 16;
    return {2 * (lane % 2) + q % 8 / 4, 2 * (q / 8) + lane / 2, q % 4};
}

// The four blocks' shapes are read as two registers: the first from the
// first block's start, the second 32 bytes on, so that the reads end where
// the four shapes do.  A two-register byte permute takes index i < 64 from
// the first and 64 + j from the second (byte 32 + j of the shapes).
inline constexpr unsigned shape_bytes = sizeof(BlockShape);
static_assert(shape_bytes * group_blocks == 96, "four shapes span the two registers");
inline constexpr unsigned second_register_from = 32;

constexpr uint8_t window_index(unsigned block, std::size_t field) {
    const unsigned at = shape_bytes * block + static_cast<unsigned>(field);
    return static_cast<uint8_t>(at < 64 ? at : 64 + at - second_register_from);
}

// Per block and (luma mode, quarter): the index of the high level of the
// quarter's region, 16 x block + 4 x mode + quarter being the index read.
// A marked pixel takes 4 less, its region's low level.
constexpr Bytes64 make_high_level_index() {
    static_assert(offsetof(BlockShape, high) == offsetof(BlockShape, low) + 4, "the high level 4 bytes after the low");
    Bytes64 t;
    for (unsigned i = 0; i < 64; ++i) {
        const unsigned block = i / 16, layout = i % 16 / 4, quarter = i % 4;
        t.byte[i] = window_index(block, offsetof(BlockShape, high) + layout_quarters[layout][quarter]);
    }
    return t;
}
inline constexpr Bytes64 high_level_index = make_high_level_index();

// 16 x block + quarter per pixel; the kind's 4 x mode is added to it.
constexpr Bytes64 make_pixel_quarters() {
    Bytes64 t;
    for (unsigned p = 0; p < 64; ++p) {
        const GroupPixel px = group_pixel(p);
        t.byte[p] = static_cast<uint8_t>(16 * px.block + 2 * (px.row / 2) + px.column / 2);
    }
    return t;
}
inline constexpr Bytes64 pixel_quarters = make_pixel_quarters();

// The four kind bytes (read as 32 bits, twice in each 64) shifted so that
// byte p holds 4 x its block's kind in bits 2 to 7: the bit offsets of a
// multishift, 8 x block - 2 (wrapping for block 0 to the top bits of the
// copy's fourth kind, which no kind sets).
constexpr Bytes64 make_kind_shifts() {
    Bytes64 t;
    for (unsigned p = 0; p < 64; ++p) t.byte[p] = static_cast<uint8_t>((8 * group_pixel(p).block + 62) % 64);
    return t;
}
inline constexpr Bytes64 kind_shifts = make_kind_shifts();

// Per pixel: the byte of its block's marks that holds its bit, and that bit.
constexpr Bytes64 make_mark_index(bool bits) {
    Bytes64 t;
    for (unsigned p = 0; p < 64; ++p) {
        const GroupPixel px = group_pixel(p);
        t.byte[p] = bits ? static_cast<uint8_t>(1u << (px.index() % 8))
                         : window_index(px.block, offsetof(BlockShape, marked) + px.index() / 8);
    }
    return t;
}
inline constexpr Bytes64 mark_index = make_mark_index(false);
inline constexpr Bytes64 mark_bits = make_mark_index(true);

// Each block's colour terms as one 64-bit value, worked out for a chunk
// before its groups are drawn, so that a group reads its four blocks' terms
// with one load: green (limited to 0), blue, red, 16 bits each.
enum TermSlot : unsigned { slot_green, slot_blue, slot_red };

struct alignas(64) ChunkTerms {
    std::array<uint64_t, strip_chunk_blocks> block;
};

[[gnu::always_inline]] inline uint64_t block_terms(const VersionTables& values, uint8_t u, uint8_t v) {
    const ColourTerms t = colour_terms(values, u, v);
    return uint64_t{t.green} << 16 * slot_green | uint64_t{t.blue} << 16 * slot_blue | uint64_t{t.red} << 16 * slot_red;
}

// A group's terms: word 4 x block + slot.  Channels in step order: red,
// green, blue.
constexpr unsigned term_word(unsigned block, unsigned channel) {
    const unsigned slot = channel == 0 ? slot_red : channel == 1 ? slot_green : slot_blue;
    return 4 * block + slot;
}

// Each pair of blocks' terms spread to 16-bit words 12 x (block % 2) +
// 4 x channel + variant (24 words, the rest unused), less the variant's
// bias.  Packed with saturation, the first pair's words w go to bytes
// 16 (w / 8) + w % 8 of the steps, the second pair's 8 bytes on.
constexpr unsigned step_word(unsigned block_of_pair, unsigned channel, unsigned variant) {
    return 12 * block_of_pair + 4 * channel + variant;
}
constexpr unsigned step_byte(unsigned block, unsigned channel, unsigned variant) {
    const unsigned w = step_word(block % 2, channel, variant);
    return 16 * (w / 8) + 8 * (block / 2) + w % 8;
}

constexpr Words32 make_term_spread(unsigned pair) {
    Words32 t;
    for (unsigned w = 0; w < 24; ++w) t.word[w] = static_cast<uint16_t>(term_word(2 * pair + w / 12, w % 12 / 4));
    for (unsigned w = 24; w < 32; ++w) t.word[w] = static_cast<uint16_t>(term_word(2 * pair, 0));
    return t;
}
inline constexpr Words32 first_pair_terms = make_term_spread(0);
inline constexpr Words32 second_pair_terms = make_term_spread(1);

// bias - lead of each channel and variant (high_colour_lanes.h): a
// component is luma raised by term - that, or lowered by its negative,
// each limited to 0 to 255.
constexpr Words32 make_step_biases() {
    namespace lanes = high_colour_lanes;
    Words32 t;
    for (unsigned w = 0; w < 24; ++w) {
        const unsigned channel = w % 12 / 4, variant = w % 4;
        const unsigned bias = channel == 0 ? display::red_bias : channel == 1 ? display::green_bias : display::blue_bias;
        const unsigned lead = channel == 1 ? lanes::green_lead[variant] : lanes::red_blue_lead[variant];
        t.word[w] = static_cast<uint16_t>(bias - lead);
    }
    return t;
}
inline constexpr Words32 step_biases = make_step_biases();

// Per channel, each pixel's byte of the steps.
constexpr Bytes64 make_pixel_steps(unsigned channel) {
    Bytes64 t;
    for (unsigned p = 0; p < 64; ++p) {
        const GroupPixel px = group_pixel(p);
        t.byte[p] = static_cast<uint8_t>(step_byte(px.block, channel, px.variant()));
    }
    return t;
}
inline constexpr std::array<Bytes64, 3> pixel_steps{make_pixel_steps(0), make_pixel_steps(1), make_pixel_steps(2)};

KAZ_WIDEST __m512i load(const Bytes64& t) { return _mm512_load_si512(t.byte.data()); }
KAZ_WIDEST __m512i load(const Words32& t) { return _mm512_load_si512(t.word.data()); }

KAZ_WIDEST __m512i every_byte(int v) { return kept512(_mm512_set1_epi8(static_cast<char>(v))); }

// The plain forms of these operations start from an undefined register,
// which GCC 12 takes for a read of an uninitialised one; their forms with
// every mask bit set are the same instructions.
inline constexpr __mmask64 every_lane = ~__mmask64{0};
KAZ_WIDEST __m512i permute_bytes(__m512i index, __m512i table) {
    return _mm512_maskz_permutexvar_epi8(every_lane, index, table);
}
KAZ_WIDEST __m512i permute_words(__m512i index, __m512i table) {
    return _mm512_maskz_permutexvar_epi16(static_cast<__mmask32>(every_lane), index, table);
}
KAZ_WIDEST __m512i shifted_bytes(__m512i shifts, __m512i data) {
    return _mm512_maskz_multishift_epi64_epi8(every_lane, shifts, data);
}
KAZ_WIDEST __m256i upper_half(__m512i v) { return _mm512_maskz_extracti64x4_epi64(0xF, v, 1); }
KAZ_WIDEST __m256i lower_half(__m512i v) {
    using Quads = long long __attribute__((vector_size(64)));
    return reinterpret_cast<__m256i>(__builtin_shufflevector(reinterpret_cast<Quads>(v), reinterpret_cast<Quads>(v), 0, 1, 2, 3));
}

// ---- The terms of 32 blocks at a time, looked up in the lanes.

inline constexpr unsigned batch_blocks = 32;

// Block i's U and V among the shapes of 8 blocks, read as three registers
// (bytes 0, 64 and 128 on): U of blocks 0 to 4 and V of blocks 0 to 4 come
// from the first two, blocks 5 to 7 from the last two.  Byte 8 x part + i
// of the result takes U, byte 32 + 8 x part + i V, for part 0 to 3 of a
// batch (each part's own bytes; the rest are 0).
constexpr Bytes64 make_pair_bytes(unsigned part, bool late) {
    Bytes64 t;
    for (unsigned i = 0; i < 8; ++i) {
        const unsigned from = late ? 64 : 0;
        const unsigned u = shape_bytes * i + offsetof(BlockShape, u) - from;
        const unsigned v = shape_bytes * i + offsetof(BlockShape, v) - from;
        t.byte[8 * part + i] = static_cast<uint8_t>(u);
        t.byte[32 + 8 * part + i] = static_cast<uint8_t>(v);
    }
    return t;
}
constexpr uint64_t pair_bytes_of(unsigned part, bool late) {
    uint64_t mask = 0;
    for (unsigned i = 0; i < 8; ++i) {
        if ((i >= 5) != late) continue;
        mask |= (uint64_t{1} << (8 * part + i)) | (uint64_t{1} << (32 + 8 * part + i));
    }
    return mask;
}
static_assert(shape_bytes * 4 + offsetof(BlockShape, v) < 128 && shape_bytes * 5 + offsetof(BlockShape, u) >= 64 &&
                  shape_bytes * 7 + offsetof(BlockShape, v) < 192,
              "blocks 0 to 4 and 5 to 7 each within two registers");

struct alignas(64) PairBytes {
    std::array<Bytes64, 8> index{make_pair_bytes(0, false), make_pair_bytes(0, true), make_pair_bytes(1, false),
                                 make_pair_bytes(1, true),  make_pair_bytes(2, false), make_pair_bytes(2, true),
                                 make_pair_bytes(3, false), make_pair_bytes(3, true)};
};
inline constexpr PairBytes pair_bytes{};

// U of 32 blocks in bytes 0 to 31, V in 32 to 63.
KAZ_WIDEST __m512i batch_pairs(const BlockShape* shapes) {
    __m512i pairs = _mm512_setzero_si512();
    for (unsigned part = 0; part < 4; ++part) {
        const uint8_t* at = reinterpret_cast<const uint8_t*>(shapes + 8 * part);
        const __m512i a = _mm512_loadu_si512(at), b = _mm512_loadu_si512(at + 64), c = _mm512_loadu_si512(at + 128);
        const __m512i early = _mm512_maskz_permutex2var_epi8(pair_bytes_of(part, false), a, load(pair_bytes.index[2 * part]), b);
        const __m512i late = _mm512_maskz_permutex2var_epi8(pair_bytes_of(part, true), b, load(pair_bytes.index[2 * part + 1]), c);
        pairs = _mm512_ternarylogic_epi32(pairs, early, late, 0xFE);  // a | b | c
    }
    return pairs;
}

// One table of 256 16-bit terms at the 32 indices of `index` (16 bits each).
KAZ_WIDEST __m512i look_up_quarter(const std::array<uint16_t, 256>& table, unsigned quarter, __m512i index) {
    const uint16_t* at = table.data() + 64 * quarter;
    return _mm512_permutex2var_epi16(_mm512_loadu_si512(at), index, _mm512_loadu_si512(at + 32));
}
KAZ_WIDEST __m512i look_up(const std::array<uint16_t, 256>& table, __m512i index, __mmask32 bit_6, __mmask32 bit_7) {
    const __m512i low = _mm512_mask_mov_epi16(look_up_quarter(table, 0, index), bit_6, look_up_quarter(table, 1, index));
    const __m512i high = _mm512_mask_mov_epi16(look_up_quarter(table, 2, index), bit_6, look_up_quarter(table, 3, index));
    return _mm512_mask_mov_epi16(low, bit_7, high);
}

// Words 2n and 2n + 1 of the result: green and blue of block n (first
// half: blocks 0 to 15, second: 16 to 31).
constexpr Words32 make_green_blue(unsigned half) {
    Words32 t;
    for (unsigned n = 0; n < 16; ++n) {
        t.word[2 * n] = static_cast<uint16_t>(16 * half + n);
        t.word[2 * n + 1] = static_cast<uint16_t>(32 + 16 * half + n);
    }
    return t;
}
// Each block's 64 bits (green, blue, red, 0) for blocks 8 x part on, from
// green and blue (first register) and red (second).
constexpr Words32 make_block_words(unsigned part) {
    Words32 t;
    for (unsigned i = 0; i < 8; ++i) {
        const unsigned n = 8 * part + i;
        t.word[4 * i + slot_green] = static_cast<uint16_t>(2 * (n % 16));
        t.word[4 * i + slot_blue] = static_cast<uint16_t>(2 * (n % 16) + 1);
        t.word[4 * i + slot_red] = static_cast<uint16_t>(32 + n);
        t.word[4 * i + 3] = static_cast<uint16_t>(32 + n);
    }
    return t;
}
struct alignas(64) TermWords {
    std::array<Words32, 2> green_blue{make_green_blue(0), make_green_blue(1)};
    std::array<Words32, 4> block{make_block_words(0), make_block_words(1), make_block_words(2), make_block_words(3)};
};
inline constexpr TermWords term_words{};

// The terms of the 32 blocks at `shapes` into out[0..32).
KAZ_WIDEST void batch_terms(const VersionTables& values, const BlockShape* shapes, uint64_t* out) {
    const __m512i pairs = batch_pairs(shapes);
    const __m512i u = _mm512_cvtepu8_epi16(lower_half(pairs));
    const __m512i v = _mm512_cvtepu8_epi16(upper_half(pairs));
    const __mmask32 u6 = _mm512_test_epi16_mask(u, _mm512_set1_epi16(64));
    const __mmask32 u7 = _mm512_test_epi16_mask(u, _mm512_set1_epi16(128));
    const __mmask32 v6 = _mm512_test_epi16_mask(v, _mm512_set1_epi16(64));
    const __mmask32 v7 = _mm512_test_epi16_mask(v, _mm512_set1_epi16(128));
    const __m512i green = _mm512_max_epi16(
        _mm512_sub_epi16(look_up(values.green_u_term, u, u6, u7), look_up(values.green_v_term, v, v6, v7)),
        _mm512_setzero_si512());
    const __m512i blue = look_up(values.blue_term, u, u6, u7);
    const __m512i red = look_up(values.red_term, v, v6, v7);
    for (unsigned half = 0; half < 2; ++half) {
        const __m512i green_blue = _mm512_permutex2var_epi16(green, load(term_words.green_blue[half]), blue);
        for (unsigned part = 2 * half; part < 2 * half + 2; ++part) {
            _mm512_storeu_si512(out + 8 * part, _mm512_permutex2var_epi16(green_blue, load(term_words.block[part]), red));
        }
    }
}

// What a group needs besides its blocks, built once per chunk.
struct GroupConstants {
    __m512i high_level_index, pixel_quarters, kind_shifts, fours;
    __m512i mark_index, mark_bits;
    __m512i first_pair_terms, second_pair_terms, step_biases;
    __m512i red_steps, green_steps, blue_steps;  // each pixel's byte of the steps
    __m512i red_bits, green_low_bits;  // 5-6-5 packing: 0xF8, 0xE0
};

KAZ_WIDEST GroupConstants group_constants() {
    return {kept512(load(high_level_index)),
            kept512(load(pixel_quarters)),
            kept512(load(kind_shifts)),
            every_byte(4),
            kept512(load(mark_index)),
            kept512(load(mark_bits)),
            kept512(load(first_pair_terms)),
            kept512(load(second_pair_terms)),
            kept512(load(step_biases)),
            kept512(load(pixel_steps[0])),
            kept512(load(pixel_steps[1])),
            kept512(load(pixel_steps[2])),
            every_byte(0xF8),
            every_byte(0xE0)};
}

// A component: luma raised, then lowered, each with byte saturation.
KAZ_WIDEST __m512i component(__m512i luma, __m512i raise, __m512i lower, __m512i index) {
    return _mm512_subs_epu8(_mm512_adds_epu8(luma, permute_bytes(index, raise)), permute_bytes(index, lower));
}

// The luma of four blocks at `shapes` whose kind bytes, read as 32 bits,
// are `kinds` (each below kind_chroma_regions for the result to mean
// anything; other kinds read harmlessly).
KAZ_WIDEST __m512i group_luma(const BlockShape* shapes, uint32_t kinds, const GroupConstants& k) {
    const uint8_t* at = reinterpret_cast<const uint8_t*>(shapes);
    const __m512i first = _mm512_loadu_si512(at);
    const __m512i second = _mm512_loadu_si512(at + second_register_from);
    // Each pixel's high level, or its low one where it is marked.
    const __m512i kind_bytes = _mm512_set1_epi32(static_cast<int>(kinds));
    const __m512i quarter = _mm512_add_epi8(shifted_bytes(k.kind_shifts, kind_bytes), k.pixel_quarters);
    const __m512i high_index = permute_bytes(quarter, k.high_level_index);
    const __mmask64 marked = _mm512_test_epi8_mask(_mm512_permutex2var_epi8(first, k.mark_index, second), k.mark_bits);
    const __m512i level_index = _mm512_mask_sub_epi8(high_index, marked, high_index, k.fours);
    return _mm512_permutex2var_epi8(first, level_index, second);
}

// Each pixel's index in its block (row-major), and the pixels of each block.
constexpr Bytes64 make_pixel_in_block() {
    Bytes64 t;
    for (unsigned p = 0; p < 64; ++p) t.byte[p] = static_cast<uint8_t>(group_pixel(p).index());
    return t;
}
inline constexpr Bytes64 pixel_in_block = make_pixel_in_block();

constexpr uint64_t block_pixels(unsigned block) {
    uint64_t mask = 0;
    for (unsigned p = 0; p < 64; ++p) mask |= uint64_t{group_pixel(p).block == block} << p;
    return mask;
}

inline constexpr std::array<uint64_t, 4> block_pixel_masks{block_pixels(0), block_pixels(1), block_pixels(2),
                                                           block_pixels(3)};

// Block `block` of the group given its own sixteen luma values (row-major)
// and terms instead.
KAZ_WIDEST void put_block(__m512i& luma, __m512i& terms, unsigned block, const uint8_t* y, uint64_t block_terms) {
    const __m512i values = _mm512_maskz_broadcast_i32x4(0xFFFF, _mm_loadu_si128(reinterpret_cast<const __m128i*>(y)));
    luma = _mm512_mask_permutexvar_epi8(luma, block_pixel_masks[block], load(pixel_in_block), values);
    terms = _mm512_mask_set1_epi64(terms, static_cast<__mmask8>(1u << block), static_cast<long long>(block_terms));
}

// Four blocks' pixels from their luma and their block_terms (in the low
// four 64-bit lanes of `terms`) drawn at dst, 32 bytes a row.
KAZ_WIDEST void draw_group(__m512i luma, __m512i terms, uint8_t* dst, uint32_t pitch, const GroupConstants& k) {
    // Steps: raise (term - bias) and lower (bias - term), limited to bytes.
    const __m512i first_terms = permute_words(k.first_pair_terms, terms);
    const __m512i second_terms = permute_words(k.second_pair_terms, terms);
    const __m512i raise = _mm512_packus_epi16(_mm512_sub_epi16(first_terms, k.step_biases),
                                              _mm512_sub_epi16(second_terms, k.step_biases));
    const __m512i lower = _mm512_packus_epi16(_mm512_sub_epi16(k.step_biases, first_terms),
                                              _mm512_sub_epi16(k.step_biases, second_terms));

    const __m512i r = component(luma, raise, lower, k.red_steps);
    const __m512i g = component(luma, raise, lower, k.green_steps);
    const __m512i b = component(luma, raise, lower, k.blue_steps);

    // 5-6-5, high byte rrrrrggg, low byte gggbbbbb: each a bitwise choice
    // between two shifted components (the 16-bit shifts bring in bits the
    // choice drops).
    constexpr int take_second_where_third = 0xD8;  // c ? b : a
    const __m512i high = _mm512_ternarylogic_epi32(_mm512_srli_epi16(g, 5), r, k.red_bits, take_second_where_third);
    const __m512i low = _mm512_ternarylogic_epi32(_mm512_srli_epi16(b, 3), _mm512_slli_epi16(g, 3), k.green_low_bits,
                                                  take_second_where_third);
    const __m512i rows_0_1 = _mm512_unpacklo_epi8(low, high);
    const __m512i rows_2_3 = _mm512_unpackhi_epi8(low, high);
    const std::size_t p = pitch;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), lower_half(rows_0_1));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + p), upper_half(rows_0_1));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 2 * p), lower_half(rows_2_3));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 2 * p + p), upper_half(rows_2_3));
}

}  // namespace kaz::decoder::high_colour_widest

#endif  // KAZ_PIXEL_LANES
