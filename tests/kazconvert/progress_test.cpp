// The progress line shows on a terminal and nowhere else; --json prints the
// summary on standard output.
#include <gtest/gtest.h>

#include <string>

#include "program_runs.h"

namespace kaz::kazconvert {
namespace {

using testing::ScratchFolder;

TEST(Progress, ALineOnATerminalOnly) {
    if (!testing::have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed";
    if (!testing::shell(ScratchFolder(), "command -v script >/dev/null")) GTEST_SKIP() << "script is not installed";
    ScratchFolder folder;
    ASSERT_TRUE(testing::ffmpeg(folder, "-f lavfi -i testsrc=size=64x48:rate=10 -frames:v 20 -c:v ffv1 clip.mkv"));
    // On a terminal (script gives the program one).
    ASSERT_TRUE(testing::shell(folder, "script -qec \"'" KAZCONVERT_PROGRAM "' clip.mkv -o a.kaz -j 1\" /dev/null"
                                       " > terminal.txt"));
    EXPECT_TRUE(testing::shell(folder, "grep -q 'frame 1 of 20, ' terminal.txt"));
    // --quiet on a terminal, and any run off one, show nothing.
    ASSERT_TRUE(testing::shell(folder, "script -qec \"'" KAZCONVERT_PROGRAM "' clip.mkv -o a.kaz --quiet\" /dev/null"
                                       " > quiet.txt"));
    EXPECT_TRUE(testing::shell(folder, "! grep -q frame quiet.txt"));
    const auto run = testing::run_kazconvert(folder, "clip.mkv -o b.kaz --json");
    ASSERT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(run.out.starts_with("{\"output\": \"b.kaz\", \"frames\": 20, \"bytes\": ")) << run.out;
}

}  // namespace
}  // namespace kaz::kazconvert
