// Palette colour and grey with 512-bit lanes: four neighbouring blocks per
// register (two_level_widest_lanes.h), sixteen at a time so that each of
// their rows goes out as one 64-byte line.  A block of another kind is drawn
// once more over its place after the lanes' loop: in palette colour one of
// sixteen values and one pair in the lanes, four such blocks at a time; the
// others (a pair per chroma region, several pairs, and in grey sixteen
// values) as the standard stages draw them, and so are the last blocks of a chunk that make no
// four.  The doubled variants keep the 256-bit stages, which the parse loop
// draws with.
//
// GCC 12 warns of the unset register its AVX-512 intrinsics start from
// (a self-initialised "undefined" value), wherever they are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "decoder/strip_output_wide.h"

#if defined(KAZ_PIXEL_LANES)
#include <algorithm>
#include <array>
#include <cstring>

#include "decoder/two_level_wide_lanes.h"
#include "decoder/two_level_wide_pairs.h"
#include "decoder/two_level_widest_lanes.h"
#endif

namespace kaz::decoder {

#if defined(KAZ_PIXEL_LANES)
namespace {

using two_level_wide::draw_single;

template <OutputVariant V>
KAZ_WIDEST auto four_constants(const VersionTables& values) {
    if constexpr (V == OutputVariant::grey) {
        static_cast<void>(values);
        return widest_lanes::grey_constants();
    } else {
        return widest_lanes::palette_constants(values.version);
    }
}

// Kinds that the lanes do not draw, as bits of each kind byte.
template <OutputVariant V>
inline constexpr uint32_t other_kind_bits = V == OutputVariant::grey ? 0x08080808u : 0x0C0C0C0Cu;

// The block in quarter q of `pixels`, at dst.
template <unsigned q>
KAZ_WIDEST void store_quarter(__m512i pixels, uint8_t* dst, uint32_t pitch) {
    two_level_detail::store_rows_8bit(_mm512_extracti32x4_epi32(pixels, q), dst, pitch);
}

template <OutputVariant V>
struct FourDrawer {
    static constexpr uint32_t block_bytes = drawn_block_bytes(V);

    const StripBlocks& blocks;
    const widest_lanes::PlaceConstants place;
    const widest_lanes::SixteenConstants rows;
    const decltype(four_constants<V>(std::declval<const VersionTables&>())) colour;

    KAZ_WIDEST FourDrawer(const VersionTables& v, const StripBlocks& b)
        : blocks(b), place(widest_lanes::place_constants()),
          rows(widest_lanes::sixteen_constants()), colour(four_constants<V>(v)) {}

    // The pixels of blocks b to b + 3, from their kinds or their layouts
    // (widest_lanes::level_index).
    template <class Layouts>
    KAZ_WIDEST __m512i pixels(unsigned b, Layouts layouts) const {
        const __m512i shapes = widest_lanes::load_four(blocks.shape[b], place.gather);
        const __m512i index = widest_lanes::level_index(place, shapes, layouts);
        if constexpr (V == OutputVariant::grey) {
            return widest_lanes::grey_pixels(colour, shapes, index);
        } else {
            return widest_lanes::palette_pixels(colour, shapes, index);
        }
    }

    KAZ_WIDEST static uint32_t kinds_at(const StripBlocks& blocks, unsigned b) {
        uint32_t kinds;
        std::memcpy(&kinds, &blocks.kind[b], 4);
        return kinds;
    }

    // Blocks b to b + 3, at dst and the three places after it.
    KAZ_WIDEST void four(unsigned b, uint8_t* dst, uint32_t pitch) const {
        widest_lanes::store_four_rows(place, pixels(b, kinds_at(blocks, b)), dst, pitch);
    }

    // Blocks b to b + 15, each row as one line of 64 bytes.
    KAZ_WIDEST void sixteen(unsigned b, uint8_t* dst, uint32_t pitch) const {
        using widest_lanes::four_layouts;
        const __m128i layouts = widest_lanes::sixteen_layouts(&blocks.kind[b]);
        widest_lanes::store_sixteen_rows(rows, pixels(b, four_layouts<0>(layouts)), pixels(b + 4, four_layouts<1>(layouts)),
                                         pixels(b + 8, four_layouts<2>(layouts)),
                                         pixels(b + 12, four_layouts<3>(layouts)), dst, pitch);
    }
};

// The blocks of other kinds of a chunk, drawn once more after the lanes'
// loop, in a function of their own so that the loop keeps its constants in
// registers.
template <OutputVariant V>
struct OtherKindsDrawer {
    static constexpr uint32_t block_bytes = drawn_block_bytes(V);

    const FixedTables& f;
    const VersionTables& values;
    const StripBlocks& blocks;

    // Palette colour: whether block b, of another kind, has sixteen luma
    // values and one pair (or none, in a grey frame), drawn as that pair's
    // table rows looked up at each value, the pair's U and V those of pixel
    // 0.  (Grey draws its blocks of sixteen values as cheaply by themselves.)
    KAZ_WIDEST bool drawn_from_values(unsigned b) const {
        return V == OutputVariant::palette_colour && blocks.kind[b] == kind_general &&
               blocks.general[b].pair_count <= 1;
    }

