// Long runs of both programs: thousands of frames through one player and one
// converter, with the output checked against shorter runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "reliability_support.h"

namespace kaz::reliability {
namespace {

// The soak's length, and a tenth of it to compare against.
constexpr unsigned soak_frames = 2000;
constexpr unsigned short_frames = 200;

// A stream of `count` frames made by the converter from distinct bitmaps.
Bytes converted_stream(unsigned count, const std::string& options = " 20") {
    platform::TestMachine machine(quiet_machine());
    machine.add_file("FRAMES.LST", add_frame_bitmaps(machine, 0, count));
    const platform::RunResult result = run_kazmake(machine, " FRAMES.LST" + options);
    EXPECT_EQ(result.exit_code, 0) << result.console;
    return machine.file("FRAMES.KAZ");
}

// The converter keeps one value from frame to frame (the luma sum of the last
// block coded, which steers the first block of the next frame), so a list
// split in two is compared as follows.  The first half's run is the full run's
// first records exactly.  The second half's run starts from a fresh value,
// so only its first record may differ in its bits, and from its second record
// on both runs are back in step.  At the finest detail level that value is
// neither read nor kept, and the two halves join to the full run byte for byte.
TEST(SoakConverter, ListOf2000EqualsTheListSplitInTwo) {
    const std::vector<Bytes> full = records_of(converted_stream(soak_frames));
    ASSERT_EQ(full.size(), soak_frames);

    platform::TestMachine machine(quiet_machine());
    const unsigned half = soak_frames / 2;
    machine.add_file("FIRST.LST", add_frame_bitmaps(machine, 0, half));
    machine.add_file("SECOND.LST", add_frame_bitmaps(machine, half, soak_frames - half));
    ASSERT_EQ(run_kazmake(machine, " FIRST.LST 20").exit_code, 0);
    ASSERT_EQ(run_kazmake(machine, " SECOND.LST 20").exit_code, 0);
    const std::vector<Bytes> first = records_of(machine.file("FIRST.KAZ"));
    const std::vector<Bytes> second = records_of(machine.file("SECOND.KAZ"));
    ASSERT_EQ(first.size(), half);
    ASSERT_EQ(second.size(), soak_frames - half);

    for (unsigned i = 0; i < half; ++i) ASSERT_EQ(first[i], full[i]) << "frame " << i;
    // The join: the same magic, length field position, frame time and size.
    const Bytes& joined = second[0];
    const Bytes& expected = full[half];
    ASSERT_GE(joined.size(), 24u);
    EXPECT_TRUE(std::equal(joined.begin(), joined.begin() + 4, expected.begin()));
    EXPECT_TRUE(std::equal(joined.begin() + 8, joined.begin() + 12, expected.begin() + 8));  // mode, time
    EXPECT_TRUE(std::equal(joined.begin() + 16, joined.begin() + 20, expected.begin() + 16));  // size
    for (unsigned i = 1; i < second.size(); ++i) ASSERT_EQ(second[i], full[half + i]) << "frame " << half + i;

    // Finest detail: the halves join exactly.
    const Bytes fine_full = converted_stream(soak_frames, " 20 + + +");
    ASSERT_EQ(run_kazmake(machine, " FIRST.LST 20 + + +").exit_code, 0);
    ASSERT_EQ(run_kazmake(machine, " SECOND.LST 20 + + +").exit_code, 0);
    EXPECT_EQ(join({machine.file("FIRST.KAZ"), machine.file("SECOND.KAZ")}), fine_full);
}

TEST(SoakConverter, EveryFrameOfTheListIsNamedOnce) {
    platform::TestMachine machine(quiet_machine());
    machine.add_file("FRAMES.LST", add_frame_bitmaps(machine, 0, soak_frames));
    const platform::RunResult result = run_kazmake(machine, " FRAMES.LST");
    ASSERT_EQ(result.exit_code, 0);
    std::string expected = "creating file: FRAMES.KAZ\r\n";
    for (unsigned i = 0; i < soak_frames; ++i) expected += frame_name(i) + " compressed.\r\n";
    EXPECT_EQ(result.console.substr(0, expected.size()), expected);
}

// --- the player -----------------------------------------------------------------

// Heap allocations made while a block of code runs, counted by the operator
// new below.  Only this file's tests look at the count.
std::size_t allocations = 0;

struct PlayOutcome {
    PlayerRun run;
    Bytes shown;
    std::size_t allocations_while_playing = 0;
};

PlayOutcome play(const Bytes& stream, const std::string& tail) {
    platform::TestMachine machine(quiet_machine());
    machine.add_file("CLIP.KAZ", stream);
    PlayOutcome outcome;
    outcome.run.player = std::make_unique<player::Player>(machine);
    machine.set_command_tail(tail);
    const std::size_t before = allocations;
    outcome.run.result = machine.run([&](platform::Machine&) { outcome.run.player->run(); });
    outcome.allocations_while_playing = allocations - before;
    outcome.shown = shown_page(machine.card(), outcome.run.player->geometry);
    return outcome;
}

// 2,000 frames in F mode play through one ring and one set of tables: every
// frame is drawn, the last one shows exactly as it does when played alone,
// and the run allocates no more than a run of 200 frames does (nothing is
// allocated per frame).
TEST(SoakPlayer, Plays2000FramesLikeTheLastFrameAlone) {
    const std::vector<Bytes> records = records_of(converted_stream(soak_frames));
    ASSERT_EQ(records.size(), soak_frames);
    const std::vector<Bytes> short_records(records.end() - short_frames, records.end());

    for (const char* tail : {" CLIP.KAZ F O", " CLIP.KAZ 111 F O X"}) {
        SCOPED_TRACE(tail);
        const PlayOutcome whole = play(join(records), tail);
        const PlayOutcome tenth = play(join(short_records), tail);
        const PlayOutcome last = play(records.back(), tail);
        for (const PlayOutcome* o : {&whole, &tenth, &last}) {
            EXPECT_TRUE(o->run.result.terminated);
            EXPECT_EQ(o->run.result.exit_code, 0);
            EXPECT_FALSE(o->run.result.wait_left_running);
        }
        EXPECT_EQ(whole.run.player->play.frame_count, soak_frames);
        EXPECT_EQ(tenth.run.player->play.frame_count, short_frames);
        EXPECT_EQ(whole.shown, last.shown);
        EXPECT_EQ(tenth.shown, last.shown);
        EXPECT_EQ(whole.allocations_while_playing, tenth.allocations_while_playing);
    }
}

}  // namespace
}  // namespace kaz::reliability

// Counting replacements of the global allocation functions; everything else
// is the default behaviour.  gcc takes the free() inside a replaced operator
// delete for a mismatch once it sees both ends inlined; the pair is matched.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    ++kaz::reliability::allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
