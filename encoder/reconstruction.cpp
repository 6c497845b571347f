/*
 * Rebuilds a block's luma and chroma samples from its coded form. Luma regions are two-level: each
 * pixel takes a low or a high value around the region's mean, as its mask bit says. The distances
 * from the mean come from a table that build_reconstruction_tables must fill before the first
 * rebuild_luma. Chroma needs no table, since each region is filled with its pair.
 */
#include "encoder/reconstruction.h"

#include <bit>

#include "encoder/block_layout.h"

namespace kaz::encoder {

namespace {

// 16384 * sqrt((16 - k) / k), rounded; entry 0 is 16384.  The low level lies
// s * r[k] / 16384 below the mean, the high level s * 16384 / r[k] above it.
constexpr std::array<uint32_t, 16> ratio_table{16384, 63455, 43348, 34106, 28378, 24301, 21152, 18578,
                                               16384, 14449, 12691, 11046, 9459,  7871,  6193,  4230};

// One region: `bits` holds one mask bit per pixel of `pixels`, the first pixel
// highest.
template <std::size_t N>
void rebuild_region(const ReconstructionTables& t, const std::array<uint8_t, N>& pixels, unsigned bits, uint8_t mean,
                    uint8_t spread, std::array<uint8_t, 16>& y) {
    const unsigned marked = static_cast<unsigned>(std::popcount(bits));
    // Scales the count of marked pixels to sixteenths, so one table serves all region sizes: 3 of
    // 8 gives 6, 1 of 4 gives 4.
    const unsigned k = marked * (16 / N);
    // With every pixel marked k is 16, and the index falls on entry 0 of the next spread: spread 2
    // gives 48, and spread 7 gives 128, which the mask wraps to 0.
    const ReconstructionTables::Deviation d = t.deviation[(16 * spread + k) & 127];
    const uint8_t low = mean > d.below ? static_cast<uint8_t>(mean - d.below) : uint8_t{0};
    const uint8_t high = mean + d.above > 255 ? uint8_t{255} : static_cast<uint8_t>(mean + d.above);
    // A set bit selects the low level.
    for (std::size_t i = 0; i < N; ++i) y[pixels[i]] = (bits >> (N - 1 - i)) & 1 ? low : high;
}

constexpr std::array<uint8_t, 16> all_pixels{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

}  // namespace

void build_reconstruction_tables(const QuantTables& quant, ReconstructionTables& t) {
    for (unsigned c = 0; c < spread_level_count; ++c) {
        const uint32_t s = quant.spread_levels[c];
        for (unsigned k = 0; k < 16; ++k) {
            // Divisions round down: s = 10 and k = 4 give 17 below and 5 above, so a mean of 100
            // yields 83 and 105. The steepest ratio is about 3.87, so a byte holds the result only
            // while s is at most 66.
            t.deviation[16 * c + k].below = static_cast<uint8_t>(s * ratio_table[k] / 16384);
            t.deviation[16 * c + k].above = static_cast<uint8_t>(s * 16384 / ratio_table[k]);
        }
    }
}

void rebuild_luma(const ReconstructionTables& t, const LumaCoding& c, std::array<uint8_t, 16>& y) {
    switch (c.mode) {
    case BlockMode::whole:
        rebuild_region(t, all_pixels, (unsigned{c.masks[0]} << 8) | c.masks[1], c.means[0], c.spreads[0], y);
        break;
    case BlockMode::top_bottom:
        rebuild_region(t, top_pixels, c.masks[0], c.means[0], c.spreads[0], y);
        rebuild_region(t, bottom_pixels, c.masks[1], c.means[1], c.spreads[1], y);
        break;
    case BlockMode::left_right:
        rebuild_region(t, left_pixels, c.masks[0], c.means[0], c.spreads[0], y);
        rebuild_region(t, right_pixels, c.masks[1], c.means[1], c.spreads[1], y);
        break;
    case BlockMode::quadrants:
        // Regions in send order TL, BL, BR, TR; the first mask byte holds TL
        // over BL, the second TR over BR.
        rebuild_region(t, quadrant_pixels[quadrant_tl], c.masks[0] >> 4, c.means[0], c.spreads[0], y);
        // Means and spreads are indexed in send order but masks by position: a first mask byte of
        // 0xA3 gives TL 1010 and BL 0011.
        rebuild_region(t, quadrant_pixels[quadrant_bl], c.masks[0] & 15, c.means[1], c.spreads[1], y);
        rebuild_region(t, quadrant_pixels[quadrant_br], c.masks[1] & 15, c.means[2], c.spreads[2], y);
        rebuild_region(t, quadrant_pixels[quadrant_tr], c.masks[1] >> 4, c.means[3], c.spreads[3], y);
        break;
    // The values are already in pixel order, unlike the chroma values below, which are placed
    // through serpentine_order.
    case BlockMode::values: y = c.values; break;
    }
}

void rebuild_chroma(const ChromaCoding& c, std::array<uint8_t, 16>& u, std::array<uint8_t, 16>& v) {
    auto fill = [&](const auto& pixels, unsigned pair) {
        for (uint8_t pixel : pixels) {
            u[pixel] = c.u[pair];
            v[pixel] = c.v[pair];
        }
    };
    switch (c.mode) {
    case BlockMode::whole: fill(all_pixels, 0); break;
    case BlockMode::top_bottom:
        fill(top_pixels, 0);
        fill(bottom_pixels, 1);
        break;
    case BlockMode::left_right:
        fill(left_pixels, 0);
        fill(right_pixels, 1);
        break;
    case BlockMode::quadrants:
        // Pair i belongs to the i-th quadrant sent, so the send order must be applied to find its
        // pixels.
        for (unsigned i = 0; i < quadrant_count; ++i) fill(quadrant_pixels[quadrant_send_order[i]], i);
        break;
    case BlockMode::values:
        for (unsigned i = 0; i < serpentine_order.size(); ++i) {
            u[serpentine_order[i]] = c.u[i];
            v[serpentine_order[i]] = c.v[i];
        }
        break;
    }
}

}  // namespace kaz::encoder
