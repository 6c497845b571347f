#include "decoder/high_colour_lanes.h"

#include <gtest/gtest.h>

#include <array>
#include <utility>
#include <random>
#include <vector>

#include "decoder/pixel_output.h"
#include "tables_fixture.h"

namespace kaz::decoder {
namespace {

using testing::DecoderTables;

// Every term a channel can carry: the output tables reach sum 767 = 255 + 512.
constexpr unsigned term_count = output_sum_count - 255;

uint16_t table_pixel(const FixedTables& f, unsigned variant, unsigned y, const ColourTerms& t) {
    return static_cast<uint16_t>(f.direct_red[variant][y + t.red] | f.direct_green[variant][y + t.green] |
                                 f.direct_blue[variant][y + t.blue]);
}

#if defined(__SSE2__) && !defined(KAZ_SCALAR_ONLY)

namespace lanes = high_colour_lanes;

std::array<uint16_t, 16> words(const lanes::Halves& h) {
    std::array<uint16_t, 16> w{};
    _mm_storeu_si128(reinterpret_cast<__m128i*>(w.data()), h.first);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(w.data() + 8), h.second);
    return w;
}

lanes::Halves halves(const std::array<uint16_t, 16>& w) {
    return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(w.data())),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(w.data() + 8))};
}

TEST(HighColourLanes, MeanRoundsDownForEveryPairOfBytes) {
    unsigned wrong = 0;
    for (unsigned a0 = 0; a0 < 256; a0 += 16) {
        std::array<uint8_t, 16> a{};
        for (unsigned j = 0; j < 16; ++j) a[j] = static_cast<uint8_t>(a0 + j);
        const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a.data()));
        for (unsigned b = 0; b < 256; ++b) {
            std::array<uint8_t, 16> m{};
            _mm_storeu_si128(reinterpret_cast<__m128i*>(m.data()),
                             lanes::mean_down(va, _mm_set1_epi8(static_cast<char>(b))));
            for (unsigned j = 0; j < 16; ++j) wrong += m[j] != (a[j] + b) / 2;
        }
    }
    EXPECT_EQ(wrong, 0u);
}

// Every luma, every term of every channel and every variant, under one pair
// and with a term per lane, against the project's tables.  Each channel
// runs through all terms with the other two at other values, so a channel
// taking another's term or bias shows; luma and per-lane terms differ from
// lane to lane, so a lane taking its neighbour's shows.
TEST(HighColourLanes, EveryLumaTermAndVariantGivesTheTablePixel) {
    DecoderTables direct(stream::version_3_0, 0x111);
    const FixedTables& f = *direct.fixed;
    const lanes::PixelBiases biases = lanes::pixel_biases<lanes::even_line, lanes::odd_line>();
    for (const bool per_lane : {false, true}) {
        SCOPED_TRACE(per_lane ? "per lane" : "one pair");
        unsigned wrong = 0;
        for (unsigned n = 0; n < term_count; ++n) {
            std::array<ColourTerms, 16> t{};
            std::array<uint16_t, 16> red{}, green{}, blue{};
            for (unsigned j = 0; j < 16; ++j) {
                const unsigned s = per_lane ? 37 * j : 0;
                t[j] = {static_cast<uint16_t>((n + s) % term_count), static_cast<uint16_t>((n + s + 171) % term_count),
                        static_cast<uint16_t>((n + s + 342) % term_count)};
                red[j] = t[j].red;
                green[j] = t[j].green;
                blue[j] = t[j].blue;
            }
            const lanes::PixelSteps steps = lanes::pixel_steps(t[0], biases);
            const lanes::PixelOffsets offsets =
                lanes::pixel_offsets(halves(red), halves(green), halves(blue), biases);
            for (unsigned y0 = 0; y0 < 256; ++y0) {
                std::array<uint8_t, 16> y{};
                for (unsigned j = 0; j < 16; ++j) y[j] = static_cast<uint8_t>(y0 + 97 * j);
                const __m128i luma = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y.data()));
                const auto w = words(per_lane ? lanes::pixels(luma, offsets) : lanes::pixels(luma, steps));
                for (unsigned j = 0; j < 16; ++j) {
                    // Lanes 0..7 are an even output line, 8..15 an odd one.
                    const unsigned variant = (j & 1) + (j < 8 ? 0 : 2);
                    const uint16_t expected = table_pixel(f, variant, y[j], t[j]);
                    if (w[j] != expected && wrong++ == 0) {
                        ADD_FAILURE() << "lane " << j << " luma " << int{y[j]} << " terms " << t[j].red << ","
                                      << t[j].green << "," << t[j].blue << ": " << std::hex << w[j] << " not "
                                      << expected;
                    }
                }
            }
        }
        EXPECT_EQ(wrong, 0u);
    }
}

