// Two records decoded together (FrameDecoder::decode_two) against the same
// records decoded one by one: every status, header, plane, pixel and strip
// size must be the same, whether the frames pair or not.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "decoder/frame_decode.h"
#include "decoder/strip_pair_decoder.h"
#include "generated_frames.h"
#include "sample_scenes.h"

namespace kaz::decoder {
namespace {

using testing::random_bytes_frame;
using testing::random_syntax_frame;

// Variants are walked as the numbers 0 to 5 and cast to OutputVariant. The pairing list in
// expect_pair_matches also wraps with a literal 6, so the two must change together.
constexpr unsigned variant_count = 6;

// What one decode left in its targets.
struct Decoded {
    // Overwritten with the returned status on both paths before anything is compared, so this
    // starting value never decides a result.
    FrameStatus status = FrameStatus::no_header;
    stream::FrameHeader header{};
    FramePlanes planes;
    Surface surface;
    // Filled by decode_alone only. For a pair the sizes are read straight from the decoder.
    std::vector<uint32_t> strip_bytes;
};

// A target that was not asked for stays default-constructed on both sides and so compares equal.
// This lets one function serve every pairing.
void expect_same(const Decoded& alone, const Decoded& paired, const std::string& what) {
    EXPECT_EQ(paired.status, alone.status) << what;
    EXPECT_EQ(paired.header.width, alone.header.width) << what;
    EXPECT_EQ(paired.header.height, alone.header.height) << what;
    EXPECT_EQ(paired.header.colour_mode, alone.header.colour_mode) << what;
    EXPECT_EQ(paired.planes.y, alone.planes.y) << what;
    EXPECT_EQ(paired.planes.u, alone.planes.u) << what;
    EXPECT_EQ(paired.planes.v, alone.planes.v) << what;
    // Only the number of blocks is compared here, while the y, u and v planes are compared value
    // by value.
    EXPECT_EQ(paired.planes.blocks.size(), alone.planes.blocks.size()) << what;
    EXPECT_EQ(paired.surface.width, alone.surface.width) << what;
    EXPECT_EQ(paired.surface.height, alone.surface.height) << what;
    // Compared inside EXPECT_TRUE, so a mismatch prints one short message and not both pixel
    // buffers.
    EXPECT_TRUE(paired.surface.bytes == alone.surface.bytes) << what << ": pixels differ";
}

// How each side of a pair is decoded: with planes or a surface or both.
struct Targets {
    OutputVariant variant = OutputVariant::palette_colour;
    bool planes = false;
    // With these defaults, Targets{variant} means a surface and no planes.
    bool surface = true;
};

// The request points into d, so d must stay where it is until the decode has returned. A null
// pointer leaves that target out.
FrameRequest request(const RecordBytes& record, const Targets& t, Decoded& d) {
    return {record, &d.header, t.planes ? &d.planes : nullptr, t.variant, t.surface ? &d.surface : nullptr};
}

Decoded decode_alone(FrameDecoder& decoder, const RecordBytes& record, const Targets& t) {
    Decoded d;
    const FrameRequest r = request(record, t, d);
    d.status = decoder.decode(r.record, r.header, r.planes, r.variant, r.surface);
    // Copied out because the same decoder goes on to decode the second record before the sizes are
    // compared.
    d.strip_bytes.assign(decoder.strip_bytes().begin(), decoder.strip_bytes().end());
    return d;
}

// Decodes a and b one by one and together, in each pairing of targets
// (every variant on both sides, and sides that differ in variant and in
// planes), and compares.
void expect_pair_matches(uint8_t version, const RecordBytes& a, const RecordBytes& b, const std::string& what) {
    // Both decoders live through all the pairings, so each pairing starts from whatever state the
    // one before it left behind.
    FrameDecoder alone;
    FrameDecoder together;
    // A failed ASSERT leaves only this helper; the calling test goes on with its next pair.
    ASSERT_TRUE(alone.set_version(version));
    ASSERT_TRUE(together.set_version(version));
    std::vector<std::array<Targets, 2>> pairings;
    for (unsigned v = 0; v < variant_count; ++v) {
        const auto variant = static_cast<OutputVariant>(v);
        pairings.push_back({Targets{variant}, Targets{variant}});
        // One side gets planes alone, the other a surface in a variant four further on, wrapping
        // round: 0 meets 4, 1 meets 5, 2 meets 0. The two sides therefore never share a variant
        // here.
        pairings.push_back({Targets{variant, true, false}, Targets{static_cast<OutputVariant>((v + 4) % 6), false}});
    }
    pairings.push_back({Targets{OutputVariant::grey, true, true}, Targets{OutputVariant::grey, true, false}});
    // Neither planes nor surface, so just status, header and strip sizes are left to compare. This
    // is pairing 13 in failure messages: 0 to 11 come from the loop, two for each variant, and 12
    // is the grey one with planes on both sides.
    pairings.push_back({Targets{OutputVariant::grey, false, false}, Targets{OutputVariant::grey, false, false}});
    for (std::size_t i = 0; i < pairings.size(); ++i) {
        const auto& [ta, tb] = pairings[i];
        const Decoded first = decode_alone(alone, a, ta);
        const Decoded second = decode_alone(alone, b, tb);
        Decoded pa;
        Decoded pb;
        // The decode fills pa and pb through the requests' pointers, but the statuses come back
        // separately, in argument order, and have to be stored before expect_same runs.
        const auto status = together.decode_two(request(a, ta, pa), request(b, tb, pb));
        pa.status = status[0];
        pb.status = status[1];
        const std::string where = what + ", pairing " + std::to_string(i);
        expect_same(first, pa, where + ", first");
        expect_same(second, pb, where + ", second");
        const auto told = together.strip_bytes();
        // After a paired decode the decoder must report the second record's strip sizes, just as
        // it would after decoding the two in turn.
        EXPECT_EQ(std::vector<uint32_t>(told.begin(), told.end()), second.strip_bytes) << where;
    }
}

RecordBytes bytes_of(const std::vector<uint8_t>& record) { return whole_record_bytes(record); }

// 70 x 44: a partial block column at the right and eleven strips.
constexpr uint16_t width = 70;
// random_syntax_frame writes 70 / 4 = 17 whole blocks across and 44 / 4 = 11 down, 187 in all; the
// 2 pixels left over at the right get no syntax of their own.
constexpr uint16_t height = 44;

TEST(FramePairDecode, EveryVersionAndColourModeValidAndDamaged) {
    uint32_t seed = 100;
    for (const uint8_t version : {stream::version_1_1, stream::version_2_0, stream::version_3_0}) {
        for (const uint16_t colour_mode : {0, 1, 2}) {
            for (const bool damaged : {false, true}) {
                const auto make = damaged ? random_bytes_frame : random_syntax_frame;
                // Every frame takes a fresh seed, 100 to 135 over the 18 combinations, so a and b
                // always come from different seeds. Adding a loop value shifts the seeds of the
                // frames after it.
                const auto a = make(version, colour_mode, width, height, seed++);
                const auto b = make(version, colour_mode, width, height, seed++);
                expect_pair_matches(version, bytes_of(a), bytes_of(b),
                                    "version " + std::to_string(version) + ", colour mode " +
                                        std::to_string(colour_mode) + (damaged ? ", random bytes" : ", syntax"));
            }
        }
    }
}

TEST(FramePairDecode, FramesThatCannotPairDecodeAsOneByOne) {
    const uint8_t version = stream::version_3_0;
    const auto grey = random_syntax_frame(version, 1, width, height, 7);
    const auto colour = random_syntax_frame(version, 0, width, height, 8);
    const auto other_colour = random_syntax_frame(version, 0, width, height, 13);
    const auto modes = random_syntax_frame(version, 2, width, height, 9);
    // 32 / 4 = 8 blocks across against 17, with the same eleven strips.
    const auto narrow = random_syntax_frame(version, 0, 32, height, 10);
    // 20 / 4 = 5 strips against 11, at the same width.
    const auto short_frame = random_syntax_frame(version, 0, width, 20, 11);
    // Colour mode 3 lies outside the 0 to 2 of the other frames. The test asks for the same
    // outcome both ways and names no particular status.
    const auto skipped = random_syntax_frame(version, 3, width, height, 12);
    // The second record cut short: the ring runs into zeros.
    const std::vector<uint8_t> cut(colour.begin(), colour.begin() + colour.size() / 3);
    // Holds a third of the record but keeps the full record's length, so it claims more bytes than
    // it has. The span looks into cut, which must outlive the comparisons.
    const RecordBytes truncated{std::span(cut).subspan(stream::record_prefix_size), bytes_of(colour).record_length};
    // Here the length agrees with the five bytes present.
    const RecordBytes headerless{std::span(cut).subspan(stream::record_prefix_size, 5), 5};

    struct Case {
        const char* what;
        RecordBytes a, b;
    };
    // Short, skipped and truncated frames appear on either side in turn, since either record may
    // be the one that ends early.
    const Case cases[] = {
        {"grey with colour", bytes_of(grey), bytes_of(colour)},
        {"colour with chroma modes", bytes_of(colour), bytes_of(modes)},
        {"different widths", bytes_of(colour), bytes_of(narrow)},
        {"fewer strips second", bytes_of(other_colour), bytes_of(short_frame)},
        {"fewer strips first", bytes_of(short_frame), bytes_of(colour)},
        {"second skipped", bytes_of(colour), bytes_of(skipped)},
        {"first skipped", bytes_of(skipped), bytes_of(colour)},
        {"second truncated", bytes_of(other_colour), truncated},
        {"first truncated", truncated, bytes_of(colour)},
        {"second without header", bytes_of(colour), headerless},
    };
    for (const Case& c : cases) expect_pair_matches(version, c.a, c.b, c.what);
}

TEST(FramePairDecode, BenchmarkPictures) {
    for (unsigned content = 0; content < testing::content_count; ++content) {
        for (const int finer : {0, 3}) {
            testing::EncodedStream encoded;
            // Two pictures are asked for, and records 0 and 1 of the one stream form the pair. The
            // ASSERT stops the test before records that may not exist are indexed.
            ASSERT_TRUE(testing::encode_stream(content, finer, encoded, 2));
            expect_pair_matches(stream::version_3_0, bytes_of(encoded.records[0]), bytes_of(encoded.records[1]),
                                std::string(testing::content_names[content]) + (finer ? ", +++" : ", default"));
        }
    }
}

// Which strips go through the paired loop: a fault here would still give
// the right pixels, one by one, and show only in the benchmarks.
TEST(FramePairDecode, WhichStripsPair) {
    // Only their addresses are compared; they are large for the stack.
    const auto values = std::make_unique<VersionTables>();
    // Made the same way as the first tables and differing in address, which the last case expects
    // to be enough to prevent pairing.
    const auto other_values = std::make_unique<VersionTables>();
    const auto a_decoder = std::make_unique<StripDecoder>();
    const auto b_decoder = std::make_unique<StripDecoder>();
    StripDecoder& a = *a_decoder;
    StripDecoder& b = *b_decoder;
    a.values = values.get();
    StripContext drawn;
    drawn.width = 64;
    drawn.current_line = -1;  // rebuilt, not drawn
    // 60 / 4 = 15 blocks against 16 for the width of 64. A width of 67 still gives 16, so the
    // block count decides and not the width in pixels.
    const StripContext narrower = [&] {
        StripContext c = drawn;
        c.width = 60;
        return c;
    }();
    const StripContext same_blocks = [&] {
        StripContext c = drawn;
        c.width = 67;  // 16 blocks as well
        return c;
    }();
    // Nothing is decoded in this test, so all that counts is whether b's sink pointer is null.
    BlockPlanes sink[16];
    struct Case {
        const char* what;
        uint16_t colour_a, colour_b;
        const StripContext* context_b;
        bool sink_b;
        const VersionTables* values_b;
        bool pairs;
    };
    // Each row departs from the first in one respect, so a wrong answer points at the condition
    // named in that row.
    const Case cases[] = {
        {"colour", 0, 0, &drawn, false, values.get(), true},
        {"grey", 1, 1, &drawn, false, values.get(), true},
        {"same blocks, other width", 0, 0, &same_blocks, false, values.get(), true},
        {"chroma modes", 2, 2, &drawn, false, values.get(), false},
        {"colour modes differ", 0, 1, &drawn, false, values.get(), false},
        {"fewer blocks", 0, 0, &narrower, false, values.get(), false},
        {"planes asked for", 0, 0, &drawn, true, values.get(), false},
        {"other version tables", 0, 0, &drawn, false, other_values.get(), false},
    };
    for (const Case& c : cases) {
        a.colour_mode = c.colour_a;
        b.colour_mode = c.colour_b;
        // Set in every round, because b is reused and a sink left from one case would spoil the
        // next.
        b.block_sink = c.sink_b ? sink : nullptr;
        b.values = c.values_b;
        EXPECT_EQ(strips_pair(a, drawn, b, *c.context_b), c.pairs) << c.what;
    }
}

TEST(FramePairDecode, NoVersionYet) {
    FrameDecoder decoder;
    const auto record = random_syntax_frame(stream::version_3_0, 0, width, height, 1);
    // set_version has not been called, and the requests carry a record and nothing else. Both
    // sides must report the missing version, not just the first.
    const auto status = decoder.decode_two({bytes_of(record)}, {bytes_of(record)});
    EXPECT_EQ(status[0], FrameStatus::no_version);
    EXPECT_EQ(status[1], FrameStatus::no_version);
}

}  // namespace
}  // namespace kaz::decoder
