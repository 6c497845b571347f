// The high colour stages with 256-bit lanes draw exactly the bytes of the
// standard ones: on the benchmark's pictures through whole frames, and on
// random streams of every version and colour mode strip by strip, with
// lines cut short, blocks that start at odd offsets, and the first strip of
// a frame and the ones after it.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "decoder/frame_decode.h"
#include "decoder/high_colour_wide_lanes.h"
#include "decoder/strip_decoder.h"
#include "random_syntax.h"
#include "sample_scenes.h"
#include "stream_writer.h"
#include "tables_fixture.h"

namespace kaz::decoder {
namespace {


constexpr std::array<OutputVariant, 2> high_colour_variants{OutputVariant::high_colour,
                                                            OutputVariant::high_colour_doubled};

bool has_wide_lanes() { return has_wide(widest_pixel_lanes()); }

#if defined(KAZ_PIXEL_LANES)
// The wide stages look a pair's steps up without limiting the green term
// (a negative difference lands where the table repeats term 0): every pair
// of every version finds the steps of its limited terms, straight from the
// terms and through the offsets worked out for a chunk.
TEST(HighColourWide, StepsOfEveryPairAreThoseOfItsTerms) {
    using namespace high_colour_wide;
    // The steps of the limited terms, from the standard stages' entries.
    const auto red = make_lane_steps(high_colour_lanes::red_steps);
    const auto green = make_lane_steps(high_colour_lanes::green_steps);
    const auto blue = make_lane_steps(high_colour_lanes::blue_steps);
    const auto same = [](const LaneSteps* a, const LaneSteps& b) { return a->raise == b.raise && a->lower == b.lower; };
    for (const uint8_t version : {stream::version_1_1, stream::version_2_0, stream::version_3_0}) {
        testing::DecoderTables tables(version, display::first_direct_colour_mode);
        StepOffsets offsets;
        make_step_offsets(*tables.values, offsets);
        unsigned wrong = 0;
        for (unsigned u = 0; u < 256; ++u) {
            for (unsigned v = 0; v < 256; ++v) {
                const ColourTerms t = colour_terms(*tables.values, static_cast<uint8_t>(u), static_cast<uint8_t>(v));
                const PairSteps p = pair_steps(*tables.values, static_cast<uint8_t>(u), static_cast<uint8_t>(v));
                wrong += !same(p.red, red[t.red]) + !same(p.green, green[t.green]) + !same(p.blue, blue[t.blue]);
                const PairEntries e = pair_entries(offsets, static_cast<uint8_t>(u), static_cast<uint8_t>(v));
                wrong += (*e.red != high_colour_lanes::red_steps[t.red]) +
                         (*e.green != high_colour_lanes::green_steps[t.green]) +
                         (*e.blue != high_colour_lanes::blue_steps[t.blue]);
            }
        }
        EXPECT_EQ(wrong, 0u) << "version " << int(version);
    }
}
#endif

// KAZ_LANES=sse2 while a decoder is made keeps its standard stages.
class StandardLanes {
public:
    StandardLanes() {
        if (const char* v = std::getenv("KAZ_LANES")) saved_ = v;
        setenv("KAZ_LANES", "sse2", 1);
    }
    ~StandardLanes() {
        if (saved_) {
            setenv("KAZ_LANES", saved_->c_str(), 1);
        } else {
            unsetenv("KAZ_LANES");
        }
    }

private:
    std::optional<std::string> saved_;
};

TEST(HighColourWide, BenchmarkPicturesMatchTheStandardStages) {
    if (!has_wide_lanes()) GTEST_SKIP() << "no 256-bit lanes on this processor (or KAZ_LANES=sse2)";
    std::optional<FrameDecoder> standard;
    {
        StandardLanes keep;
        standard.emplace();
    }
    FrameDecoder wide;
    ASSERT_TRUE(standard->set_version(stream::version_3_0));
    ASSERT_TRUE(wide.set_version(stream::version_3_0));
    for (unsigned content = 0; content < testing::content_count; ++content) {
        for (const int finer : {0, 3}) {
            testing::EncodedStream encoded;
            ASSERT_TRUE(testing::encode_stream(content, finer, encoded, 2));
            for (const auto& record : encoded.records) {
                for (const OutputVariant v : high_colour_variants) {
                    Surface expected, drawn;
                    ASSERT_EQ(standard->decode_record(record, nullptr, v, &expected), FrameStatus::decoded);
                    ASSERT_EQ(wide.decode_record(record, nullptr, v, &drawn), FrameStatus::decoded);
                    EXPECT_TRUE(expected.bytes == drawn.bytes)
                        << testing::content_names[content] << ", finer " << finer << ", variant " << int(v);
                }
            }
        }
    }
}

// Where the strips go: `left` bytes into lines of which `line_bytes` may be
// written.
struct Placement {
    uint16_t left;
    uint16_t line_bytes;
};

TEST(HighColourWide, StripsOfEveryVersionAndColourModeMatchTheStandardStages) {
    if (!has_wide_lanes()) GTEST_SKIP() << "no 256-bit lanes on this processor (or KAZ_LANES=sse2)";
    // Wider than a chunk of blocks, so the second chunk of each strip takes
    // over the first one's state.
    constexpr unsigned blocks_across = strip_chunk_blocks + 21, strips = 3;
    constexpr uint16_t pitch = 9000;
    std::mt19937 random(11);
    for (const uint8_t version : {stream::version_1_1, stream::version_2_0, stream::version_3_0}) {
        testing::DecoderTables tables(version, display::first_direct_colour_mode);
        for (const uint16_t colour_mode : {0, 1, 2}) {
            for (const unsigned source : {0, 1, 2}) {  // random syntax, the same with few other kinds, random bytes
                const bool random_bytes = source == 2;
                std::array<uint8_t, ring_bytes + ring_mirror_bytes> ring{};
                std::vector<uint8_t> bits(blocks_across * strips * 12);
                if (random_bytes) {
                    for (auto& b : bits) b = static_cast<uint8_t>(random());
                } else {
                    bits = testing::random_blocks(version, colour_mode, blocks_across * strips, random, source == 1);
                }
                ASSERT_LT(bits.size(), ring_bytes - bitstream_start);
                std::copy(bits.begin(), bits.end(), ring.begin() + bitstream_start);
                const auto header = testing::make_header(colour_mode, 4 * blocks_across, 4 * strips, 90, 140, 100);
                for (const OutputVariant v : high_colour_variants) {
                    const unsigned block_bytes = 8 * pixel_scale(v);
                    const unsigned lines = 4 * pixel_scale(v);
                    // The whole line, cut short after some blocks (the rest
                    // land on the last position), odd offsets.
                    for (const Placement p :
                         {Placement{0, pitch}, Placement{6, uint16_t(6 + 9 * block_bytes + 5)},
                          Placement{3, uint16_t(3 + 20 * block_bytes)}}) {
                        for (const bool first_on_top : {true, false}) {
                            // Standard, 256-bit and the widest lanes this processor has.
                            const std::array<PixelLanes, 3> levels{PixelLanes::standard, PixelLanes::wide,
                                                                   widest_pixel_lanes()};
                            std::array<std::vector<uint8_t>, 3> areas;
                            for (unsigned wide = 0; wide < levels.size(); ++wide) {
                                StripDecoder d;
                                d.fixed = tables.fixed.get();
                                d.values = tables.values.get();
                                d.variant = v;
                                d.lanes = levels[wide];
                                begin_frame(d, ring.data(), header);
                                areas[wide].assign(std::size_t{pitch} * lines * strips, 0xA5);
                                for (unsigned s = 0; s < strips; ++s) {
                                    StripContext c;
                                    c.strip = areas[wide].data() + std::size_t{s} * lines * pitch;
                                    c.left_offset = p.left;
                                    c.pitch = pitch;
                                    c.line_bytes = p.line_bytes;
                                    c.current_line = static_cast<int16_t>(s * lines);
                                    c.first_strip_flag = first_on_top && s == 0;
                                    c.width = header.width;
                                    decode_strip(d, c);
                                }
                            }
                            EXPECT_TRUE(areas[0] == areas[1] && areas[0] == areas[2])
                                << "version " << int(version) << ", colour mode " << colour_mode
                                << (random_bytes ? ", random bytes"
                                    : source == 1 ? ", few other kinds"
                                                  : ", random syntax")
                                << ", variant " << int(v)
                                << ", left " << p.left << ", line " << p.line_bytes
                                << (first_on_top ? ", first strip" : "");
                        }
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace kaz::decoder
