#include "decoder/pixel_output.h"

#include <bit>
#include <cstring>
#include <optional>

#include "decoder/high_colour_lanes.h"
#include "decoder/two_level_output.h"

namespace kaz::decoder {

namespace {

inline void store16(uint8_t* p, uint16_t value) {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}

// Eight bytes, byte k of the value at p + k.
inline uint64_t load64(const uint8_t* p) {
    uint64_t v = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&v, p, 8);
    } else {
        for (unsigned k = 0; k < 8; ++k) v |= uint64_t{p[k]} << (8 * k);
    }
    return v;
}
inline void store64(uint8_t* p, uint64_t v) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &v, 8);
    } else {
        for (unsigned k = 0; k < 8; ++k) p[k] = static_cast<uint8_t>(v >> (8 * k));
    }
}

inline uint8_t avg(uint8_t a, uint8_t b) { return static_cast<uint8_t>((unsigned{a} + b) >> 1); }

// All four 256-colour variants of a pixel, variant k in byte k.
inline uint32_t palette_variants(const FixedTables& f, uint8_t y, const ColourTerms& t) {
    return f.palette_red[y + t.red] | f.palette_green[y + t.green] | f.palette_blue[y + t.blue];
}

// The 5-6-5 pixel of variant k (green from the opposite variant, folded into the table).
inline uint16_t high_colour_pixel(const FixedTables& f, unsigned k, uint8_t y, const ColourTerms& t) {
    return static_cast<uint16_t>(f.direct_red[k][y + t.red] | f.direct_green[k][y + t.green] |
                                 f.direct_blue[k][y + t.blue]);
}

}  // namespace

// Pixel c of row r takes variant (c mod 2) + 2 (r mod 2): byte 2 (r mod 2)
// or the one above it of the four variants.
void draw_palette_block(const FixedTables& fixed, const BlockPlanes& planes, const BlockTerms& terms, uint8_t* dst,
                        uint32_t pitch) {
    if (terms.uniform) {
        // One pair: the table rows of its terms serve every pixel.
        const ColourTerms& t = terms.pixel[0];
        const uint32_t* red = fixed.palette_red.data() + t.red;
        const uint32_t* green = fixed.palette_green.data() + t.green;
        const uint32_t* blue = fixed.palette_blue.data() + t.blue;
        for (unsigned r = 0; r < 4; ++r, dst += pitch) {
            const unsigned shift = 16 * (r & 1);
            const uint8_t* y = &planes.y[4 * r];
            const uint32_t w0 = (red[y[0]] | green[y[0]] | blue[y[0]]) >> shift;
            const uint32_t w1 = (red[y[1]] | green[y[1]] | blue[y[1]]) >> shift;
            const uint32_t w2 = (red[y[2]] | green[y[2]] | blue[y[2]]) >> shift;
            const uint32_t w3 = (red[y[3]] | green[y[3]] | blue[y[3]]) >> shift;
            two_level_detail::store_row32(dst, (w0 & 0xFF) | (w1 & 0xFF00) | (w2 & 0xFF) << 16 | (w3 & 0xFF00) << 16);
        }
        return;
    }
    for (unsigned r = 0; r < 4; ++r, dst += pitch) {
        const unsigned shift = 16 * (r & 1);
        uint32_t row = 0;
        for (unsigned c = 0; c < 4; ++c) {
            const unsigned i = 4 * r + c;
            const uint32_t w = palette_variants(fixed, planes.y[i], terms.pixel[i]) >> shift;
            row |= (c & 1 ? (w & 0xFF00) >> 8 : w & 0xFF) << (8 * c);
        }
        two_level_detail::store_row32(dst, row);
    }
}

void draw_grey_block(const FixedTables& fixed, const BlockPlanes& planes, uint8_t* dst, uint32_t pitch) {
#if defined(KAZ_PIXEL_LANES)
    // The lanes compute what the grey tables hold.
    static_cast<void>(fixed);
    two_level_detail::store_rows_8bit(
        doubled_lanes::grey_block_indices(_mm_loadu_si128(reinterpret_cast<const __m128i*>(planes.y.data()))), dst,
        pitch);
#else
    for (unsigned r = 0; r < 4; ++r, dst += pitch) {
        const auto& even = fixed.grey_tables[2 * (r & 1)];
        const auto& odd = fixed.grey_tables[2 * (r & 1) + 1];
        dst[0] = even[planes.y[4 * r]];
        dst[1] = odd[planes.y[4 * r + 1]];
        dst[2] = even[planes.y[4 * r + 2]];
        dst[3] = odd[planes.y[4 * r + 3]];
    }
#endif
}

