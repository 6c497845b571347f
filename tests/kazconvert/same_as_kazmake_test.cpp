// Given the same 24-bit pictures, quality and frame time, kazconvert writes
// kazmake's stream byte for byte, on one thread and on many.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bitmap_fixtures.h"
#include "converter/converter.h"
#include "platform/test_machine.h"
#include "program_runs.h"

namespace kaz::kazconvert {
namespace {

using converter::testing::Colour;
using testing::ScratchFolder;

// Smooth gradients, hard edges and some grain, so that every block mode
// and both chroma syntaxes turn up.
Colour scene(unsigned x, unsigned y, unsigned seed) {
    // A hash of position and seed stands in for random numbers, so a pixel has the same grain
    // whenever and in whatever order it is asked for. Unsigned overflow wraps, as the mixing
    // needs.
    uint32_t h = (x * 73856093u) ^ (y * 19349663u) ^ (seed * 83492791u);
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    const unsigned grain = (h >> 24) & 31;
    // Every third 12 x 10 tile along a row or column is a square, and the seed shifts which ones.
    const bool square = ((x / 12) + (y / 10) + seed) % 3 == 0;
    // The remainder makes hard edges in the gradients: with seed 0 the first value is 255 at x =
    // 85 and 2 at x = 86. Grain is at most 31, so 255 - grain * 4 stays at 131 or above.
    return {static_cast<uint8_t>((x * 3 + seed * 40 + (square ? 90 : 0)) % 256),
            static_cast<uint8_t>((y * 5 + grain) % 256),
            static_cast<uint8_t>(square ? 255 - grain * 4 : (x + y) % 256)};
}

struct Frame {
    const char* name;
    unsigned width, height;
};

// Runs kazmake's own program on a test machine and returns the stream it writes, named after the
// list. The bitmaps must be in the order of the frames. Failure is only an EXPECT here, since
// gtest's ASSERT cannot be used in a function that returns a value.
std::vector<uint8_t> kazmake_stream(const std::vector<Frame>& frames, const std::vector<std::vector<uint8_t>>& bitmaps,
                                    const std::string& options) {
    platform::TestMachine machine;
    std::string list;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        machine.add_file(frames[i].name, bitmaps[i]);
        list += std::string(frames[i].name) + "\r\n";
    }
    machine.add_file("FRAMES.LST", std::vector<uint8_t>(list.begin(), list.end()));
    std::vector<std::string> args{"FRAMES.LST"};
    // All options travel as one argument, as in "++ B", and an empty one is left out.
    if (!options.empty()) args.push_back(options);
    machine.set_arguments(args);
    const auto run = machine.run(converter::converter_program);
    EXPECT_EQ(run.exit_code, 0) << run.console;
    return machine.file("FRAMES.KAZ");
}

TEST(SameAsKazmake, ListOfBitmapsOfSeveralSizesAndQualities) {
    // All sides are multiples of 4 and none is over 1024, so kazconvert has nothing to scale or
    // pad. The first and last frames share a size but not a seed, so their pixels differ.
    const std::vector<Frame> frames = {{"F1.BMP", 64, 48}, {"F2.BMP", 100, 60}, {"F3.BMP", 4, 4},
                                       {"F4.BMP", 256, 128}, {"F5.BMP", 1024, 12}, {"F6.BMP", 64, 48}};
    ScratchFolder folder;
    std::vector<std::vector<uint8_t>> bitmaps;
    std::string list;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const unsigned seed = static_cast<unsigned>(i);
        bitmaps.push_back(converter::testing::make_bmp({.width = frames[i].width, .height = frames[i].height},
                                                       [seed](unsigned x, unsigned y) { return scene(x, y, seed); }));
        testing::write_bytes(folder / frames[i].name, bitmaps[i]);
        list += std::string(frames[i].name) + "\n";  // LF only, as ls writes it
    }
    testing::write_bytes(folder / "frames.lst", std::vector<uint8_t>(list.begin(), list.end()));

    struct Case {
        int quality;
        const char* kazmake_options;  // the same quality and frame time in kazmake's words
        const char* kazconvert_options;
    };
    // One plus or minus stands for each quality step, a number for the frame time in milliseconds,
    // and B for grey. In the last case 25 frames a second are 1000 / 25 = 40 ms each.
    for (const Case& c : {Case{0, "", ""}, Case{1, "+", "-q 1"}, Case{3, "+++", "--quality 3"},
                          Case{-2, "--", "--quality=-2"}, Case{0, "250", "--frame-time 250"},
                          Case{2, "++ B", "-q 2 --grey"}, Case{-3, "--- 40", "-q -3 --fps 25"}}) {
        SCOPED_TRACE(c.kazconvert_options);
        const auto expected = kazmake_stream(frames, bitmaps, c.kazmake_options);
        // Makes sure kazmake coded every frame, so that the comparison below is not made against
        // an empty or short stream.
        ASSERT_EQ(testing::records_of(expected).size(), frames.size());
        for (const char* jobs : {"-j 1", "-j 8"}) {
            SCOPED_TRACE(jobs);
            const auto run = testing::run_kazconvert(
                folder, std::string("frames.lst -o out.kaz ") + c.kazconvert_options + " " + jobs);
            // Each run writes the same out.kaz, so a failed one must stop here, before the stream
            // of an earlier run is compared in its place.
            ASSERT_EQ(run.exit_code, 0) << run.err;
            EXPECT_EQ(testing::read_bytes(folder / "out.kaz"), expected);
        }
    }
}

TEST(SameAsKazmake, SingleBitmapShownFiveSeconds) {
    ScratchFolder folder;
    const auto bmp = converter::testing::make_bmp({.width = 32, .height = 16},
                                                  [](unsigned x, unsigned y) { return scene(x, y, 7); });
    testing::write_bytes(folder / "one.bmp", bmp);
    platform::TestMachine machine;
    machine.add_file("ONE.BMP", bmp);
    machine.set_arguments({"ONE.BMP"});
    ASSERT_EQ(machine.run(converter::converter_program).exit_code, 0);
    // Neither program is given a frame time, so this compares their defaults for a single picture.
    const auto run = testing::run_kazconvert(folder, "one.bmp -o one.kaz");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(testing::read_bytes(folder / "one.kaz"), machine.file("ONE.KAZ"));
    // Read from kazmake's stream, but the equality above makes it hold for kazconvert's as well.
    EXPECT_EQ(testing::frame_times(machine.file("ONE.KAZ")), std::vector<uint16_t>{5000});
}

}  // namespace
}  // namespace kaz::kazconvert
