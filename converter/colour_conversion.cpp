#include "converter/colour_conversion.h"

#include <bit>
#include <cstring>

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
KAZ_SSE41_CLONES void convert_bgr24_block(const StripRows& strip, std::size_t offset,
                                           encoder::BlockPlanes& planes) {
    constexpr std::size_t block_bytes = 12;
    Bytes16 rows[strip_rows];
    for (unsigned row = 0; row < strip_rows; ++row) {
        // Sixteen bytes are read where they lie within the row; at the very
        // end of the widest row only the block's own twelve.
        if (offset + sizeof(Bytes16) <= strip_row_size) [[likely]] {
            std::memcpy(&rows[row], strip.rows[row].data() + offset, sizeof(Bytes16));
        } else {
            rows[row] = Bytes16{};
            std::memcpy(&rows[row], strip.rows[row].data() + offset, block_bytes);
        }
    }
    planes_from_rgb(rgb_from_bgr24(rows), planes);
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
            convert_bgr24_block(strip, pixel * 3, planes);
            break;
    }
}

}  // namespace kaz::converter
