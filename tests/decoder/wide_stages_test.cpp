// The drawing stages with 256-bit lanes against the standard ones: the same
// bytes on the screen and the same carried state, for blocks of every kind,
// strips that run into the line's end, the first strip of a frame, and
// whole frames of every version and colour mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "decoder/frame_decode.h"
#include "decoder/strip_output.h"
#include "decoder/two_level_wide_lanes.h"
#include "decoder/two_level_widest_lanes.h"
#include "sample_scenes.h"
#include "stream_writer.h"
#include "tables_fixture.h"

namespace kaz::decoder {
namespace {

// Without KAZ_PIXEL_LANES the answer is false, so the tests that compare drawn output skip
// themselves instead of asking for stages that the build lacks.
bool has_wide_lanes() {
#if defined(KAZ_PIXEL_LANES)
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

// Whether this processor runs the stages of `lanes`, whatever KAZ_LANES asks.
bool processor_runs(PixelLanes lanes) {
#if defined(KAZ_PIXEL_LANES)
    // All four AVX-512 features must be present. A processor with only some of them answers false
    // here, even though it may still run the 256-bit stages. In a build without KAZ_PIXEL_LANES
    // this branch is gone, and widest falls through to the last line, where has_wide_lanes() makes
    // it false.
    if (lanes == PixelLanes::widest) {
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi");
    }
#endif
    return lanes == PixelLanes::standard || has_wide_lanes();
}

// All three plain variants and their doubled forms. Both the stage tests and the whole-frame
// comparison loop over this list, so a variant left out here is compared nowhere.
constexpr OutputVariant all_variants[] = {
    OutputVariant::palette_colour,         OutputVariant::grey,         OutputVariant::high_colour,
    OutputVariant::palette_colour_doubled, OutputVariant::grey_doubled, OutputVariant::high_colour_doubled,
};

#if defined(KAZ_PIXEL_LANES)
TEST(WideStages, PaletteLevelsOfTheLanesAreThePaletteTables) {
    const testing::DecoderTables tables(stream::version_3_0);
    using namespace wide_lanes;
    // One colour component of a palette pixel: the constants the lanes compute with, the table
    // they must reproduce, and the position of the component's lowest bit in the pixel byte.
    struct Channel {
        const PaletteChannel& lanes;
        const std::array<uint32_t, output_sum_count>& table;
        unsigned shift;
    };
    const FixedTables& f = *tables.fixed;
    // Shifts 5, 2 and 0 put red in bits 5 to 7, green in bits 2 to 4 and blue in bits 0 and 1.
    for (const Channel& c : {Channel{palette_red_channel, f.palette_red, 5},
                             Channel{palette_green_channel, f.palette_green, 2},
                             Channel{palette_blue_channel, f.palette_blue, 0}}) {
        for (unsigned sum = 0; sum < output_sum_count; ++sum) {
            for (unsigned k = 0; k < 4; ++k) {
                // Each table word packs the four dither variants, variant k in byte k, with the
                // component already shifted into place.
                const unsigned expected = (c.table[sum] >> (8 * k)) & 0xFF;
                // The sum is taken first, then the shifts run from left to right: >> 2 drops the
                // fraction and << puts the level in its place. A level plus lead of 9 with the red
                // shift gives 9 >> 2 = 2, then 2 << 5 = 64.
                ASSERT_EQ((palette_level(c.lanes, sum) + c.lanes.lead[k]) >> 2 << c.shift, expected)
                    << "sum " << sum << ", variant " << k << ", shift " << c.shift;
            }
        }
    }
}

// The 512-bit lanes work each block's colour terms out from U and V: every
// pair of every version must give the tables' terms.
TEST(WideStages, ColourTermsWorkedOutInTheLanesAreTheTables) {
    using namespace wide_lanes;
    using namespace widest_lanes;
    for (const uint8_t version : {stream::version_1_1, stream::version_2_0, stream::version_3_0}) {
        const testing::DecoderTables tables(version);
        const ReachLanes& lanes = reach_lanes(version);
        // U and V are bytes, so these two loops cover all 65,536 pairs of a version. The counters
        // are wider than a byte because a uint8_t could never reach 256 and the loop would not
        // end.
        for (unsigned u = 0; u < 256; ++u) {
            for (unsigned v = 0; v < 256; ++v) {
                const ColourTerms t = colour_terms(*tables.values, static_cast<uint8_t>(u), static_cast<uint8_t>(v));
                const std::array<unsigned, 3> reaches = pair_reaches(lanes, static_cast<uint8_t>(u), static_cast<uint8_t>(v));
                // Turns a table term into the form the lanes hold: the lift and the channel's bias
                // minus the term, so a larger term gives a smaller reach. The arithmetic is
                // unsigned, as in the lanes' result it is compared with.
                const auto reach_of = [](const PaletteChannel& c, uint16_t term) {
                    return unsigned{level_lift} + c.bias - term;
                };
                // The order is blue, red, green, and it must match the order in which pair_reaches
                // returns its three values.
                const std::array<unsigned, 3> expected{reach_of(palette_blue_channel, t.blue),
                                                       reach_of(palette_red_channel, t.red),
                                                       reach_of(palette_green_channel, t.green)};
                ASSERT_EQ(reaches, expected) << "version " << unsigned(version) << ", U " << u << ", V " << v;
            }
        }
    }
}
#endif

// Blocks of every kind with random levels, marks, pairs and planes; one in
// `rare` of them of a kind other than two levels of one pair (natural
// pictures have few, the finest steps many).
void random_blocks(std::mt19937& random, unsigned rare, StripBlocks& blocks) {
    const auto byte = [&] { return static_cast<uint8_t>(random() & 0xFF); };
    for (unsigned b = 0; b < strip_chunk_blocks; ++b) {
        // The first draw decides whether the block is a rare one, the second picks one of five
        // kinds from kind_chroma_regions up, or one of the four kinds 0 to 3. With `rare` 2 about
        // half the blocks are of the rare kinds, with 1000 hardly any.
        const uint8_t kind = static_cast<uint8_t>(random() % rare == 0 ? kind_chroma_regions + random() % 5 : random() % 4);
        blocks.kind[b] = kind;
        BlockShape& s = blocks.shape[b];
        // Low and high are drawn independently, so low may well be above high. The stages have to
        // agree on such blocks too.
        for (unsigned i = 0; i < 4; ++i) {
            s.low[i] = byte();
            s.high[i] = byte();
            s.quarter_u[i] = byte();
            s.quarter_v[i] = byte();
        }
        s.marked = static_cast<uint16_t>(random());
        s.u = byte();
        s.v = byte();
        // The layout is 1 to 3 for kinds from kind_chroma_regions up to, but not including,
        // kind_general, and 0 for the rest. The extra draw happens only for those kinds, so how
        // far the generator moves depends on the blocks themselves.
        s.chroma_layout = kind >= kind_chroma_regions && kind < kind_general ? static_cast<uint8_t>(1 + random() % 3) : 0;
        // Filled whatever the kind is, so a caller can turn any block into kind_general afterwards
        // and find random planes there already.
        GeneralBlock& g = blocks.general[b];
        for (unsigned i = 0; i < 16; ++i) {
            g.planes.y[i] = byte();
            g.planes.u[i] = byte();
            g.planes.v[i] = byte();
        }
        // Indexed by chroma_mode: mode 0 has one pair, modes 1 and 2 two, mode 3 four and mode 4
        // sixteen. A count of zero never comes from here.
        constexpr std::array<uint8_t, 5> pair_counts{1, 2, 2, 4, 16};
        g.chroma_mode = static_cast<uint8_t>(random() % 5);
        g.pair_count = pair_counts[g.chroma_mode];
    }
}

// What one run leaves behind, to be compared with the other run. `target.strip` points into
// `screen`, so a copy of this struct would still point at the original's bytes; the test therefore
// builds it in place.
struct Drawn {
    std::vector<uint8_t> screen;
    DoubledState doubled;
    StripTarget target;
};

// Twelve pairs, the 256-bit lanes first. The standard lanes are not listed because they are the
// reference that each pair is compared with.
std::vector<std::pair<OutputVariant, PixelLanes>> variants_and_lanes() {
    std::vector<std::pair<OutputVariant, PixelLanes>> all;
    for (const PixelLanes lanes : {PixelLanes::wide, PixelLanes::widest}) {
        for (const OutputVariant variant : all_variants) all.emplace_back(variant, lanes);
    }
    return all;
}

TEST(WideStages, BlocksOfEveryKindAtAnyPlaceOfTheLine) {
    if (!has_wide_lanes()) GTEST_SKIP() << "no 256-bit lanes on this processor";
    // A fixed seed makes the generator give the same sequence on every run, so a failing case can
    // be repeated.
    std::mt19937 random(11);
    for (const uint8_t version : {stream::version_1_1, stream::version_3_0}) {
        const testing::DecoderTables tables(version);
        for (const auto& [variant, lanes] : variants_and_lanes()) {
            if (!processor_runs(lanes)) continue;
            const DrawStage standard = draw_stage(variant, PixelLanes::standard);
            const DrawStage wide = draw_stage(variant, lanes);
            // Each level's own stages only: 512-bit lanes fall back to the 256-bit stages.
            if (wide == standard || (lanes == PixelLanes::widest && wide == draw_stage(variant, PixelLanes::wide))) {
                continue;
            }
            const uint32_t block_bytes = drawn_block_bytes(variant);
            const uint32_t lines = 4 * pixel_scale(variant);
            // Room for two chunks of blocks side by side; line limits that
            // stop the strip at the first block, in the middle, at the end.
            const uint32_t pitch = 2 * strip_chunk_blocks * block_bytes + 64;
            // Capped at max_line_bytes, so no case asks for a longer line even where two chunks of
            // a variant would need more.
            const uint32_t longest = std::min<uint32_t>(pitch, max_line_bytes);
            // The limit of seven blocks and three bytes is no whole number of blocks from 0, but
            // seven blocks fit it exactly when the strip starts at byte 3.
            for (const uint32_t limit : {longest, block_bytes * 7 + 3, block_bytes * 2, block_bytes * 101}) {
                for (const uint32_t left : {0u, block_bytes * 1, 3u}) {
                    if (left + block_bytes > limit) continue;
                    // Counts that leave one block without a neighbour, or none.
                    for (const unsigned count : {1u, 2u, 37u, strip_chunk_blocks}) {
                        std::optional<Drawn> out[2];
                        // Both runs must see identical blocks, so each replays the generator from
                        // this saved state rather than drawing on from the shared one.
                        const std::mt19937 start = random;
                        for (unsigned lane = 0; lane < 2; ++lane) {
                            std::mt19937 same = start;
                            Drawn& d = out[lane].emplace();
                            // Both strips are filled with a known byte, and the whole buffer is
                            // compared later. A stage that writes past its line limit or into the
                            // other strip thus shows up as a difference.
                            d.screen.assign(std::size_t{pitch} * lines * 2, 0x5A);
                            // Gives the carried line the same known contents in both runs, so the
                            // comparison at the end does not depend on what was there before.
                            d.doubled.line_buffer.fill(0x33);
                            d.target.strip = d.screen.data();
                            d.target.pitch = pitch;
                            d.target.x = left;
                            d.target.line_limit = limit;
                            d.target.first_strip = true;
                            StripBlocks blocks;
                            // Two strips of two chunks each: the first strip
                            // of the frame, then one below it.
                            for (unsigned strip = 0; strip < 2; ++strip) {
                                // Each strip begins again at `left`, while `doubled` is kept, so
                                // the second strip is drawn with the state the first one left.
                                // Between the two chunks of a strip x is not reset: the second
                                // chunk starts from whatever x the stage left.
                                d.target.strip = d.screen.data() + std::size_t{strip} * lines * pitch;
                                d.target.x = left;
                                for (unsigned chunk = 0; chunk < 2; ++chunk) {
                                    // The first chunk has about one rare block in 30, the second
                                    // one in two, so each strip passes from mostly two-level
                                    // blocks to a heavy mix.
                                    random_blocks(same, chunk == 0 ? 30 : 2, blocks);
                                    (lane == 0 ? standard : wide)(*tables.fixed, *tables.values, colour_modes, blocks,
                                                                  count, chunk == 0, d.target, d.doubled);
                                }
                                d.target.first_strip = false;
                            }
                            // Moves the shared generator on past the blocks just drawn. Without
                            // this every case would be tested with the same blocks.
                            if (lane == 1) random = same;
                        }
                        const std::string where = "variant " + std::to_string(unsigned(variant)) + ", lanes " +
                                                  std::to_string(unsigned(lanes)) + ", limit " +
                                                  std::to_string(limit) + ", left " + std::to_string(left) +
                                                  ", count " + std::to_string(count);
                        ASSERT_EQ(out[0]->screen, out[1]->screen) << where;
                        ASSERT_EQ(out[0]->target.x, out[1]->target.x) << where;
                        // The carried column and line are compared for grey_doubled and
                        // high_colour_doubled only. For palette_colour_doubled the screen and x
                        // alone have to match.
                        if (is_doubled(variant) && variant != OutputVariant::palette_colour_doubled) {
                            ASSERT_EQ(out[0]->doubled.left_column, out[1]->doubled.left_column) << where;
                            ASSERT_EQ(out[0]->doubled.line_buffer, out[1]->doubled.line_buffer) << where;
                        }
                    }
                }
            }
        }
    }
}

// Blocks of sixteen luma values and one pair (or none) drawn in groups among
// two-level ones: a chunk with few of them, as natural pictures have, so
// that the lanes' stages draw them rather than handing the chunk on.
TEST(WideStages, BlocksOfSixteenValuesAndOnePairAmongTwoLevelOnes) {
    if (!has_wide_lanes()) GTEST_SKIP() << "no 256-bit lanes on this processor";
    std::mt19937 random(23);
    for (const uint8_t version : {stream::version_1_1, stream::version_3_0}) {
        const testing::DecoderTables tables(version);
        for (const auto& [variant, lanes] : variants_and_lanes()) {
            // Doubled variants are left out here, which is why four lines per screen are enough
            // below.
            if (!processor_runs(lanes) || is_doubled(variant)) continue;
            const uint32_t block_bytes = drawn_block_bytes(variant);
            const uint32_t pitch = strip_chunk_blocks * block_bytes + 64;
            for (const unsigned count : {5u, 37u, strip_chunk_blocks}) {
                StripBlocks blocks;
                // With one in 1000, nearly every block starts as one of kinds 0 to 3, before about
                // a sixth are turned into general ones.
                random_blocks(random, 1000, blocks);
                for (unsigned b = 0; b < strip_chunk_blocks; ++b) {
                    if (random() % 6 != 0) continue;
                    blocks.kind[b] = kind_general;
                    blocks.general[b].chroma_mode = 0;
                    // Zero or one pair. Zero is the case that random_blocks never produces, so it
                    // is covered only here.
                    blocks.general[b].pair_count = static_cast<uint8_t>(random() % 2);
                }
                std::vector<uint8_t> screens[2];
                // The blocks are made once and handed to both stages, so no replay of the
                // generator is needed as in the test above.
                for (unsigned lane = 0; lane < 2; ++lane) {
                    screens[lane].assign(std::size_t{pitch} * 4, 0x5A);
                    StripTarget target;
                    target.strip = screens[lane].data();
                    target.pitch = pitch;
                    target.x = 0;
                    target.line_limit = std::min<uint32_t>(pitch, max_line_bytes);
                    target.first_strip = true;
                    DoubledState doubled;
                    draw_stage(variant, lane == 0 ? PixelLanes::standard : lanes)(
                        *tables.fixed, *tables.values, colour_modes, blocks, count, true, target, doubled);
                }
                ASSERT_EQ(screens[0], screens[1]) << "version " << unsigned(version) << ", variant "
                                                  << unsigned(variant) << ", lanes " << unsigned(lanes)
                                                  << ", count " << count;
            }
        }
    }
}

// A frame decoder whose stages are the standard ones (KAZ_LANES=sse2 while
// it is made) or the widest the processor has.
std::unique_ptr<FrameDecoder> decoder_with(bool standard) {
    const char* was = std::getenv("KAZ_LANES");
    // Copied before the environment is changed, because setenv and unsetenv may invalidate the
    // pointer that getenv returned. Afterwards `was` serves only to tell an unset variable from an
    // empty one.
    const std::string kept = was != nullptr ? was : "";
    if (standard) {
        setenv("KAZ_LANES", "sse2", 1);
    } else {
        // Removes any setting the tests were started with, which could otherwise hold the wide
        // decoder to narrower stages.
        unsetenv("KAZ_LANES");
    }
    auto decoder = std::make_unique<FrameDecoder>();
    // Puts the caller's setting back, including its absence, so later tests see the environment
    // unchanged.
    if (was != nullptr) {
        setenv("KAZ_LANES", kept.c_str(), 1);
    } else {
        unsetenv("KAZ_LANES");
    }
    return decoder;
}

// Both decoders live through the whole list and get the same calls in the same order, so whatever
// they carry from one record to the next is compared as well. A failed ASSERT leaves only this
// function, and the calling test goes on with its next set.
void expect_same_frames(uint8_t version, const std::vector<std::vector<uint8_t>>& records, const std::string& what) {
    auto standard = decoder_with(true);
    auto wide = decoder_with(false);
    ASSERT_TRUE(standard->set_version(version));
    ASSERT_TRUE(wide->set_version(version));
    for (std::size_t r = 0; r < records.size(); ++r) {
        for (const OutputVariant variant : all_variants) {
            Surface a, b;
            const FrameStatus sa = standard->decode_record(records[r], nullptr, variant, &a);
            const FrameStatus sb = wide->decode_record(records[r], nullptr, variant, &b);
            // Only agreement is asked for, not success: random bytes need not make a valid frame,
            // but both decoders must then report the same status.
            ASSERT_EQ(sa, sb);
            // Compared as a bool so that a failure prints the frame and variant and not two whole
            // surfaces.
            ASSERT_TRUE(a.bytes == b.bytes) << what << ", frame " << r << ", variant " << unsigned(variant);
        }
    }
}

TEST(WideStages, FramesOfEveryVersionAndColourModeAndTheSampleScenes) {
    if (!has_wide_lanes()) GTEST_SKIP() << "no 256-bit lanes on this processor";
    // Random bytes as the bitstream reach every block kind, 70 x 44 ends in
    // a partial block column.
    uint32_t seed = 5;
    for (const uint8_t version : {stream::version_1_1, stream::version_2_0, stream::version_3_0}) {
        for (const uint16_t colour_mode : {0, 1, 2}) {
            std::vector<std::vector<uint8_t>> records;
            // The seed is raised for each frame and never reset, so the 18 frames of the three
            // versions and three colour modes use seeds 5 to 22 and all differ.
            for (unsigned f = 0; f < 2; ++f, ++seed) {
                std::mt19937 random(seed);
                // 3,080 random bytes, one for each pixel. With blocks four pixels wide, 70 pixels
                // are 17 blocks and two pixels over.
                std::vector<uint8_t> bits(70 * 44);
                for (auto& b : bits) b = static_cast<uint8_t>(random() & 0xFF);
                records.push_back(testing::make_record(
                    version, testing::make_header(colour_mode, 70, 44, 90, 140, 100), bits));
            }
            expect_same_frames(version, records,
                               "version " + std::to_string(version) + ", colour mode " + std::to_string(colour_mode));
        }
    }
    for (unsigned content = 0; content < testing::content_count; ++content) {
        // Properly encoded scenes complement the random bytes above. Each one is encoded at two
        // settings of `finer`, and only for version 3.0.
        for (const int finer : {0, 3}) {
            testing::EncodedStream encoded;
            ASSERT_TRUE(testing::encode_stream(content, finer, encoded, 2));
            expect_same_frames(stream::version_3_0, encoded.records, testing::content_names[content]);
        }
    }
}

}  // namespace
}  // namespace kaz::decoder