std::array<uint8_t, 16> bytes_of(__m128i v) {
    std::array<uint8_t, 16> b{};
    _mm_storeu_si128(reinterpret_cast<__m128i*>(b.data()), v);
    return b;
}

// The steps from the tables built with the program against those worked
// out from the biases, for every term and each lane layout that uses them.
TEST(HighColourLanes, StepTablesGiveTheStepsOfEveryTerm) {
    static constexpr std::array<unsigned, 8> levels{0, 1, 2, 3, 0, 1, 2, 3};
    static constexpr std::array<unsigned, 8> screen{0, 1, 0, 1, 2, 3, 2, 3};
    struct Layout {
        const char* name;
        lanes::PixelBiases biases;
        lanes::PixelSteps (*steps)(const ColourTerms&);
    };
    const Layout layouts[] = {
        {"levels", lanes::pixel_biases<levels, levels>(), lanes::level_steps},
        {"doubled lines", lanes::pixel_biases<lanes::even_line, lanes::odd_line>(), lanes::line_steps},
        {"screen order", lanes::pixel_biases<screen, screen>(), lanes::block_steps},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        for (unsigned n = 0; n < lanes::step_terms; ++n) {
            const ColourTerms t{static_cast<uint16_t>(n), static_cast<uint16_t>((n + 171) % lanes::step_terms),
                                static_cast<uint16_t>((n + 342) % lanes::step_terms)};
            const lanes::PixelSteps want = lanes::pixel_steps(t, layout.biases), got = layout.steps(t);
            const std::pair<const lanes::ChannelSteps&, const lanes::ChannelSteps&> channels[] = {
                {want.red, got.red}, {want.green, got.green}, {want.blue, got.blue}};
            for (const auto& [w, g] : channels) {
                ASSERT_EQ(bytes_of(w.raise), bytes_of(g.raise)) << "term " << n;
                ASSERT_EQ(bytes_of(w.lower), bytes_of(g.lower)) << "term " << n;
            }
        }
    }
}

// Grey indices in lanes against the grey tables, every luma in every
// variant: lanes 0 to 7 an even source row's line, 8 to 15 an odd one's.
TEST(GreyLanes, IndicesOfEveryLumaAndVariantAreTheTables) {
    DecoderTables grey(stream::version_3_0, 0x101);
    const FixedTables& f = *grey.fixed;
    for (unsigned y0 = 0; y0 < 256; ++y0) {
        std::array<uint8_t, 16> y{};
        for (unsigned j = 0; j < 16; ++j) y[j] = static_cast<uint8_t>(y0 + 97 * j);
        const auto got =
            bytes_of(doubled_lanes::grey_indices(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y.data()))));
        for (unsigned j = 0; j < 16; ++j) {
            const unsigned variant = (j & 1) + (j < 8 ? 0 : 2);
            ASSERT_EQ(got[j], f.grey_tables[variant][y[j]]) << "luma " << int{y[j]} << " variant " << variant;
        }
    }
}

#endif  // __SSE2__

