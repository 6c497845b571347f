// Reading streams through the input ring: read sizes, record lengths, the end
// of a stream, and damaged or truncated files.
#include <gtest/gtest.h>

#include "player_fixture.h"

namespace kaz::player::testing {
namespace {

using platform::Service;
using platform::TestMachine;

std::vector<uint32_t> read_results(const TestMachine& machine) {
    std::vector<uint32_t> got;
    for (const auto& e : machine.trace_of(Service::read_file)) got.push_back(e.result);
    return got;
}

// Plays `clip` once, unpaced, in 1024 x 768 so that no frame is cut.
PlayerRun play_once(TestMachine& machine, const Bytes& clip) {
    machine.add_file("CLIP.KAZ", clip);
    return run_player(machine, " CLIP.KAZ 105 F O");
}

TEST(StreamReading, SmallRecordsTakeOneReadEach) {
    // 64 x 64: 256 blocks, so each record is 24 + 259 = 283 bytes.
    const Bytes record = grey_v11_record({.width = 64, .height = 64});
    ASSERT_EQ(record.size(), 283u);
    TestMachine machine;
    const PlayerRun run = play_once(machine, concat({record, record}));
    EXPECT_EQ(run.result.exit_code, 0);
    EXPECT_EQ(run.player->play.frame_count, 2);
    // Each fill also takes the next record's magic and length; the last comes
    // back eight bytes short, and the fill after it reads nothing.
    EXPECT_EQ(read_counts(machine), (std::vector<uint32_t>{8, 283, 283, 283}));
    EXPECT_EQ(read_results(machine), (std::vector<uint32_t>{8, 283, 275, 0}));
}

TEST(StreamReading, LargeRecordsAreRefilledHalfARingAtATime) {
    // 1024 x 768: 192 strips of 256 one-byte blocks, 49,152 bitstream bytes.
    const Bytes record = grey_v11_record({.width = 1024, .height = 768});
    const uint32_t length = static_cast<uint32_t>(record.size());
    TestMachine machine;
    const PlayerRun run = play_once(machine, concat({record, record}));
    EXPECT_EQ(run.player->play.frame_count, 2);

    // Per record: one 16 KB read at the start; a refill of 8 KB whenever the
    // reader has passed into the other half (after strips 32, 64, ..., 160);
    // the 27 bytes left come with the refill after the last strip.
    ASSERT_EQ(length, 16384u + 4 * 8192u + 27u);
    const std::vector<uint32_t> one_record{16384, 8192, 8192, 8192, 8192, 27};
    std::vector<uint32_t> expected{8};
    expected.insert(expected.end(), one_record.begin(), one_record.end());
    expected.insert(expected.end(), one_record.begin(), one_record.end());
    expected.push_back(16384);  // the fill that finds the end
    EXPECT_EQ(read_counts(machine), expected);
    EXPECT_EQ(machine.trace_of(Service::read_file)[6].result, 27u);
    EXPECT_EQ(machine.trace_of(Service::read_file)[12].result, 19u);
}

TEST(StreamReading, NextLengthIsTakenAcrossAShortFinalRead) {
    // A record of 16,386 bytes: the whole-ring read takes 16,384 of them and
    // the last read only two, the top half of the next record's length.
    const FrameShape shape{.width = 8, .height = 8};
    Bytes bits(16386 - 24, 0);
    const Bytes first = make_record(stream::version_1_1, shape, bits);
    ASSERT_EQ(first.size(), 16386u);
    const Bytes second = grey_v11_record(shape);
    TestMachine machine;
    const PlayerRun run = play_once(machine, concat({first, second, second}));
    EXPECT_EQ(run.player->play.frame_count, 3);
    EXPECT_EQ(read_counts(machine), (std::vector<uint32_t>{8, 16384, 2, uint32_t(second.size()),
                                                           uint32_t(second.size()), uint32_t(second.size())}));
}

TEST(StreamReading, OneRecordStreamShowsItsFrameThenStartsAgain) {
    TestMachine machine;
    machine.add_file("CLIP.KAZ", grey_v11_record({.frame_time = 300}));
    machine.add_key(500'000, platform::key_for('q'));
    const PlayerRun run = run_player(machine, " CLIP.KAZ");
    EXPECT_EQ(run.result.exit_code, 0);
    const auto opens = machine.trace_of(Service::open_file);
    ASSERT_GE(opens.size(), 2u);
    // The second play opens the file only once the frame's 300 ms are over.
    const auto waits = machine.trace_of(Service::start_event_wait);
    ASSERT_GE(waits.size(), 1u);
    EXPECT_GE(opens[1].at_us, waits[0].at_us + 300'000);
}

TEST(StreamReading, EightByteFileEndsThePlayAtOnce) {
    const Bytes record = grey_v11_record({});
    const Bytes prefix(record.begin(), record.begin() + 8);
    TestMachine machine;
    const PlayerRun run = play_once(machine, prefix);
    EXPECT_EQ(run.result.exit_code, 0);
    EXPECT_EQ(run.result.console, banner);
    EXPECT_EQ(run.player->play.frame_count, 0);
    EXPECT_EQ(read_results(machine), (std::vector<uint32_t>{8, 0}));
    EXPECT_EQ(machine.count(Service::start_event_wait), 0u);

    // Without O the empty play starts again until a key ends it.
    TestMachine looping;
    looping.add_file("CLIP.KAZ", prefix);
    looping.add_key(200'000, platform::key_for('q'));
    EXPECT_EQ(run_player(looping, " CLIP.KAZ").result.exit_code, 0);
    EXPECT_GE(looping.count(Service::open_file), 2u);
}

TEST(StreamReading, ColourModeThreeIsSkippedWithoutWaitOrDrawing) {
    const Bytes skipped = grey_v11_record({.colour_mode = 3, .frame_time = 900, .width = 64, .height = 64}, 7);
    const Bytes shown = grey_v11_record({.frame_time = 40});
    TestMachine machine;
    machine.add_file("CLIP.KAZ", concat({skipped, shown}));
    const PlayerRun run = run_player(machine, " CLIP.KAZ O");
    EXPECT_EQ(run.player->play.frame_count, 1);
    const auto waits = machine.trace_of(Service::start_event_wait);
    ASSERT_EQ(waits.size(), 1u);
    EXPECT_EQ(waits[0].args[0], 40'000u);
    // Two page flips: one before the first frame, one after the only drawn frame.
    EXPECT_EQ(machine.count(Service::vesa_set_display_start), 1u + 2u);
}

TEST(StreamReading, TablesAreBuiltOncePerVersion) {
    TestMachine machine;
    machine.add_file("CLIP.KAZ", grey_v11_record({.frame_time = 20}));
    machine.add_key(200'000, platform::key_for('q'));
    const PlayerRun run = run_player(machine, " CLIP.KAZ");
    ASSERT_GE(machine.count(Service::open_file), 3u);  // replayed several times
    EXPECT_EQ(run.player->play.table_builds, 1u);
    EXPECT_EQ(run.player->play.built_version, stream::version_1_1);
    EXPECT_EQ(run.player->symbols.version, stream::version_1_1);
    EXPECT_EQ(run.player->version_tables.version, stream::version_1_1);
}

TEST(StreamReading, DamagedRecordLengthsEndTheStreamCleanly) {
    const FrameShape shape{.width = 64, .height = 64};
    const Bytes good = grey_v11_record(shape);
    auto with_length = [](Bytes record, uint32_t length) {
        stream::write_le32(std::span<uint8_t, 4>(record.data() + 4, 4), length);
        return record;
    };
    struct Case {
        const char* what;
        Bytes clip;
        uint16_t frames;
    } cases[] = {
        {"first length 0", with_length(good, 0), 0},
        {"first length 1", with_length(good, 1), 0},
        {"first length 23", with_length(good, 23), 0},
        {"first length above the file", with_length(good, 1'000'000), 1},
        {"first length 4 GB", with_length(good, 0xFFFFFFFF), 1},
        {"second length 0", concat({good, with_length(good, 0), good}), 1},
        {"second length 12", concat({good, with_length(good, 12), good}), 1},
        {"second length 4 GB", concat({good, with_length(good, 0xFFFFFFFF)}), 2},
        {"trailer 0", concat({good, Bytes(good.begin(), good.end() - 4), Bytes(4, 0)}), 2},
        {"cut in the bitstream", Bytes(good.begin(), good.begin() + 100), 1},
        {"cut in the second header", concat({good, Bytes(good.begin(), good.begin() + 13)}), 1},
        {"cut after the second length", concat({good, Bytes(good.begin(), good.begin() + 8)}), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestMachine machine;
        const PlayerRun run = play_once(machine, c.clip);
        EXPECT_TRUE(run.result.terminated);
        EXPECT_EQ(run.result.exit_code, 0);
        EXPECT_EQ(run.result.console, banner);
        EXPECT_EQ(run.player->play.frame_count, c.frames);
        EXPECT_LT(machine.count(Service::read_file), 16u);
    }
}

TEST(StreamReading, ReadErrorInsideAFrameFails) {
    // The third read is the first refill of a large frame.
    TestMachine machine;
    machine.inject_fault(read_error(3));
    const PlayerRun run = play_once(machine, grey_v11_record({.width = 1024, .height = 768}));
    EXPECT_EQ(run.result.exit_code, 1);
    EXPECT_EQ(run.result.console, "File read error.\r\n");
    EXPECT_FALSE(run.result.wait_left_running);
}

}  // namespace
}  // namespace kaz::player::testing
