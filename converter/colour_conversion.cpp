#include "converter/colour_conversion.h"

#include <bit>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KAZ_COLOUR_SSE41 1
#endif

namespace kaz::converter {

namespace {

// The sixteen pixels of a block, or their components, one per lane, pixel
// index 4 * row + column.  (Vector types of the compiler: the arithmetic
// below is written once and runs on as many lanes as the processor has.)
using Bytes16 = uint8_t __attribute__((vector_size(16)));
using Words16 = uint16_t __attribute__((vector_size(32)));
using Dwords4 = uint32_t __attribute__((vector_size(16)));

static_assert(std::endian::native == std::endian::little, "pixel words are read in the machine's byte order");

struct BlockRgb {
    Words16 r, g, b;
};

// The conversion proper, the same for every pixel format, in one straight
// run over the sixteen pixels.  The products are the colour tables' entries
// (29 i, 77 i, 150 i, 144 i, 183 i), formed here by multiplying in 16 bits
// so that the work runs on vector lanes, which cannot look tables up.  Every
// product and the luma sum fit 16 bits.
//
// The tables' form of U takes the high byte of the 16-bit difference
// 144 B - 144 Y and adds 128 modulo 256.  Adding 32768 before the shift gives
// the same byte with no wrap at all: 144 (B - Y) lies between -32544 and
// 32688, so the biased difference stays within 0..65535; for V, 183 (R - Y)
// lies between -32574 and 32757.
[[gnu::always_inline]] inline void planes_from_rgb(const BlockRgb& c, encoder::BlockPlanes& planes) {
    constexpr uint16_t bias = 0x8000;
    const Words16 y = (c.r * 77 + c.g * 150 + c.b * 29) >> 8;
    const Words16 u = (c.b * 144 + bias - y * 144) >> 8;
    const Words16 v = (c.r * 183 + bias - y * 183) >> 8;
    const Bytes16 y8 = __builtin_convertvector(y, Bytes16);
    const Bytes16 u8 = __builtin_convertvector(u, Bytes16);
    const Bytes16 v8 = __builtin_convertvector(v, Bytes16);
    std::memcpy(planes.y.data(), &y8, sizeof y8);
    std::memcpy(planes.u.data(), &u8, sizeof u8);
    std::memcpy(planes.v.data(), &v8, sizeof v8);
}

// 24 bits: each row's twelve bytes B G R B G R ... are first sorted into
// B B B B G G G G R R R R within the row, then the rows' groups of four are
// brought together plane by plane.  `rows` holds sixteen bytes from the
// start of each row's block, the last four unused.
[[gnu::always_inline]] inline BlockRgb rgb_from_bgr24(const Bytes16 (&rows)[strip_rows]) {
    Dwords4 p[strip_rows];
#pragma GCC unroll 4
    for (unsigned row = 0; row < strip_rows; ++row)
        p[row] = reinterpret_cast<Dwords4>(
            __builtin_shufflevector(rows[row], rows[row], 0, 3, 6, 9, 1, 4, 7, 10, 2, 5, 8, 11, 12, 13, 14, 15));
    // p[row] = {B, G, R, -} of the row; gather B of all rows, then G, then R.
    const Dwords4 bg01 = __builtin_shufflevector(p[0], p[1], 0, 4, 1, 5);
    const Dwords4 bg23 = __builtin_shufflevector(p[2], p[3], 0, 4, 1, 5);
    const Dwords4 r01 = __builtin_shufflevector(p[0], p[1], 2, 6, 3, 7);
    const Dwords4 r23 = __builtin_shufflevector(p[2], p[3], 2, 6, 3, 7);
    const auto b = reinterpret_cast<Bytes16>(__builtin_shufflevector(bg01, bg23, 0, 1, 4, 5));
    const auto g = reinterpret_cast<Bytes16>(__builtin_shufflevector(bg01, bg23, 2, 3, 6, 7));
    const auto r = reinterpret_cast<Bytes16>(__builtin_shufflevector(r01, r23, 0, 1, 4, 5));
    return {__builtin_convertvector(r, Words16), __builtin_convertvector(g, Words16),
            __builtin_convertvector(b, Words16)};
}

// 16 bits: red, green and blue as 8-bit values, each 5- or 6-bit field
// shifted up (so 31 gives 248).
// (Vectors pass by reference here: as values their passing would depend on
// the clone's instruction set.)
[[gnu::always_inline]] inline BlockRgb rgb_from_rgb555(const Words16& w) {
    return {(w >> 7) & 0xF8, (w >> 2) & 0xF8, (w << 3) & 0xF8};
}
[[gnu::always_inline]] inline BlockRgb rgb_from_rgb565(const Words16& w) {
    return {(w >> 8) & 0xF8, (w >> 3) & 0xFC, (w << 3) & 0xF8};
}

// The block's sixteen words, four from each row.
[[gnu::always_inline]] inline void block_words(const StripRows& strip, std::size_t offset, Words16& w) {
#pragma GCC unroll 4
    for (unsigned row = 0; row < strip_rows; ++row)
        std::memcpy(reinterpret_cast<uint16_t*>(&w) + 4 * row, strip.rows[row].data() + offset, 8);
}

// One clone of each converter is built for processors with byte shuffles and
// widening loads on their 128-bit lanes (SSE4.1), one for any other; the
// program picks one when it starts.  Wider lanes do not pay here: sixteen
// pixels fill 128 bits, and the 256-bit units, used for a moment per block,
// cost more in switching than they save.  Other processors (and WebAssembly,
// for the web page) get the one form.
#if defined(__x86_64__) || defined(__i386__)
#define KAZ_SSE41_CLONES __attribute__((target_clones("sse4.1", "default")))
#else
#define KAZ_SSE41_CLONES
#endif
// `rows` are the strip's four rows from their first pixel, each readable
// for `row_bytes` bytes.
KAZ_SSE41_CLONES void convert_bgr24_block(const uint8_t* const (&rows)[strip_rows], std::size_t row_bytes,
                                           std::size_t offset, encoder::BlockPlanes& planes) {
    constexpr std::size_t block_bytes = 12;
    Bytes16 block[strip_rows];
#pragma GCC unroll 4
    for (unsigned row = 0; row < strip_rows; ++row) {
        // Sixteen bytes are read where they lie within the row; at the very
        // end of the row only the block's own twelve.
        if (offset + sizeof(Bytes16) <= row_bytes) [[likely]] {
            std::memcpy(&block[row], rows[row] + offset, sizeof(Bytes16));
        } else {
            block[row] = Bytes16{};
            std::memcpy(&block[row], rows[row] + offset, block_bytes);
        }
    }
    planes_from_rgb(rgb_from_bgr24(block), planes);
}

KAZ_SSE41_CLONES void convert_rgb555_block(const StripRows& strip, std::size_t offset,
                                            encoder::BlockPlanes& planes) {
    Words16 words;
    block_words(strip, offset, words);
    planes_from_rgb(rgb_from_rgb555(words), planes);
}

KAZ_SSE41_CLONES void convert_rgb565_block(const StripRows& strip, std::size_t offset,
                                            encoder::BlockPlanes& planes) {
    Words16 words;
    block_words(strip, offset, words);
    planes_from_rgb(rgb_from_rgb565(words), planes);
}

#ifdef KAZ_COLOUR_SSE41
// A strip of 24-bit pixels on SSE4.1 lanes, block after block: the same
// deinterleave and the same 16-bit products as above, written out so that the
// whole conversion of a block stays in registers.
__attribute__((target("sse4.1"))) void convert_bgr24_strip_sse41(const uint8_t* const (&rows)[strip_rows],
                                                                std::size_t row_bytes, uint16_t blocks,
                                                                encoder::BlockPlanes* planes) {
    const __m128i gather = _mm_setr_epi8(0, 3, 6, 9, 1, 4, 7, 10, 2, 5, 8, 11, -1, -1, -1, -1);
    const __m128i zero = _mm_setzero_si128();
    const __m128i bias = _mm_set1_epi16(static_cast<short>(0x8000));
    __m128i k77 = _mm_set1_epi16(77), k150 = _mm_set1_epi16(150), k29 = _mm_set1_epi16(29);
    __m128i k144 = _mm_set1_epi16(144), k183 = _mm_set1_epi16(183);
    // Left as they are, the compiler would rebuild each product from shifts
    // and additions, three to five instructions where one multiplication does.
    asm("" : "+x"(k77), "+x"(k150), "+x"(k29), "+x"(k144), "+x"(k183));
    const uint8_t* row0 = rows[0];
    const uint8_t* row1 = rows[1];
    const uint8_t* row2 = rows[2];
    const uint8_t* row3 = rows[3];
    auto load = [row_bytes](const uint8_t* at, std::size_t offset) {
        // Sixteen bytes where they lie within the row; at its very end only twelve.
        if (offset + 16 <= row_bytes) [[likely]] {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + offset));
        }
        alignas(16) uint8_t last[16] = {};
        std::memcpy(last, at + offset, 12);
        return _mm_load_si128(reinterpret_cast<const __m128i*>(last));
    };
    for (uint16_t block = 0; block < blocks; ++block) {
        const std::size_t offset = std::size_t{block} * 12;
        // Each row as B B B B G G G G R R R R.
        const __m128i p0 = _mm_shuffle_epi8(load(row0, offset), gather);
        const __m128i p1 = _mm_shuffle_epi8(load(row1, offset), gather);
        const __m128i p2 = _mm_shuffle_epi8(load(row2, offset), gather);
        const __m128i p3 = _mm_shuffle_epi8(load(row3, offset), gather);
        const __m128i bg01 = _mm_unpacklo_epi32(p0, p1);
        const __m128i bg23 = _mm_unpacklo_epi32(p2, p3);
        const __m128i r01 = _mm_unpackhi_epi32(p0, p1);
        const __m128i r23 = _mm_unpackhi_epi32(p2, p3);
        const __m128i b8 = _mm_unpacklo_epi64(bg01, bg23);
        const __m128i g8 = _mm_unpackhi_epi64(bg01, bg23);
        const __m128i r8 = _mm_unpacklo_epi64(r01, r23);
        // Pixels 0 to 7 and 8 to 15 as 16-bit lanes.
        const __m128i b_lo = _mm_cvtepu8_epi16(b8), b_hi = _mm_unpackhi_epi8(b8, zero);
        const __m128i g_lo = _mm_cvtepu8_epi16(g8), g_hi = _mm_unpackhi_epi8(g8, zero);
        const __m128i r_lo = _mm_cvtepu8_epi16(r8), r_hi = _mm_unpackhi_epi8(r8, zero);
        const __m128i y_lo = _mm_srli_epi16(
            _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(r_lo, k77), _mm_mullo_epi16(g_lo, k150)),
                          _mm_mullo_epi16(b_lo, k29)), 8);
        const __m128i y_hi = _mm_srli_epi16(
            _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(r_hi, k77), _mm_mullo_epi16(g_hi, k150)),
                          _mm_mullo_epi16(b_hi, k29)), 8);
        // 144 B - 144 Y + 32768 and 183 R - 183 Y + 32768 in wrapping 16-bit
        // arithmetic, as above.
        const __m128i u_lo = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_sub_epi16(b_lo, y_lo), k144), bias), 8);
        const __m128i u_hi = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_sub_epi16(b_hi, y_hi), k144), bias), 8);
        const __m128i v_lo = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_sub_epi16(r_lo, y_lo), k183), bias), 8);
        const __m128i v_hi = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_sub_epi16(r_hi, y_hi), k183), bias), 8);
        encoder::BlockPlanes& out = planes[block];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out.y.data()), _mm_packus_epi16(y_lo, y_hi));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out.u.data()), _mm_packus_epi16(u_lo, u_hi));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out.v.data()), _mm_packus_epi16(v_lo, v_hi));
    }
}
#endif