// The table rows of one pair's terms, per variant: a pixel of variant k and
// luma y is red[k][y] | green[k][y] | blue[k][y].
struct HighColourRows {
    std::array<const uint16_t*, 4> red, green, blue;
    HighColourRows(const FixedTables& f, const ColourTerms& t) {
        for (unsigned k = 0; k < 4; ++k) {
            red[k] = f.direct_red[k].data() + t.red;
            green[k] = f.direct_green[k].data() + t.green;
            blue[k] = f.direct_blue[k].data() + t.blue;
        }
    }
    uint16_t pixel(unsigned k, uint8_t y) const {
        return static_cast<uint16_t>(red[k][y] | green[k][y] | blue[k][y]);
    }
};

void draw_high_colour_block(const FixedTables& fixed, const BlockPlanes& planes, const BlockTerms& terms,
                            uint8_t* dst, uint32_t pitch) {
#if defined(KAZ_PIXEL_LANES)
    // The lanes compute what the direct tables hold: the block's luma in
    // screen order, rows 0 and 1 in the first half of the pixels, 2 and 3
    // in the second.
    static_cast<void>(fixed);
    namespace lanes = high_colour_lanes;
    const __m128i luma = _mm_loadu_si128(reinterpret_cast<const __m128i*>(planes.y.data()));
    lanes::Halves rows;
    if (terms.uniform) {
        rows = lanes::pixels(luma, lanes::block_steps(terms.pixel[0]));
    } else {
        static constexpr std::array<unsigned, 8> screen{0, 1, 0, 1, 2, 3, 2, 3};
        const ColourTerms* t = terms.pixel.data();
        const auto lane_terms = [&](uint16_t ColourTerms::*channel) {
            const auto half = [&](const ColourTerms* h) {
                return _mm_setr_epi16(h[0].*channel, h[1].*channel, h[2].*channel, h[3].*channel, h[4].*channel,
                                      h[5].*channel, h[6].*channel, h[7].*channel);
            };
            return lanes::Halves{half(t), half(t + 8)};
        };
        rows = lanes::pixels(luma, lanes::pixel_offsets(lane_terms(&ColourTerms::red), lane_terms(&ColourTerms::green),
                                                        lane_terms(&ColourTerms::blue),
                                                        lanes::pixel_biases<screen, screen>()));
    }
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), rows.first);
    high_colour_lanes::store_high_half(dst + pitch, rows.first);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 2 * pitch), rows.second);
    high_colour_lanes::store_high_half(dst + 3 * pitch, rows.second);
#else
    if (terms.uniform) {
        const HighColourRows rows(fixed, terms.pixel[0]);
        for (unsigned r = 0; r < 4; ++r, dst += pitch) {
            const unsigned row_variant = 2 * (r & 1);
            const uint8_t* y = &planes.y[4 * r];
            store16(dst, rows.pixel(row_variant, y[0]));
            store16(dst + 2, rows.pixel(row_variant + 1, y[1]));
            store16(dst + 4, rows.pixel(row_variant, y[2]));
            store16(dst + 6, rows.pixel(row_variant + 1, y[3]));
        }
        return;
    }
    for (unsigned r = 0; r < 4; ++r, dst += pitch) {
        const unsigned row_variant = 2 * (r & 1);
        for (unsigned c = 0; c < 4; ++c) {
            const unsigned i = 4 * r + c;
            store16(dst + 2 * c, high_colour_pixel(fixed, row_variant + (c & 1), planes.y[i], terms.pixel[i]));
        }
    }
#endif
}

// Each source pixel as 2 x 2: its four dither variants, no interpolation
// (3-3-2 palette indices cannot be averaged).
void draw_palette_doubled(const FixedTables& fixed, const BlockPlanes& planes, const BlockTerms& terms,
                          uint8_t* dst, uint32_t pitch) {
    const ColourTerms& t = terms.pixel[0];
    const uint32_t* red = fixed.palette_red.data() + t.red;
    const uint32_t* green = fixed.palette_green.data() + t.green;
    const uint32_t* blue = fixed.palette_blue.data() + t.blue;
    for (unsigned r = 0; r < 4; ++r, dst += 2 * pitch) {
        uint8_t* upper = dst;
        uint8_t* lower = dst + pitch;
        for (unsigned c = 0; c < 4; ++c) {
            const unsigned i = 4 * r + c;
            const uint8_t y = planes.y[i];
            const uint32_t w =
                terms.uniform ? red[y] | green[y] | blue[y] : palette_variants(fixed, y, terms.pixel[i]);
            upper[2 * c] = static_cast<uint8_t>(w);
            upper[2 * c + 1] = static_cast<uint8_t>(w >> 8);
            lower[2 * c] = static_cast<uint8_t>(w >> 16);
            lower[2 * c + 1] = static_cast<uint8_t>(w >> 24);
        }
    }
}

