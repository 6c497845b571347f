// Drawing inside the parse loop gives exactly the bytes of parsing a chunk
// and then drawing it: on random streams of every version and colour mode,
// strip by strip, with strips of odd and even widths (and wider than a
// chunk), left offsets, lines that end before the strip does (and exactly
// where it does), the first strip of a frame and the ones below it; and on
// the benchmark's pictures through whole frames.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "decoder/frame_decode.h"
#include "decoder/strip_decoder.h"
#include "decoder/strip_fused.h"
#include "random_syntax.h"
#include "sample_scenes.h"
#include "stream_writer.h"
#include "tables_fixture.h"

namespace kaz::decoder {
namespace {

constexpr std::array<OutputVariant, 6> all_variants{
    OutputVariant::palette_colour,         OutputVariant::grey,         OutputVariant::high_colour,
    OutputVariant::palette_colour_doubled, OutputVariant::grey_doubled, OutputVariant::high_colour_doubled};

bool has_fused_stages() {
    return fused_stage(OutputVariant::grey_doubled, 0, stream::version_3_0, widest_pixel_lanes()) != nullptr;
}

// What a run of strips leaves: the screen area and the decoder's carried
// state.
struct Drawn {
    std::vector<uint8_t> area;
    DoubledState doubled;
    uint16_t bits_read = 0;  // the reader's byte position
};

bool operator==(const Drawn& a, const Drawn& b) {
    return a.area == b.area && a.doubled.left_column == b.doubled.left_column &&
           a.doubled.line_buffer == b.doubled.line_buffer && a.bits_read == b.bits_read;
}

// Where the strips go: `left` bytes into lines of which `line_blocks`
// blocks after it (plus `spare` bytes) may be written.
struct Placement {
    uint16_t left;
    uint16_t line_blocks;
    uint16_t spare;
};

// The doubled variants take the fused stages for the streams as the
// encoder sends them by default, so the comparisons below run them.
TEST(FusedStages, DoubledVariantsHaveThemForTheDefaultStreams) {
    if (!has_fused_stages()) GTEST_SKIP() << "no 256-bit lanes on this processor (or KAZ_LANES=sse2)";
    for (const OutputVariant v : all_variants) {
        const bool doubled = pixel_scale(v) == 2;
        for (const uint8_t version : {stream::version_2_0, stream::version_3_0}) {
            for (const uint16_t colour_mode : {stream::colour_single_pair, stream::colour_grey}) {
                EXPECT_EQ(fused_stage(v, colour_mode, version, widest_pixel_lanes()) != nullptr, doubled)
                    << "variant " << int(v) << ", version " << int(version) << ", colour mode " << colour_mode;
            }
        }
        EXPECT_EQ(fused_stage(v, stream::colour_single_pair, stream::version_3_0, PixelLanes::standard), nullptr);
    }
}

TEST(FusedStages, StripsOfEveryVersionColourModeAndVariantMatchDrawingAfterTheParse) {
    if (!has_fused_stages()) GTEST_SKIP() << "no 256-bit lanes on this processor (or KAZ_LANES=sse2)";
    constexpr unsigned strips = 3;
    constexpr uint32_t pitch = 9000;
    std::mt19937 random(23);
    for (const uint8_t version : {stream::version_1_1, stream::version_2_0, stream::version_3_0}) {
        for (const uint16_t mode_number : {uint16_t{0x101}, display::first_direct_colour_mode}) {
            testing::DecoderTables tables(version, mode_number);
            for (const uint16_t colour_mode : {0, 1, 2}) {
                // Odd and even strips, and one wider than a chunk (its second
                // chunk odd).
                for (const unsigned blocks_across : {1u, 2u, 5u, 8u, strip_chunk_blocks + 21}) {
                    for (const bool random_bytes : {false, true}) {
                        std::array<uint8_t, ring_bytes + ring_mirror_bytes> ring{};
                        std::vector<uint8_t> bits(blocks_across * strips * 12 + 64);
                        if (random_bytes) {
                            for (auto& b : bits) b = static_cast<uint8_t>(random());
                        } else {
                            bits = testing::random_blocks(version, colour_mode, blocks_across * strips, random);
                        }
                        ASSERT_LT(bits.size(), ring_bytes - bitstream_start);
                        std::copy(bits.begin(), bits.end(), ring.begin() + bitstream_start);
                        const auto header =
                            testing::make_header(colour_mode, uint16_t(4 * blocks_across), 4 * strips, 90, 140, 100);
                        for (const OutputVariant v : all_variants) {
                            if ((bytes_per_pixel(v) == 2) != (mode_number == display::first_direct_colour_mode)) {
                                continue;
                            }
                            const uint32_t block_bytes = drawn_block_bytes(v);
                            const unsigned lines = 4 * pixel_scale(v);
                            // The whole line; a line that ends after some
                            // blocks (the rest land on the last place), at
                            // odd offsets; one that ends right after the
                            // first chunk.
                            for (const Placement p : {Placement{0, 1000, 0}, Placement{6, 9, 5}, Placement{3, 1, 0},
                                                      Placement{1, strip_chunk_blocks, 0}}) {
                                const uint32_t line_bytes = std::min(pitch, p.left + p.line_blocks * block_bytes + p.spare);
                                for (const bool first_on_top : {true, false}) {
                                    std::array<Drawn, 2> runs;
                                    for (unsigned fused = 0; fused < 2; ++fused) {
                                        StripDecoder d;
                                        d.fixed = tables.fixed.get();
                                        d.values = tables.values.get();
                                        d.variant = v;
                                        d.fuse_drawing = fused != 0;
                                        begin_frame(d, ring.data(), header);
                                        runs[fused].area.assign(std::size_t{pitch} * lines * strips, 0xA5);
                                        for (unsigned s = 0; s < strips; ++s) {
                                            StripContext c;
                                            c.strip = runs[fused].area.data() + std::size_t{s} * lines * pitch;
                                            c.left_offset = p.left;
                                            c.pitch = pitch;
                                            c.line_bytes = static_cast<uint16_t>(line_bytes);
                                            c.current_line = static_cast<int16_t>(s * lines);
                                            c.first_strip_flag = first_on_top && s == 0;
                                            c.width = header.width;
                                            decode_strip(d, c);
                                        }
                                        runs[fused].doubled = d.doubled;
                                        runs[fused].bits_read = d.reader.position;
                                    }
                                    EXPECT_TRUE(runs[0] == runs[1])
                                        << "version " << int(version) << ", colour mode " << colour_mode << ", "
                                        << blocks_across << " blocks"
                                        << (random_bytes ? ", random bytes" : ", random syntax") << ", variant "
                                        << int(v) << ", left " << p.left << ", line " << line_bytes
                                        << (first_on_top ? ", first strip" : "");
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}

// KAZ_FUSED=0 while a decoder is made draws after each chunk's parse.
class UnfusedDrawing {
public:
    UnfusedDrawing() {
        if (const char* v = std::getenv("KAZ_FUSED")) saved_ = v;
        setenv("KAZ_FUSED", "0", 1);
    }
    ~UnfusedDrawing() {
        if (saved_) {
            setenv("KAZ_FUSED", saved_->c_str(), 1);
        } else {
            unsetenv("KAZ_FUSED");
        }
    }

private:
    std::optional<std::string> saved_;
};

TEST(FusedStages, BenchmarkPicturesMatchDrawingAfterTheParse) {
    if (!has_fused_stages()) GTEST_SKIP() << "no 256-bit lanes on this processor (or KAZ_LANES=sse2)";
    std::optional<FrameDecoder> unfused;
    {
        UnfusedDrawing keep;
        unfused.emplace();
    }
    FrameDecoder fused;
    ASSERT_TRUE(unfused->set_version(stream::version_3_0));
    ASSERT_TRUE(fused.set_version(stream::version_3_0));
    for (unsigned content = 0; content < testing::content_count; ++content) {
        testing::EncodedStream encoded;
        ASSERT_TRUE(testing::encode_stream(content, 0, encoded, 2));
        for (const auto& record : encoded.records) {
            for (const OutputVariant v : all_variants) {
                Surface expected, drawn;
                ASSERT_EQ(unfused->decode_record(record, nullptr, v, &expected), FrameStatus::decoded);
                ASSERT_EQ(fused.decode_record(record, nullptr, v, &drawn), FrameStatus::decoded);
                EXPECT_TRUE(expected.bytes == drawn.bytes)
                    << testing::content_names[content] << ", variant " << int(v);
            }
        }
    }
}

}  // namespace
}  // namespace kaz::decoder