    // Such blocks, `n` of them (1 to 4) from `which` on, one per quarter,
    // each at its own place from dst on.
    KAZ_WIDEST void from_values(const widest_lanes::PaletteConstants& colour, const uint8_t* which, unsigned n,
                                uint8_t* dst, uint32_t pitch) const {
        __m512i luma = _mm512_setzero_si512();
        uint64_t pairs = 0;
        for (unsigned q = 0; q < n; ++q) {
            const BlockPlanes& planes = blocks.general[which[q]].planes;
            luma = _mm512_mask_broadcast_i32x4(luma, static_cast<__mmask16>(0xF << (4 * q)),
                                               _mm_loadu_si128(reinterpret_cast<const __m128i*>(planes.y.data())));
            pairs |= uint64_t{planes.u[0] | unsigned{planes.v[0]} << 8} << (16 * q);
        }
        const __m512i pixels = widest_lanes::palette_pixels_of_values(colour, widest_lanes::four_pairs(pairs), luma);
        store_quarter<0>(pixels, dst + which[0] * block_bytes, pitch);
        if (n > 1) store_quarter<1>(pixels, dst + which[1] * block_bytes, pitch);
        if (n > 2) store_quarter<2>(pixels, dst + which[2] * block_bytes, pitch);
        if (n > 3) store_quarter<3>(pixels, dst + which[3] * block_bytes, pitch);
    }

    // Blocks of another kind among blocks [0, n), drawn by four() or
    // sixteen() from block 0 at dst on, drawn once more over their own
    // places.  The others go one by one, then those that the lanes draw
    // (drawn_from_values) four at a time, their constants set up only when
    // the chunk has such blocks.
    KAZ_WIDEST void redraw(unsigned n, uint8_t* dst, uint32_t pitch) const {
        static_assert(strip_chunk_blocks <= 256, "a chunk's blocks are numbered in bytes");
        const __m512i other = _mm512_set1_epi8(static_cast<char>(other_kind_bits<V> & 0xFF));
        std::array<uint8_t, strip_chunk_blocks> of_values;
        unsigned of_values_count = 0;
        for (unsigned i = 0; i < n; i += 64) {
            uint64_t of_other = _mm512_test_epi8_mask(_mm512_loadu_si512(blocks.kind.data() + i), other);
            if (n - i < 64) of_other &= (uint64_t{1} << (n - i)) - 1;
            for (; of_other != 0; of_other &= of_other - 1) {
                const unsigned b = i + static_cast<unsigned>(__builtin_ctzll(of_other));
                if (drawn_from_values(b)) {
                    of_values[of_values_count++] = static_cast<uint8_t>(b);
                } else {
                    draw_single<V>(f, values, blocks, b, dst + b * block_bytes, pitch);
                }
            }
        }
        if constexpr (V == OutputVariant::palette_colour) {
            if (of_values_count == 0) return;
            const widest_lanes::PaletteConstants colour = widest_lanes::palette_constants(values.version);
            unsigned i = 0;
            for (; i + 4 <= of_values_count; i += 4) from_values(colour, &of_values[i], 4, dst, pitch);
            if (i < of_values_count) from_values(colour, &of_values[i], of_values_count - i, dst, pitch);
        }
    }
};

template <OutputVariant V>
[[gnu::noinline, gnu::target(KAZ_WIDEST_TARGET)]] void redraw_other_kinds(
    const FixedTables& f, const VersionTables& values, const StripBlocks& blocks, unsigned n, uint8_t* dst,
    uint32_t pitch) {
    OtherKindsDrawer<V>{f, values, blocks}.redraw(n, dst, pitch);
}

template <OutputVariant V>
[[gnu::target(KAZ_WIDEST_TARGET)]] void draw_fours_as(
    const FixedTables& f, const VersionTables& values, uint16_t colour_mode, const StripBlocks& blocks, unsigned count,
    bool strip_begins, StripTarget& target, DoubledState& doubled) {
    if constexpr (V != OutputVariant::grey) {
        if (wide_lanes::mostly_other_kinds(blocks, count)) {
            draw_stage(V, PixelLanes::standard)(f, values, colour_mode, blocks, count, strip_begins, target, doubled);
            return;
        }
    }
    constexpr uint32_t block_bytes = drawn_block_bytes(V);
    const uint32_t start = target.x;
    const uint32_t pitch = target.pitch;
    // Block i goes to start + min(i, moving) blocks on: the first `distinct`
    // blocks each to a place of their own, the rest over the last of them,
    // where only the chunk's last block stays.
    const unsigned moving = moving_blocks(target, count, block_bytes);
    const unsigned distinct = std::min(count, moving + 1);
    uint8_t* dst = target.strip + start;
    const FourDrawer<V> drawer(values, blocks);
    unsigned b = 0;
    for (; b + 16 <= distinct; b += 16, dst += 16 * block_bytes) drawer.sixteen(b, dst, pitch);
    for (; b + 4 <= distinct; b += 4, dst += 4 * block_bytes) drawer.four(b, dst, pitch);
    redraw_other_kinds<V>(f, values, blocks, b, target.strip + start, pitch);
    for (; b < distinct; ++b, dst += block_bytes) draw_single<V>(f, values, blocks, b, dst, pitch);
    if (count > distinct) draw_single<V>(f, values, blocks, count - 1, target.strip + start + moving * block_bytes, pitch);
    target.x = start + moving * block_bytes;
}

}  // namespace

DrawStage widest_two_level_stage(OutputVariant variant) {
    switch (variant) {
    case OutputVariant::palette_colour: return &draw_fours_as<OutputVariant::palette_colour>;
    case OutputVariant::grey: return &draw_fours_as<OutputVariant::grey>;
    default: return nullptr;
    }
}

#else

DrawStage widest_two_level_stage(OutputVariant) { return nullptr; }

#endif

}  // namespace kaz::decoder