// Grey doubled.  Source pixel c of a row stands at output column 2c + 2 with
// the average of it and its left neighbour before it, so the row's last
// pixel is first shown by the next block.  Even output lines repeat the
// interpolated line above; odd lines average it with the row's own line.
// Lines are handled as eight grey indices in one 64-bit value (index k in
// byte k); grey indices are at most 63, so two lines add without carries
// between bytes.
void draw_grey_doubled(const FixedTables& fixed, const BlockPlanes& planes, DoubledState& state, uint32_t x,
                       bool first_strip, uint8_t* dst, uint32_t pitch) {
#if defined(KAZ_PIXEL_LANES)
    static_cast<void>(fixed);
    doubled_lanes::draw_grey(_mm_loadu_si128(reinterpret_cast<const __m128i*>(planes.y.data())), state, x, first_strip,
                             dst, pitch);
#else
    constexpr uint64_t index_bits = 0x3F3F3F3F3F3F3F3Full;
    uint64_t above = load64(&state.line_buffer[x]);
    for (unsigned r = 0; r < 4; ++r) {
        const auto& a = fixed.grey_tables[2 * (r & 1)];
        const auto& b = fixed.grey_tables[2 * (r & 1) + 1];
        const uint8_t l = state.left_column[r];
        const uint8_t* p = &planes.y[4 * r];
        const uint64_t line = uint64_t{a[l]} | uint64_t{b[avg(l, p[0])]} << 8 | uint64_t{a[p[0]]} << 16 |
                              uint64_t{b[avg(p[0], p[1])]} << 24 | uint64_t{a[p[1]]} << 32 |
                              uint64_t{b[avg(p[1], p[2])]} << 40 | uint64_t{a[p[2]]} << 48 |
                              uint64_t{b[avg(p[2], p[3])]} << 56;
        if (r == 0 && first_strip) above = line;
        uint8_t* even = dst + 2 * r * pitch;
        store64(even, above);
        store64(even + pitch, ((above + line) >> 1) & index_bits);
        above = line;
    }
    store64(&state.line_buffer[x], above);
    state.left_column = {planes.y[3], planes.y[7], planes.y[11], planes.y[15]};
#endif
}

// High colour doubled.  Only luma is interpolated: source pixel c of a row
// stands at output column 2c + 1 on the odd output line, with the average of
// it and its left neighbour before it; the even line above averages with the
// interpolated line of the row above.  Each output pixel keeps the chroma of
// its source pixel.
void draw_high_colour_doubled(const FixedTables& fixed, const BlockPlanes& planes, const BlockTerms& terms,
                              DoubledState& state, uint32_t x, bool first_strip, uint8_t* dst, uint32_t pitch) {
#if defined(KAZ_PIXEL_LANES)
    // The lanes compute what the direct tables hold; `fixed` is not read.
    static_cast<void>(fixed);
    const __m128i luma = _mm_loadu_si128(reinterpret_cast<const __m128i*>(planes.y.data()));
    if (terms.uniform) {
        doubled_lanes::draw_high_colour(luma, terms.pixel[0], state, x, first_strip, dst, pitch);
    } else {
        doubled_lanes::draw_high_colour(luma, terms, state, x, first_strip, dst, pitch);
    }
#else
    uint8_t* buffer = &state.line_buffer[x];
    if (first_strip) {
        const uint8_t* p = &planes.y[0];
        const std::array<uint8_t, 8> row0{p[0], p[0], p[1], p[1], p[2], p[2], p[3], p[3]};
        for (unsigned k = 0; k < 8; ++k) buffer[k] = row0[k];
    }
    std::array<uint8_t, 8> above{};
    for (unsigned k = 0; k < 8; ++k) above[k] = buffer[k];
    std::optional<HighColourRows> rows;
    if (terms.uniform) rows.emplace(fixed, terms.pixel[0]);
    const HighColourRows* uniform = rows ? &*rows : nullptr;
    for (unsigned r = 0; r < 4; ++r) {
        const uint8_t l = state.left_column[r];
        const uint8_t* p = &planes.y[4 * r];
        const std::array<uint8_t, 8> line{avg(l, p[0]),    p[0], avg(p[0], p[1]), p[1],
                                          avg(p[1], p[2]), p[2], avg(p[2], p[3]), p[3]};
        state.left_column[r] = p[3];
        uint8_t* even = dst + 2 * r * pitch;
        uint8_t* odd = even + pitch;
        if (uniform != nullptr) {
            for (unsigned k = 0; k < 8; ++k) {
                store16(even + 2 * k, uniform->pixel(k & 1, avg(above[k], line[k])));
                store16(odd + 2 * k, uniform->pixel(2 + (k & 1), line[k]));
            }
        } else {
            for (unsigned k = 0; k < 8; ++k) {
                const ColourTerms& t = terms.pixel[4 * r + k / 2];
                store16(even + 2 * k, high_colour_pixel(fixed, k & 1, avg(above[k], line[k]), t));
                store16(odd + 2 * k, high_colour_pixel(fixed, 2 + (k & 1), line[k], t));
            }
        }
        above = line;
    }
    for (unsigned k = 0; k < 8; ++k) buffer[k] = above[k];
#endif
}

}  // namespace kaz::decoder
