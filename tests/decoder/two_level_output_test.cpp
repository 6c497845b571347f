/*
 * Checks the drawing stages that work straight from a two-level block description against the
 * stages that draw pixel by pixel. Each round makes a random BlockShape, expands it with
 * two_level_planes and first compares the planes with a separate, plain reading of the layout. The
 * shape then goes to the fast stage and the planes to the slow one, with the same colour terms,
 * each into its own guarded area. The areas must match in full, so a stray write fails the test
 * just as a wrong pixel does.
 */
#include "decoder/two_level_output.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

#include "decoder/pixel_output.h"
#include "tables_fixture.h"

namespace kaz::decoder {
namespace {

using testing::DecoderTables;

constexpr uint32_t pitch = 48;
constexpr uint32_t lines = 10;
constexpr uint8_t guard = 0xA5;

// A block drawn at byte 4 of line 1 of a guarded area.
struct Area {
    // Every area starts with the same bytes, so comparing two whole areas also covers what lies
    // outside the block.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(pitch * lines, guard);
    uint8_t* block() { return bytes.data() + pitch + 4; }
};

// The region of pixel i (row i / 4, column i % 4) in luma mode `layout`, in
// the order the regions are sent.
unsigned region_of(unsigned layout, unsigned i) {
    // Layout 3 numbers its regions top left, bottom left, bottom right, top right, which is not
    // the order of quarter_of. Pixel 10, in row 2 and column 2, is region 2 but quarter 3.
    const bool bottom = i >= 8, right = i % 4 >= 2;
    switch (layout) {
    case 1: return bottom ? 1 : 0;
    case 2: return right ? 1 : 0;
    case 3: return bottom ? (right ? 2 : 1) : (right ? 3 : 0);
    default: return 0;
    }
}

// The quarter of pixel i: TL, TR, BL, BR.
unsigned quarter_of(unsigned i) { return (i >= 8 ? 2 : 0) + (i % 4 >= 2 ? 1 : 0); }

using ColourStage = void (*)(const FixedTables&, const BlockShape&, const ColourTerms&, uint8_t*, uint32_t);
using QuarterStage = void (*)(const FixedTables&, const BlockShape&, const std::array<ColourTerms, 4>&, uint8_t*,
                              uint32_t);
using PixelStage = void (*)(const FixedTables&, const BlockPlanes&, const BlockTerms&, uint8_t*, uint32_t);
using GreyStage = void (*)(const FixedTables&, const BlockShape&, uint8_t*, uint32_t);

// Builds tables of stages indexed by layout, because the layout is a template argument of the
// stages but only known at run time here. An index equals its layout only while the pack is listed
// as 0, 1, 2, 3.
template <uint8_t... layouts>
struct StagesOf {
    static constexpr std::array<ColourStage, 4> palette{draw_palette_two_level<layouts>...};
    static constexpr std::array<ColourStage, 4> high_colour{draw_high_colour_two_level<layouts>...};
    static constexpr std::array<ColourStage, 4> palette_doubled{draw_palette_doubled_two_level<layouts>...};
    static constexpr std::array<GreyStage, 4> grey{draw_grey_two_level<layouts>...};
    // The same function names as above; the element type of the array picks the overload that
    // takes four colour terms.
    static constexpr std::array<QuarterStage, 4> palette_quarters{draw_palette_two_level<layouts>...};
    static constexpr std::array<QuarterStage, 4> high_colour_quarters{draw_high_colour_two_level<layouts>...};
    static constexpr std::array<QuarterStage, 4> palette_doubled_quarters{draw_palette_doubled_two_level<layouts>...};
};
using Stages = StagesOf<0, 1, 2, 3>;

// The two-level stages against the per-pixel stages, on blocks of every
// layout with random levels, masks and pairs (the extremes among them, so
// that channel sums reach the ends of the output tables), with one pair or
// a pair per chroma region of every chroma layout: byte for byte the same
// screen area, guards included.
TEST(TwoLevelOutput, SameScreenBytesAsThePerPixelStages) {
    // A fixed seed, so a failing round comes back with the same block on the next run.
    std::mt19937 random(7);
    for (const uint8_t version : {stream::version_2_0, stream::version_3_0}) {
        // Built once per version, outside the rounds. The palette stages and the high colour
        // stages need tables for different output modes.
        const DecoderTables palette(version, 0x101), direct(version, 0x111);
        for (unsigned round = 0; round < 800; ++round) {
            BlockShape shape;
            shape.two_level = true;
            shape.layout = static_cast<uint8_t>(round % 4);
            const auto byte = [&] { return static_cast<uint8_t>(random()); };
            // Two fixed ends and two random values per round. Levels, and chroma in rounds with
            // one pair, are picked from these four, so low may equal or exceed high, and the
            // stages have to cope with that.
            const uint8_t extremes[] = {0, 255, byte(), byte()};
            for (unsigned r = 0; r < 4; ++r) {
                shape.low[r] = extremes[random() % 4];
                shape.high[r] = extremes[random() % 4];
            }
            shape.u = extremes[random() % 4];
            shape.v = extremes[random() % 4];
            // Bit i belongs to pixel i, and a set bit selects the low level of its region.
            shape.marked = static_cast<uint16_t>(random());
            // Every seventh round uses one level throughout: round 7 marks all pixels, round 14
            // none.
            if (round % 7 == 0) shape.marked = round % 2 ? 0xFFFF : 0;
            // Half the rounds a pair per chroma region, laid out as chroma mode 0 to 3.
            const uint8_t chroma_layout = round % 2 ? static_cast<uint8_t>(random() % 4) : 0;
            std::array<uint8_t, 4> region_u{}, region_v{};
            for (unsigned r = 0; r < 4; ++r) {
                region_u[r] = extremes[random() % 4];
                region_v[r] = extremes[random() % 4];
            }
            if (round % 2) {
                shape.chroma_layout = chroma_layout;
                for (unsigned q = 0; q < 4; ++q) {
                    // Pixels 0, 2, 8 and 10 are the top left pixels of the four quarters. Looking
                    // up their region turns the order the pairs are sent in into quarter order:
                    // with chroma layout 3, quarter 3 starts at pixel 10 and takes region 2.
                    const unsigned first_pixel = (q >= 2 ? 8 : 0) + (q % 2 ? 2 : 0);
                    shape.quarter_u[q] = region_u[region_of(chroma_layout, first_pixel)];
                    shape.quarter_v[q] = region_v[region_of(chroma_layout, first_pixel)];
                }
                // Keeps the single pair in step with the quarters. When the random layout is 0,
                // all quarters hold region 0, and this pair is the one drawn with.
                shape.u = shape.quarter_u[0];
                shape.v = shape.quarter_v[0];
            }
            // Decided by the layout and not by the round, so an odd round that drew layout 0 is
            // tested as a block with one pair.
            const bool quartered = shape.chroma_layout != 0;
            BlockPlanes planes;
            two_level_planes(shape, planes);
            // The planes are the input of the per-pixel stages, so they are checked first;
            // otherwise a mistake in the expansion would show up as a drawing difference.
            for (unsigned i = 0; i < 16; ++i) {
                const unsigned region = region_of(shape.layout, i);
                ASSERT_EQ(planes.y[i], (shape.marked >> i) & 1 ? shape.low[region] : shape.high[region]);
                const unsigned chroma = region_of(shape.chroma_layout, i);
                ASSERT_EQ(planes.u[i], quartered ? region_u[chroma] : shape.u);
                ASSERT_EQ(planes.v[i], quartered ? region_v[chroma] : shape.v);
            }
            // Added to the message of any later failure in this round, to tell which block was
            // drawn.
            SCOPED_TRACE(::testing::Message() << "version " << int(version) << " round " << round << " chroma layout "
                                              << int(shape.chroma_layout));
#if defined(KAZ_TWO_LEVEL_LANES)
            {
                using two_level_detail::two_level_luma;
                // The layout has to be a constant for the template, hence the chain of choices;
                // its last branch stands for layout 3.
                const __m128i luma = shape.layout == 0   ? two_level_luma<0>(shape)
                                     : shape.layout == 1 ? two_level_luma<1>(shape)
                                     : shape.layout == 2 ? two_level_luma<2>(shape)
                                                         : two_level_luma<3>(shape);
                std::array<uint8_t, 16> y{};
                // The unaligned store is needed because an array of bytes need not start on a
                // 16-byte boundary.
                _mm_storeu_si128(reinterpret_cast<__m128i*>(y.data()), luma);
                ASSERT_EQ(y, planes.y);
            }
#endif

            // Ties a pair of fast stages to the slow stage they must match and to the tables both
            // read. It only refers to the tables, which outlive it.
            struct Stage {
                const DecoderTables& tables;
                ColourStage two_level;
                QuarterStage per_quarter;
                PixelStage per_pixel;
            };
            const Stage stages[] = {
                {palette, Stages::palette[shape.layout], Stages::palette_quarters[shape.layout], draw_palette_block},
                {direct, Stages::high_colour[shape.layout], Stages::high_colour_quarters[shape.layout],
                 draw_high_colour_block},
                {palette, Stages::palette_doubled[shape.layout], Stages::palette_doubled_quarters[shape.layout],
                 draw_palette_doubled},
            };
            for (const Stage& stage : stages) {
                const VersionTables& values = *stage.tables.values;
                BlockTerms terms;
                if (quartered) {
                    std::array<ColourTerms, 4> quarters;
                    for (unsigned q = 0; q < 4; ++q) {
                        quarters[q] = colour_terms(values, shape.quarter_u[q], shape.quarter_v[q]);
                    }
                    // Gives each pixel the terms of its quarter, so both stages work from
                    // identical colour values and only the drawing can differ.
                    for (unsigned i = 0; i < 16; ++i) terms.pixel[i] = quarters[quarter_of(i)];
                    // The pixels may have different terms here, so the block must not be declared
                    // uniform.
                    terms.uniform = false;
                    Area fast, slow;
                    stage.per_quarter(*stage.tables.fixed, shape, quarters, fast.block(), pitch);
                    stage.per_pixel(*stage.tables.fixed, planes, terms, slow.block(), pitch);
                    ASSERT_EQ(fast.bytes, slow.bytes);
                    continue;
                }
                for (auto& t : terms.pixel) t = colour_terms(values, shape.u, shape.v);
                // With sixteen equal terms either value of the flag is valid. Running both holds
                // the fast stage to the result of the per-pixel stage with the flag set and with
                // it clear.
                for (const bool uniform : {true, false}) {
                    terms.uniform = uniform;
                    Area fast, slow;
                    stage.two_level(*stage.tables.fixed, shape, terms.pixel[0], fast.block(), pitch);
                    stage.per_pixel(*stage.tables.fixed, planes, terms, slow.block(), pitch);
                    ASSERT_EQ(fast.bytes, slow.bytes);
                }
            }
            // Grey drawing takes no colour terms, so one comparison per round is enough. It is
            // also reached in rounds with quarters, as the `continue` above only moves on to the
            // next stage.
            Area fast, slow;
            Stages::grey[shape.layout](*palette.fixed, shape, fast.block(), pitch);
            draw_grey_block(*palette.fixed, planes, slow.block(), pitch);
            ASSERT_EQ(fast.bytes, slow.bytes);
        }
    }
}

}  // namespace
}  // namespace kaz::decoder
