#include "decoder/block_reconstruct.h"

#include <bit>

namespace kaz::decoder {

namespace {

// Pixels of each region, as bit sets (bit i = pixel i), by block mode and
// region in the order the values are sent.
constexpr uint16_t top_half = 0x00FF, bottom_half = 0xFF00;
constexpr uint16_t left_half = 0x3333, right_half = 0xCCCC;
constexpr uint16_t quad_tl = 0x0033, quad_tr = 0x00CC, quad_bl = 0x3300, quad_br = 0xCC00;

constexpr std::array<std::array<uint16_t, 4>, 4> region_pixels{{
    {0xFFFF, 0, 0, 0},
    {top_half, bottom_half, 0, 0},
    {left_half, right_half, 0, 0},
    {quad_tl, quad_bl, quad_br, quad_tr},
}};

// A region of 16, 8 or 4 pixels: its marked count n scales to k = 16 n / p
// by this shift.
constexpr std::array<uint8_t, 4> count_shift{0, 1, 1, 2};

// The two mask bytes as one set of marked pixels.  Whole block and halves
// top/bottom: the first byte holds pixels 0 to 7, bit 7 first, the second 8
// to 15.  Halves left/right and quadrants: the first byte holds pixels 0, 1,
// 4, 5, 8, 9, 12, 13 (TL then BL), the second 2, 3, 6, 7, 10, 11, 14, 15
// (TR then BR), each from bit 7 down.
constexpr std::array<uint8_t, 8> left_columns{0, 1, 4, 5, 8, 9, 12, 13};
constexpr std::array<uint8_t, 8> right_columns{2, 3, 6, 7, 10, 11, 14, 15};

uint16_t marked_pixels(uint8_t luma_mode, const std::array<uint8_t, 2>& masks) {
    uint16_t marked = 0;
    if (luma_mode <= mode_halves_tb) {
        for (unsigned i = 0; i < 8; ++i) {
            if (masks[0] & (0x80 >> i)) marked |= uint16_t(1u << i);
            if (masks[1] & (0x80 >> i)) marked |= uint16_t(1u << (8 + i));
        }
    } else {
        for (unsigned i = 0; i < 8; ++i) {
            if (masks[0] & (0x80 >> i)) marked |= uint16_t(1u << left_columns[i]);
            if (masks[1] & (0x80 >> i)) marked |= uint16_t(1u << right_columns[i]);
        }
    }
    return marked;
}

void fill(std::array<uint8_t, 16>& plane, uint16_t pixels, uint8_t value) {
    for (unsigned i = 0; i < 16; ++i) {
        if (pixels & (1u << i)) plane[i] = value;
    }
}

void rebuild_chroma(const BlockSyntax& syntax, const VersionTables& values, uint16_t colour_mode, Predictors& p,
                    BlockPlanes& out) {
    if (colour_mode == colour_grey) {
        out.u.fill(values.neutral_u);
        out.v.fill(values.neutral_v);
        return;
    }
    for (unsigned i = 0; i < syntax.pair_count; ++i) {
        const uint16_t step = values.chroma_steps[syntax.pairs[i]];
        p.u = static_cast<uint8_t>(p.u + (step >> 8));
        p.v = static_cast<uint8_t>(p.v + step);
        if (syntax.chroma_mode == mode_sixteen) {
            const unsigned pixel = serpentine_order[i];
            out.u[pixel] = p.u;
            out.v[pixel] = p.v;
        } else {
            fill(out.u, region_pixels[syntax.chroma_mode][i], p.u);
            fill(out.v, region_pixels[syntax.chroma_mode][i], p.v);
        }
    }
}

// Two levels per region; returns the first region's mean.
uint8_t rebuild_two_level_luma(const BlockSyntax& syntax, const VersionTables& values, Predictors& p,
                               BlockPlanes& out) {
    const uint8_t mode = syntax.luma_mode;
    const uint16_t marked = marked_pixels(mode, syntax.masks);
    uint8_t first_mean = 0;
    for (unsigned r = 0; r < syntax.luma_count; ++r) {
        const uint8_t symbol = syntax.luma[r];
        p.luma = static_cast<uint8_t>(p.luma + values.luma_levels[luma_index(symbol)]);
        const uint8_t mean = p.luma;
        if (r == 0) first_mean = mean;

        const uint16_t region = region_pixels[mode][r];
        const uint16_t region_marked = marked & region;
        // k = 16 marks every pixel and lands on the next spread index's
        // count-0 entry (wrapping from the last spread index to entry 0).
        const unsigned k = unsigned(std::popcount(region_marked)) << count_shift[mode];
        const Deviation d = values.deviation_table[((unsigned(spread_index(symbol)) << 4) + k) & 127];
        const int low_value = int{mean} - d.below;
        const int high_value = int{mean} + d.above;
        const uint8_t low = static_cast<uint8_t>(low_value < 0 ? 0 : low_value);
        const uint8_t high = static_cast<uint8_t>(high_value > 255 ? 255 : high_value);
        fill(out.y, region_marked, low);
        fill(out.y, region & ~region_marked, high);
    }
    return first_mean;
}

// Sixteen values step by step along the serpentine, wrapping, no clamping.
uint8_t rebuild_sixteen_luma(const BlockSyntax& syntax, const VersionTables& values, Predictors& p,
                             BlockPlanes& out) {
    uint8_t v = p.luma;
    for (unsigned i = 0; i < 16; ++i) {
        v = static_cast<uint8_t>(v + values.luma_levels[luma_index(syntax.luma[i])]);
        out.y[serpentine_order[i]] = v;
    }
    p.luma = v;
    return out.y[0];
}

}  // namespace

void reconstruct_block(const BlockSyntax& syntax, const VersionTables& values, uint16_t colour_mode,
                       bool first_block_of_strip, Predictors& predictors, BlockPlanes& out) {
    rebuild_chroma(syntax, values, colour_mode, predictors, out);
    predictors.first_luma = syntax.luma_mode == mode_sixteen
                                ? rebuild_sixteen_luma(syntax, values, predictors, out)
                                : rebuild_two_level_luma(syntax, values, predictors, out);
    if (first_block_of_strip) {
        predictors.strip_start = {predictors.first_luma, predictors.u, predictors.v};
    }
}

void block_colour_terms(const BlockSyntax& syntax, const BlockPlanes& planes, const VersionTables& values,
                        BlockTerms& out) {
    if (syntax.pair_count == 0) {
        out.pixel.fill(colour_terms(values, values.neutral_u, values.neutral_v));
        return;
    }
    if (syntax.chroma_mode == mode_sixteen) {
        for (unsigned i = 0; i < 16; ++i) out.pixel[i] = colour_terms(values, planes.u[i], planes.v[i]);
        return;
    }
    for (unsigned r = 0; r < syntax.pair_count; ++r) {
        const uint16_t region = region_pixels[syntax.chroma_mode][r];
        const unsigned first = unsigned(std::countr_zero(region));
        const ColourTerms t = colour_terms(values, planes.u[first], planes.v[first]);
        for (unsigned i = 0; i < 16; ++i) {
            if (region & (1u << i)) out.pixel[i] = t;
        }
    }
}

}  // namespace kaz::decoder