// The doubled stage as its comment puts it, one pixel at a time from the
// tables: line of row r = avg(L, p0), p0, avg(p0, p1), p1, ...; the odd
// output line shows it, the even line its mean with the line above (the
// block's row 0 doubled on the first strip).
struct DoubledModel {
    std::array<uint8_t, 4> left{};
    std::array<uint8_t, 8> above{};

    void draw(const FixedTables& f, const BlockPlanes& p, const BlockTerms& terms, bool first_strip,
              uint16_t* out, unsigned stride) {
        if (first_strip) {
            for (unsigned k = 0; k < 8; ++k) above[k] = p.y[k / 2];
        }
        for (unsigned r = 0; r < 4; ++r) {
            std::array<uint8_t, 8> line{};
            for (unsigned c = 0; c < 4; ++c) {
                const uint8_t before = c == 0 ? left[r] : p.y[4 * r + c - 1];
                line[2 * c] = static_cast<uint8_t>((before + p.y[4 * r + c]) / 2);
                line[2 * c + 1] = p.y[4 * r + c];
            }
            left[r] = p.y[4 * r + 3];
            for (unsigned k = 0; k < 8; ++k) {
                const ColourTerms& t = terms.pixel[terms.uniform ? 0 : 4 * r + k / 2];
                out[2 * r * stride + k] = table_pixel(f, k % 2, (above[k] + line[k]) / 2, t);
                out[(2 * r + 1) * stride + k] = table_pixel(f, 2 + k % 2, line[k], t);
            }
            above = line;
        }
    }
};

// Two strips of three blocks, random luma, one pair or random per-pixel
// terms (any term up to 512): pixels, line buffer and left column as the
// model has them, block after block.
TEST(HighColourLanes, DoubledStageDrawsAsThePlainModel) {
    DecoderTables direct(stream::version_3_0, 0x111);
    const FixedTables& f = *direct.fixed;
    constexpr unsigned blocks = 3, stride = 8 * blocks, pitch = 2 * stride;
    std::mt19937 random(7);
    for (const bool uniform : {true, false}) {
        SCOPED_TRACE(uniform ? "one pair" : "per pixel");
        DoubledState state;
        DoubledModel model;
        std::vector<std::array<uint8_t, 8>> buffer(blocks);
        for (unsigned strip = 0; strip < 2; ++strip) {
            std::vector<uint8_t> screen(8 * pitch, 0xEE);
            std::vector<uint16_t> expected(8 * stride);
            for (unsigned b = 0; b < blocks; ++b) {
                BlockPlanes p;
                for (auto& y : p.y) y = static_cast<uint8_t>(random());
                BlockTerms terms;
                for (auto& t : terms.pixel) {
                    t = {static_cast<uint16_t>(random() % term_count), static_cast<uint16_t>(random() % term_count),
                         static_cast<uint16_t>(random() % term_count)};
                }
                terms.uniform = uniform;
                if (uniform) terms.pixel.fill(terms.pixel[0]);
                if (b == 0) {
                    start_left_column(state, p);
                    model.left = state.left_column;
                }
                model.above = buffer[b];
                model.draw(f, p, terms, strip == 0, expected.data() + 8 * b, stride);
                buffer[b] = model.above;
                draw_high_colour_doubled(f, p, terms, state, 16 * b, strip == 0, screen.data() + 16 * b, pitch);
                EXPECT_EQ(state.left_column, model.left) << strip << "," << b;
                for (unsigned k = 0; k < 8; ++k) EXPECT_EQ(state.line_buffer[16 * b + k], buffer[b][k]) << strip;
            }
            for (unsigned line = 0; line < 8; ++line) {
                for (unsigned k = 0; k < stride; ++k) {
                    const uint16_t got = static_cast<uint16_t>(screen[line * pitch + 2 * k] |
                                                               screen[line * pitch + 2 * k + 1] << 8);
                    EXPECT_EQ(got, expected[line * stride + k]) << strip << ", line " << line << ", pixel " << k;
                }
            }
        }
    }
}

}  // namespace
}  // namespace kaz::decoder
