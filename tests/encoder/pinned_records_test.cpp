// The records the encoder writes, pinned by length and checksum for several
// contents at every quality step from "---" to "+++", in colour and in grey,
// three frames in a row through one encoder so that previous_luma_sum carries
// from frame to frame.  Any change of a single output byte fails here; the
// round trips only show that the player agrees with the encoder.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "encoder/frame_encoder.h"
#include "encoder_test_support.h"

namespace kaz::encoder {
namespace {

using test::encode_picture;
using test::Picture;

// Takes the running hash as h, so records hashed in turn give the same result as their bytes
// joined together. An empty span returns h unchanged, and the product wraps modulo 2^64.
uint64_t fnv1a(uint64_t h, std::span<const uint8_t> bytes) {
    for (uint8_t b : bytes) h = (h ^ b) * 0x100000001b3ull;
    return h;
}
constexpr uint64_t fnv_basis = 0xcbf29ce484222325ull;

// Small integer generator, so that the pictures are the same everywhere.
struct Lcg {
    // The state wraps modulo 2^32 and the top byte is handed out, because the low bits of such a
    // generator repeat after short periods. From state 0 the first state is 1013904223 and the
    // first byte 60.
    uint32_t state;
    uint8_t next() {
        state = state * 1664525u + 1013904223u;
        return static_cast<uint8_t>(state >> 24);
    }
};

// The numeric values count: they go into the seed in make_picture and index the names in the test,
// so reordering them changes the noisy pictures and mislabels the printed table.
enum class Content { natural, noise, flat, edges };

constexpr unsigned picture_width = 96;
constexpr unsigned picture_height = 64;

// Frame `frame` of a content: the natural one pans, the others change a little.
Picture make_picture(Content content, unsigned frame) {
    Picture p(picture_width, picture_height);
    // Seeding per frame and content makes each picture independent of the order in which pictures
    // are made.
    Lcg random{static_cast<uint32_t>(frame * 7919 + static_cast<unsigned>(content))};
    for (unsigned row = 0; row < picture_height; ++row)
        for (unsigned col = 0; col < picture_width; ++col) {
            const std::size_t at = row * picture_width + col;
            const unsigned x = col + 3 * frame;
            int y = 0, u = 128, v = 128;
            switch (content) {
            case Content::natural: {
                // Shading with a triangle wave, a bright bar, a dark disc and
                // a little sensor noise.
                const int wave = static_cast<int>((x * 5) % 64) - 32;
                // The wave runs from -32 to 31 and is folded to 0 to 32, so the shading spans 40
                // to 198 and stays below the bar's 220.
                y = 40 + static_cast<int>(row) * 2 + (wave < 0 ? -wave : wave);
                u = 100 + static_cast<int>(x) / 3;
                v = 150 - static_cast<int>(row) / 2;
                // The bar is made of 24 by 16 tiles stepping diagonally. The disc test comes after
                // it, so the disc wins where they overlap.
                if ((x / 24 + row / 16) % 4 == 0) y = 220, u = 90, v = 200;
                const int dx = static_cast<int>(x % 48) - 24, dy = static_cast<int>(row % 40) - 20;
                if (dx * dx + dy * dy < 90) y = 20, u = 160, v = 110;
                // One draw per pixel, also inside bar and disc, gives n from -4 to 4. A byte of 60
                // gives 60 % 9 - 4 = 2, so y rises by 2, u by 1, and v falls by 1.
                const int n = static_cast<int>(random.next() % 9) - 4;
                y += n, u += n / 2, v -= n / 2;
                break;
            }
            case Content::noise:
                // The comma operator fixes the order of the three draws; as arguments of one call
                // their order would be unspecified and the checksums could differ between
                // compilers.
                y = random.next(), u = random.next(), v = random.next();
                break;
            case Content::flat:
                y = 77 + static_cast<int>(frame), u = 140, v = 100;
                break;
            case Content::edges:
                // The xor binds tighter than the conditional, so this is a checkerboard of tiles 5
                // wide and 3 high, whose edges fall at changing places within the 4 by 4 blocks.
                y = ((x / 5) % 2 != 0) ^ ((row / 3) % 2 != 0) ? 250 : 5;
                u = (x / 8) % 2 != 0 ? 30 : 220;
                v = row < picture_height / 2 ? 240 : 16;
                break;
            }
            auto clamp = [](int value) { return static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value); };
            p.y[at] = clamp(y);
            p.u[at] = clamp(u);
            p.v[at] = clamp(v);
        }
    return p;
}

// Quality step -3 ("---") to +3 ("+++") from the defaults.
QualitySettings quality_step(int step) {
    // At most one of the loops runs: step -2 calls step_coarser twice, and step 0 returns the
    // defaults.
    QualitySettings q;
    for (int i = 0; i < step; ++i) step_finer(q);
    for (int i = 0; i > step; --i) step_coarser(q);
    return q;
}

struct Pinned {
    uint32_t bytes;     // of the three records together
    uint64_t checksum;  // FNV-1a over the three records in turn
};

// Every call starts with a new encoder, so state carries across its three frames but not between
// quality steps or contents. A failed encode is reported by EXPECT_EQ and the loop goes on, since
// ASSERT_EQ cannot be used in a function that returns a value.
Pinned encode_three_frames(Content content, int step, bool grey) {
    auto encoder = std::make_unique<FrameEncoder>();
    Pinned pinned{0, fnv_basis};
    for (unsigned frame = 0; frame < 3; ++frame) {
        EXPECT_EQ(encode_picture(*encoder, make_picture(content, frame), grey, quality_step(step)), StripCheck::ok);
        pinned.bytes += encoder->record_length();
        // The record is hashed before the next picture goes through the same encoder. The chained
        // checksum therefore also depends on the order of the frames.
        pinned.checksum = fnv1a(pinned.checksum, encoder->record());
    }
    return pinned;
}

struct Case {
    Content content;
    bool grey;
    // Indexed by step + 3, so entry 3 holds the default settings.
    Pinned by_step[7];  // "---" .. "+++"
};

// clang-format off
const Case pinned_cases[] = {
    {Content::natural, false, {{4450, 0x7a3b0eff1ebd865aull}, {4602, 0xfffc80d313f2fdcaull}, {5272, 0x01ad428a4259a1acull}, {5678, 0x03d202ce84651044ull}, {7414, 0xb27f9c00186e7b38ull}, {10047, 0x43a33f33aea76d5full}, {10893, 0xd87759285297fc31ull}}},
    {Content::natural, true, {{3601, 0x5d863622b78f9abbull}, {3752, 0x0064de492a5ced94ull}, {4422, 0x07a6390ef3a51981ull}, {4829, 0xa83627ac96c514eeull}, {5530, 0xa0b077fba535084cull}, {6216, 0x2906a73a59c3bfb2ull}, {6596, 0x6ad095c2282a59ecull}}},
    {Content::noise, false, {{8149, 0xc9c6b6738f262d49ull}, {10019, 0xb7f109e35b3cf886ull}, {11373, 0xa2113a63803785ecull}, {13546, 0xf1b402b845bae3d8ull}, {22678, 0xc1536432b71e8264ull}, {46797, 0xf1abee3862748874ull}, {48986, 0x64bf83c21284072cull}}},
    {Content::noise, true, {{6600, 0x6e39bb8be3529eabull}, {8469, 0x944bcaa2b352e7bfull}, {9823, 0x1c2efa26adba186cull}, {11996, 0x6ec03fa614b63c63ull}, {15348, 0xe312fb561381fcf5ull}, {17594, 0x43f784c4999b82e4ull}, {19783, 0xdc3f41085271de2cull}}},
    {Content::flat, false, {{1377, 0x64f0498abb7744c9ull}, {1377, 0x64f0498abb7744c9ull}, {1377, 0x64f0498abb7744c9ull}, {1377, 0x64f0498abb7744c9ull}, {1521, 0x17ede42b1fe80127ull}, {1521, 0x17ede42b1fe80127ull}, {1521, 0x17ede42b1fe80127ull}}},
    {Content::flat, true, {{801, 0xccda59415574bd84ull}, {801, 0xccda59415574bd84ull}, {801, 0xccda59415574bd84ull}, {801, 0xccda59415574bd84ull}, {801, 0xccda59415574bd84ull}, {801, 0xccda59415574bd84ull}, {801, 0xccda59415574bd84ull}}},
    {Content::edges, false, {{7524, 0x6e76867fd12654fdull}, {8281, 0x2920d1275085e269ull}, {10686, 0x32b80f51eb38851bull}, {10795, 0xa08787559c162cbbull}, {11888, 0x89cee20ab6ba602eull}, {11888, 0x89cee20ab6ba602eull}, {12441, 0x7768a6176e980bfbull}}},
    {Content::edges, true, {{5865, 0x9b3f7d6451c64033ull}, {6622, 0xfb21b2c239525a9bull}, {9028, 0xdbfad19220b57658ull}, {9136, 0x9ed631c297c2738bull}, {9884, 0x41af8b811b804226ull}, {9884, 0x41af8b811b804226ull}, {10435, 0xadb60164d8b2516eull}}},
};
// clang-format on

TEST(PinnedRecords, EveryQualityStepColourAndGrey) {
    // Collects the results in the syntax of pinned_cases, so that after an intended change of the
    // output the printed rows can replace the old ones.
    std::string table;
    bool all_equal = true;
    for (const Case& c : pinned_cases) {
        // Must stay in the order of the Content enumerators.
        static const char* const names[] = {"natural", "noise", "flat", "edges"};
        table += std::string("    {Content::") + names[static_cast<int>(c.content)] + (c.grey ? ", true, {" : ", false, {");
        for (int step = -3; step <= 3; ++step) {
            const Pinned got = encode_three_frames(c.content, step, c.grey);
            const Pinned& want = c.by_step[step + 3];
            // The longest entry has 37 characters, with a ten-digit length, and fits with its
            // terminator.
            char entry[48];
            // The checksum is padded to 16 digits to line up with the table, and cast because
            // uint64_t need not be unsigned long long, which %llx expects.
            std::snprintf(entry, sizeof entry, "{%u, 0x%016llxull}, ", got.bytes,
                          static_cast<unsigned long long>(got.checksum));
            table += entry;
            // A mismatch is only noted, so the remaining steps and contents still run and the
            // table comes out complete.
            if (got.bytes != want.bytes || got.checksum != want.checksum) all_equal = false;
        }
        table += "}},\n";
    }
    EXPECT_TRUE(all_equal) << "records now:\n" << table;
}

}  // namespace
}  // namespace kaz::encoder
