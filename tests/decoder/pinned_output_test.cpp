// The decoder's output pinned as checksums: the planes and the pixels of all
// six output variants, for streams of every version and colour mode built
// here from random syntax and random bytes, and for the benchmark's natural
// pictures.  Any change of a single pixel value fails; when a table needs
// renewing after an intended change, the failure prints the new one.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "decoder/frame_decode.h"
#include "sample_scenes.h"
#include "generated_frames.h"
#include "stream_writer.h"

namespace kaz::decoder {
namespace {

using testing::random_bytes_frame;
using testing::random_syntax_frame;

// The variants are the OutputVariant values 0 to 5, and they index Pins::pixels directly. The
// format string in show() spells out six values and has to change along with this count.
constexpr unsigned variant_count = 6;

// FNV-1a, 32 bits.
uint32_t fnv1a(std::span<const uint8_t> bytes, uint32_t hash = 2166136261u) {
    // The byte goes in before the multiplication, and the product wraps at 32 bits: the single
    // byte 61h gives E40C292Ch from the default start. Passing an earlier result as the start
    // continues that checksum, as if the pieces were one run of bytes; an empty piece leaves it
    // unchanged.
    for (const uint8_t b : bytes) hash = (hash ^ b) * 16777619u;
    return hash;
}

// Per stream: the planes of all its frames, then the pixels of all its
// frames in each variant.
struct Pins {
    // The zeros mark pins not yet computed. decode_pins replaces them with the FNV starting value
    // before it hashes anything.
    uint32_t planes = 0;
    std::array<uint32_t, variant_count> pixels{};
    friend bool operator==(const Pins&, const Pins&) = default;
};

// Written as a C++ initialiser in the layout of the tables below, so a printed row can be pasted
// in as it is. The text takes 86 characters, well inside the buffer.
std::string show(const Pins& p) {
    char text[160];
    std::snprintf(text, sizeof text, "{0x%08X, {0x%08X, 0x%08X, 0x%08X, 0x%08X, 0x%08X, 0x%08X}}", p.planes,
                  p.pixels[0], p.pixels[1], p.pixels[2], p.pixels[3], p.pixels[4], p.pixels[5]);
    return text;
}

// Decodes each record seven times, once for its planes and once per variant for its pixels, and
// carries each checksum on from frame to frame, so the order of the frames matters too. The
// version is set on each call, which lets one decoder serve streams of different versions in turn.
// The checks are EXPECT because ASSERT cannot be used in a function that returns a value.
Pins decode_pins(FrameDecoder& decoder, uint8_t version, const std::vector<std::vector<uint8_t>>& records) {
    EXPECT_TRUE(decoder.set_version(version));
    Pins pins;
    pins.planes = 2166136261u;
    pins.pixels.fill(2166136261u);
    for (const auto& record : records) {
        FramePlanes planes;
        EXPECT_EQ(decoder.decode_record(record, &planes, OutputVariant::grey, nullptr), FrameStatus::decoded);
        // The innermost call runs first, so each frame adds V, then U, then Y. Another order would
        // change the pinned plane checksums without any change in the decoder.
        pins.planes = fnv1a(planes.y, fnv1a(planes.u, fnv1a(planes.v, pins.planes)));
        for (unsigned v = 0; v < variant_count; ++v) {
            Surface surface;
            EXPECT_EQ(decoder.decode_record(record, nullptr, static_cast<OutputVariant>(v), &surface),
                      FrameStatus::decoded);
            pins.pixels[v] = fnv1a(surface.bytes, pins.pixels[v]);
        }
    }
    return pins;
}

// Uses a fresh decoder, so nothing from another stream can reach the result.
Pins decode_pins(uint8_t version, const std::vector<std::vector<uint8_t>>& records) {
    FrameDecoder decoder;
    return decode_pins(decoder, version, records);
}

// The first three fields name the stream and serve as the search key; the pins are what it must
// decode to.
struct GeneratedCase {
    uint8_t version;
    uint16_t colour_mode;
    bool random_bytes;
    Pins pins;
};

// 70 x 44: a partial block column at the right and eleven strips.
constexpr uint16_t generated_width = 70;
constexpr uint16_t generated_height = 44;

// Three versions, three colour modes and two kinds of content make 18 rows. Their order must stay
// that of the nested loops in generated_records(), because the thread test pairs rows and streams
// by index. The single-threaded test searches by key instead.
const GeneratedCase generated_cases[] = {
    {0x11, 0, false, {0x8E44D0F7, {0xAFE27442, 0x9B934BBA, 0x65EED5F1, 0xB1896B3F, 0x37769DD7, 0x05650BE2}}},
    {0x11, 0, true, {0x9B651884, {0x9A912C64, 0x81C5B046, 0xC21651F4, 0x3DCE153C, 0xA5931701, 0x86A7A66D}}},
    {0x11, 1, false, {0xE563CAE1, {0x8578AA5F, 0xD8E395D4, 0x250EE9F2, 0xD43E730B, 0x5309B421, 0x255DB828}}},
    {0x11, 1, true, {0x1B5DDBA4, {0x044C0E80, 0x85713EA8, 0x4A29793B, 0xF6A1459E, 0x731A9310, 0xE063CC2E}}},
    {0x11, 2, false, {0x6F775249, {0x676F7A65, 0xF0CC4474, 0x13D7F336, 0xA26D7DE2, 0xDA2C8EE8, 0xD88F3BD3}}},
    {0x11, 2, true, {0x6B67A7B0, {0x15C247C3, 0x3C1C0C71, 0xA7EFE187, 0x1FBADA79, 0xA46AD9EB, 0x3433243D}}},
    {0x20, 0, false, {0xE8BD3994, {0x24B63B71, 0x6263786D, 0x0F9AFDED, 0x5A66A16B, 0xB551634A, 0xEFA38735}}},
    {0x20, 0, true, {0x3BA41CB1, {0x006D5CFD, 0xAC8F41F2, 0x83B63885, 0xE6AFCA34, 0xD8FD3AFE, 0x333385CB}}},
    {0x20, 1, false, {0x2BAC3176, {0x1A76A659, 0x06308085, 0xF14AFA2E, 0x5380C26C, 0xBBFE1B20, 0x19E1CAB1}}},
    {0x20, 1, true, {0x5DCB155D, {0x49AA6E13, 0x7985F48B, 0x741F11BB, 0xB1214D42, 0x14D6308A, 0xDE9CD15D}}},
    {0x20, 2, false, {0xC983A7E6, {0x4BD4F0BF, 0x88537657, 0xAEC80860, 0x35D3C0F0, 0xC0AD0AF3, 0xE5E13B96}}},
    {0x20, 2, true, {0xB96973AF, {0x3739C543, 0xAFA99426, 0xD4A6789E, 0x1B656A93, 0xB114CF98, 0x5E64A8FA}}},
    {0x30, 0, false, {0xCFB9A379, {0xF4ADAFD6, 0xAD358EB7, 0x7B46AECD, 0xDB94DD6A, 0xBC78C6EF, 0xD1B07CE9}}},
    {0x30, 0, true, {0x37C6641D, {0xF36DC2AA, 0x46617491, 0xAB052651, 0x9E4F9CB3, 0x782502F0, 0xCC44B282}}},
    {0x30, 1, false, {0x08C50B67, {0x8B8370AF, 0xAE06F755, 0x47F689A6, 0xB0F69ED7, 0xFED73CF2, 0x89851AFF}}},
    {0x30, 1, true, {0xD4F70AFA, {0x04EBD2C3, 0xA34216D8, 0x7043911F, 0x6089D1CC, 0x3595EAAB, 0xDDC7DE88}}},
    {0x30, 2, false, {0xAE0CDC78, {0xBD9B7DA8, 0x566E51C8, 0x71403DBD, 0xD9A05C79, 0x8CEDC075, 0xF22AD571}}},
    {0x30, 2, true, {0x6307FB17, {0xDA93DAD9, 0xA24A76CB, 0x595DFEB1, 0x025124F4, 0x50D8AECA, 0xAA8D0F92}}},
};

// The two records of each generated case, in the order of generated_cases.
std::vector<std::vector<std::vector<uint8_t>>> generated_records() {
    std::vector<std::vector<std::vector<uint8_t>>> cases;
    // The seed runs on through all cases and is not reset, so case i uses seeds 2i + 1 and 2i + 2:
    // the first version 2.0 case is number 6 and gets 13 and 14. The next test repeats these
    // loops, and both must draw the same seeds to match the same pins. Adding a case in the middle
    // shifts the seeds of those after it.
    uint32_t seed = 1;
    for (const uint8_t version : {stream::version_1_1, stream::version_2_0, stream::version_3_0}) {
        for (const uint16_t colour_mode : {0, 1, 2}) {
            for (const bool bytes : {false, true}) {
                // The reference is good until the next emplace_back, which may move the elements;
                // it is not used beyond this pass of the loop.
                auto& records = cases.emplace_back();
                for (unsigned f = 0; f < 2; ++f, ++seed) {
                    records.push_back(bytes ? random_bytes_frame(version, colour_mode, generated_width,
                                                                 generated_height, seed)
                                            : random_syntax_frame(version, colour_mode, generated_width,
                                                                  generated_height, seed));
                }
            }
        }
    }
    return cases;
}

TEST(PinnedOutput, GeneratedStreamsOfEveryVersionAndColourMode) {
    // Rows are collected for all cases, matching or not, so that a failure can print a complete
    // replacement for generated_cases.
    std::string table;
    bool all_equal = true;
    uint32_t seed = 1;
    for (const uint8_t version : {stream::version_1_1, stream::version_2_0, stream::version_3_0}) {
        for (const uint16_t colour_mode : {0, 1, 2}) {
            for (const bool bytes : {false, true}) {
                std::vector<std::vector<uint8_t>> records;
                for (unsigned f = 0; f < 2; ++f, ++seed) {
                    records.push_back(bytes ? random_bytes_frame(version, colour_mode, generated_width,
                                                                 generated_height, seed)
                                            : random_syntax_frame(version, colour_mode, generated_width,
                                                                  generated_height, seed));
                }
                const Pins pins = decode_pins(version, records);
                char head[64];
                std::snprintf(head, sizeof head, "    {0x%02X, %u, %s, ", version, colour_mode,
                              bytes ? "true" : "false");
                table += head + show(pins) + "},\n";
                bool found = false;
                for (const GeneratedCase& c : generated_cases) {
                    if (c.version == version && c.colour_mode == colour_mode && c.random_bytes == bytes) {
                        found = true;
                        // A mismatch is noted without stopping, since the rest of the table still
                        // has to be built.
                        if (c.pins != pins) all_equal = false;
                    }
                }
                // A stream with no row fails as well, so a new version or mode cannot go unpinned
                // unnoticed.
                if (!found) all_equal = false;
            }
        }
    }
    EXPECT_TRUE(all_equal) << "decoded output differs; the table of today's output:\n" << table;
}

// The benchmark's streams, two frames each.  The pins hold for the streams
// as the encoder writes them today; when the encoder's output changes, the
// stream's checksum says so and the case is passed over.
struct SceneCase {
    // The content and finer steps form the key. The stream checksum tells a change in the encoder
    // from a change in the decoder: the pins are compared only when it matches.
    unsigned content;
    int finer_steps;
    uint32_t stream;
    Pins pins;
};

const SceneCase scene_cases[] = {
    {0, 0, 0x4B9ED6E6, {0xDF64A289, {0x61294100, 0xE8365245, 0x0BC07115, 0x178DA12C, 0x882466C4, 0x0E6391CD}}},
    {0, 3, 0x01817370, {0x60A86FB9, {0x424E88AB, 0x849EBCCF, 0x0D14F722, 0x3DBE7A0C, 0x4B9D6E38, 0x95CEA16B}}},
    {1, 0, 0x3A9D5E9A, {0x966F3EA0, {0x941A0DBF, 0x72C05A74, 0x9C4233EE, 0x8B795A61, 0xB4F9C5BC, 0x7C903828}}},
    {1, 3, 0x1CDB9AAF, {0xBCC53A51, {0xD28A8036, 0x70F1C8DD, 0x5A6B9ADF, 0x98DA768B, 0xED105C9C, 0xE9C002ED}}},
    {2, 0, 0xFE10F485, {0x6F3286F2, {0x07632ACC, 0x6088FB9A, 0x5FBF800C, 0x2C6A5066, 0x4BEA3A8F, 0xB1955557}}},
    {2, 3, 0xB83C18AE, {0x5AB41BB4, {0x9C5D155A, 0x31D7CF2C, 0xEADDBB44, 0x990A4C76, 0xB19A4726, 0x50B9159A}}},
};

TEST(PinnedOutput, BenchmarkPictures) {
    std::string table;
    bool all_equal = true;
    unsigned passed_over = 0;
    for (unsigned content = 0; content < testing::content_count; ++content) {
        for (const int finer : {0, 3}) {
            testing::EncodedStream encoded;
            // The last argument asks for two frames. A failed encoding ends the test here, as
            // there would be nothing meaningful to hash.
            ASSERT_TRUE(testing::encode_stream(content, finer, encoded, 2));
            uint32_t stream_hash = 2166136261u;
            // Chained over the records in order, so this covers all the encoded bytes of both
            // frames.
            for (const auto& r : encoded.records) stream_hash = fnv1a(r, stream_hash);
            const Pins pins = decode_pins(stream::version_3_0, encoded.records);
            char head[64];
            std::snprintf(head, sizeof head, "    {%u, %d, 0x%08X, ", content, finer, stream_hash);
            table += head + show(pins) + "},\n";
            bool found = false;
            for (const SceneCase& c : scene_cases) {
                if (c.content != content || c.finer_steps != finer) continue;
                // Set before the stream checksum is compared, so a stream that is passed over does
                // not also count as having no row.
                found = true;
                if (c.stream != stream_hash) {
                    ++passed_over;
                } else if (c.pins != pins) {
                    all_equal = false;
                }
            }
            if (!found) all_equal = false;
        }
    }
    EXPECT_TRUE(all_equal) << "decoded output differs; the table of today's output:\n" << table;
    // This comes after the check above, so a wrong pin among the unchanged streams is still
    // reported, and googletest lets a failure outweigh a skip. The skip keeps a run with
    // uncompared streams from looking like a full pass.
    if (passed_over != 0) {
        GTEST_SKIP() << passed_over << " streams coded differently from the pinned ones; today's table:\n" << table;
    }
}

// Decoders on four threads at once, one each, sharing one set of tables:
// every thread decodes every generated case, each in its own order of
// versions, and gets the pinned output.
TEST(PinnedOutput, DecodersOnSeveralThreadsShareTheirTables) {
    const auto cases = generated_records();
    // The same index picks the stream and its row below, so unequal counts must stop the test
    // before any thread starts.
    ASSERT_EQ(cases.size(), std::size(generated_cases));
    const auto tables = make_decoder_tables();
    constexpr unsigned thread_count = 4;
    std::array<std::vector<Pins>, thread_count> results;
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < thread_count; ++t) {
        // The thread number is captured by value because the loop goes on changing it. The rest is
        // captured by reference and outlives the threads, which are joined before this function
        // ends.
        threads.emplace_back([&, t] {
            FrameDecoder decoder(tables);
            // Each thread resizes and fills its own element of results, so no lock is needed. A
            // case left undecoded would keep zero pins and fail the comparison.
            results[t].resize(cases.size());
            // Later rounds overwrite earlier ones, so the pins compared at the end come from a
            // decoder that has already been through all the cases twice.
            for (unsigned round = 0; round < 3; ++round) {
                for (std::size_t k = 0; k < cases.size(); ++k) {
                    // Threads start five cases apart, at 0, 5, 10 and 15, and wrap at 18: thread 3
                    // goes from case 17 back to 0. At their first step they therefore decode
                    // versions 1.1, 1.1, 2.0 and 3.0 at the same time from the shared tables.
                    const std::size_t i = (k + t * 5) % cases.size();
                    results[t][i] = decode_pins(decoder, generated_cases[i].version, cases[i]);
                }
            }
        });
    }
    // Joining makes the threads' writes visible here, so the results may be read without further
    // synchronisation.
    for (auto& thread : threads) thread.join();
    for (unsigned t = 0; t < thread_count; ++t) {
        for (std::size_t i = 0; i < cases.size(); ++i) {
            // Compared on the main thread, against the same rows as the single-threaded test, so
            // sharing the tables must not change a single checksum.
            EXPECT_EQ(results[t][i], generated_cases[i].pins) << "thread " << t << ", case " << i;
        }
    }
}

}  // namespace
}  // namespace kaz::decoder
