// Damaged streams play to their end, or loop, without a crash, a hang or an
// access outside the ring or the card.
#include <gtest/gtest.h>

#include <random>

#include "encoded_clip.h"
#include "player_fixture.h"

namespace kaz::player::testing {
namespace {

using platform::TestMachine;

Bytes random_bytes(size_t count, unsigned seed) {
    std::mt19937 random(seed);
    Bytes bytes(count);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}

// A truncated file whose header claims a huge frame and a huge record: the
// strips after the file's end would be drawn from stale ring bytes only, so the
// frame stops once a whole ring of such bytes is behind it, and the stream then
// ends as any truncated stream does.
TEST(DamagedStreams, TruncatedHugeFrameStopsAfterTheFileEnds) {
    Bytes clip = make_record(stream::version_1_1, {.colour_mode = 1, .width = 65532, .height = 65532},
                             random_bytes(3000, 9));
    clip.resize(clip.size() - 4);                         // no trailer: the file ends inside the record
    const uint32_t claimed = 0xFFFFFF00u;                 // a length that would hold the frame
    for (int i = 0; i < 4; ++i) clip[4 + i] = static_cast<uint8_t>(claimed >> (8 * i));
    for (const char* tail : {" CLIP.KAZ F O", " CLIP.KAZ 111 X F O"}) {
        SCOPED_TRACE(tail);
        // A one-strip frame shows how many window addresses the rest of a play takes.
        TestMachine one_strip;
        one_strip.add_file("CLIP.KAZ", grey_v11_record({.width = 8, .height = 4}));
        run_player(one_strip, tail);
        const size_t one_strip_calls = one_strip.count(platform::Service::video_window);

        TestMachine machine;
        machine.add_file("CLIP.KAZ", clip);
        const PlayerRun run = run_player(machine, tail);
        EXPECT_TRUE(run.result.terminated);
        EXPECT_EQ(run.result.exit_code, 0);
        EXPECT_EQ(run.player->play.frame_count, 1);
        // (3,000 + 16,384) bytes at 4 bits a block are fewer than 3 strips of
        // 16,383 blocks; without the stop some 8,000 strips would be decoded.
        EXPECT_LE(machine.count(platform::Service::video_window), one_strip_calls + 3);
    }
}

TEST(DamagedStreams, PlayToTheirEnd) {
    const Bytes good = encoded_record(64, 48, 0, 1);
    auto with_header = [&](uint16_t width, uint16_t height, uint16_t colour_mode, const Bytes& bits) {
        return make_record(stream::version_3_0, {.colour_mode = colour_mode, .width = width, .height = height}, bits);
    };
    struct Case {
        const char* what;
        Bytes clip;
        uint16_t frames;
    } cases[] = {
        {"random bitstream", concat({with_header(64, 48, 2, random_bytes(600, 1)), good}), 2},
        {"random bitstream, grey", concat({with_header(640, 480, 1, random_bytes(10000, 2)), good}), 2},
        {"random after the first header", concat({Bytes(good.begin(), good.begin() + 20), random_bytes(5000, 3)}), 1},
        {"wider than any screen", concat({with_header(4092, 64, 0, random_bytes(70000, 4)), good}), 2},
        {"taller than any screen", concat({with_header(64, 4092, 0, random_bytes(70000, 4)), good}), 2},
        // Frames that cannot be in their records are passed over.
        {"more blocks than the record holds", concat({with_header(1024, 1024, 1, random_bytes(30000, 8)), good}), 1},
        {"four blocks in two bytes", concat({with_header(8, 8, 1, Bytes(2, 0)), good}), 2},
        {"four blocks in one byte", concat({with_header(8, 8, 1, Bytes(1, 0)), good}), 1},
        {"largest header sizes", concat({with_header(65532, 65532, 2, random_bytes(70000, 8)), good}), 1},
        {"strips larger than half the ring", concat({with_header(1024, 16, 2, random_bytes(40000, 5)), good}), 2},
        {"width below one block", concat({with_header(2, 480, 2, random_bytes(100, 6)), good}), 2},
        {"random file after the magic", concat({Bytes{'K', 'A', 'Z', 0x30}, random_bytes(30000, 7)}), 0xFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* tail : {" CLIP.KAZ F O", " CLIP.KAZ 117 X F O", " CLIP.KAZ 103 B X F O"}) {
            SCOPED_TRACE(tail);
            TestMachine machine;
            machine.add_file("CLIP.KAZ", c.clip);
            const PlayerRun run = run_player(machine, tail);
            EXPECT_TRUE(run.result.terminated);
            EXPECT_EQ(run.result.exit_code, 0);
            EXPECT_EQ(run.result.console, banner);
            if (c.frames != 0xFFFF) {
                EXPECT_EQ(run.player->play.frame_count, c.frames);
            }
        }
    }
}

}  // namespace
}  // namespace kaz::player::testing