// The converter's strip rows as the row pointers the 24-bit path takes.
struct RowPointers {
    const uint8_t* rows[strip_rows];
};
RowPointers rows_of(const StripRows& strip) {
    return {{strip.rows[0].data(), strip.rows[1].data(), strip.rows[2].data(), strip.rows[3].data()}};
}

}  // namespace

void build_colour_tables(ColourTables& t) {
    for (unsigned i = 0; i < 256; ++i) {
        t.blue_weight[i] = static_cast<uint16_t>(29 * i);
        t.red_weight[i] = static_cast<uint16_t>(77 * i);
        t.green_weight[i] = static_cast<uint16_t>(150 * i);
        t.u_scale[i] = static_cast<uint16_t>(144 * i);
        t.v_scale[i] = static_cast<uint16_t>(183 * i);
    }
}

void convert_block(const ColourTables&, const StripRows& strip, uint16_t block, PixelFormat format,
                   encoder::BlockPlanes& planes) {
    const std::size_t pixel = std::size_t{block} * 4;
    switch (format) {
        case PixelFormat::grey8:
            for (unsigned row = 0; row < strip_rows; ++row)
                std::memcpy(planes.y.data() + 4 * row, strip.rows[row].data() + pixel, 4);
            break;
        case PixelFormat::rgb555:
            convert_rgb555_block(strip, pixel * 2, planes);
            break;
        case PixelFormat::rgb565:
            convert_rgb565_block(strip, pixel * 2, planes);
            break;
        case PixelFormat::bgr24:
            convert_bgr24_block(rows_of(strip).rows, strip_row_size, pixel * 3, planes);
            break;
    }
}

void convert_strip(const ColourTables& tables, const StripRows& strip, uint16_t blocks, PixelFormat format,
                   encoder::BlockPlanes* planes) {
    if (format == PixelFormat::bgr24) {
        convert_bgr24_rows(rows_of(strip).rows, strip_row_size, blocks, planes);
        return;
    }
    for (uint16_t block = 0; block < blocks; ++block) convert_block(tables, strip, block, format, planes[block]);
}

void convert_bgr24_rows(const uint8_t* const (&rows)[strip_rows], std::size_t row_bytes, uint16_t blocks,
                        encoder::BlockPlanes* planes) {
#ifdef KAZ_COLOUR_SSE41
    if (__builtin_cpu_supports("sse4.1")) {
        convert_bgr24_strip_sse41(rows, row_bytes, blocks, planes);
        return;
    }
#endif
    for (uint16_t block = 0; block < blocks; ++block)
        convert_bgr24_block(rows, row_bytes, std::size_t{block} * 12, planes[block]);
}

}  // namespace kaz::converter
