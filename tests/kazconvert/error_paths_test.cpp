// Every way a run can fail: a bad command line (exit 2, the usage line), bad
// input of each kind and a failed write (exit 1, a message naming the file
// and the cause), and in every case an earlier stream of the output's name
// left as it was and no temporary file behind; also when the run is
// interrupted.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "program_runs.h"

namespace kaz::kazconvert {
namespace {

using testing::ffmpeg;
using testing::ffmpeg_hard_picture;
using testing::read_bytes;
using testing::run_kazconvert;
using testing::ScratchFolder;
using testing::write_bytes;

// Bytes standing for the result of an earlier run. Tests write them to out.kaz and compare byte
// for byte afterwards, so even a truncation of the file by a failed run would show.
const std::vector<uint8_t> old_stream = {'o', 'l', 'd'};

// Files in the folder whose names start with the temporary file's prefix.
std::vector<std::string> leftovers(const ScratchFolder& folder) {
    std::vector<std::string> found;
    // The walk goes into subfolders, so a temporary file put in one of them is found too. The
    // trailing dot of the prefix keeps out.kaz itself from matching, and only runs that write to
    // out.kaz can be checked this way.
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder.path())) {
        const std::string name = e.path().filename().string();
        if (name.starts_with(".out.kaz.")) found.push_back(name);
    }
    return found;
}

// No in.mp4 is ever made here. A missing input gives exit 1, so exit 2 also shows that the command
// line is judged before the input is opened. That is why this test needs no ffmpeg. run_kazconvert
// puts -j 2 in front where no -j is given, so the empty string runs as "-j 2" alone.
TEST(ErrorPaths, BadCommandLines) {
    ScratchFolder folder;
    for (const char* args : {"", "in.mp4", "-o out.kaz", "in.mp4 -o", "in.mp4 -o out.kaz --quality 4",
                             "in.mp4 -o out.kaz -q +4", "in.mp4 -o out.kaz --size 100", "in.mp4 -o out.kaz --size 0x10",
                             "in.mp4 -o out.kaz --fit 2000x100", "in.mp4 -o out.kaz --size 10x10 --fit 10x10",
                             "in.mp4 -o out.kaz --fps 0", "in.mp4 -o out.kaz --fps 30 --frame-time 10",
                             "in.mp4 -o out.kaz --frame-time 70000", "in.mp4 -o out.kaz --start 1:75",
                             "in.mp4 -o out.kaz --every 0", "in.mp4 -o out.kaz -j 0", "in.mp4 -o out.kaz --encoder fast",
                             "in.mp4 -o out.kaz --grey=1", "in.mp4 -o out.kaz --bogus", "- - -o out.kaz"}) {
        SCOPED_TRACE(args);
        const auto run = run_kazconvert(folder, args);
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_TRUE(run.err.starts_with("kazconvert: ")) << run.err;
        EXPECT_NE(run.err.find("usage: kazconvert"), std::string::npos) << run.err;
        EXPECT_TRUE(run.out.empty());
    }
    const auto help = run_kazconvert(folder, "--help");
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_NE(help.out.find("--fit-quality"), std::string::npos);
    // The same lone "in.mp4" exits 2 in the loop above for want of an output; --version must win
    // over that.
    const auto version = run_kazconvert(folder, "in.mp4 --version");
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_TRUE(version.out.starts_with("kazconvert ")) << version.out;
}

TEST(ErrorPaths, BadInputsNameTheFileAndTheCauseAndKeepTheOldStream) {
    REQUIRE_FFMPEG();
    ScratchFolder folder;
    ASSERT_TRUE(ffmpeg(folder, "-f lavfi -i testsrc=size=32x32 -frames:v 1 good.png"));
    ASSERT_TRUE(ffmpeg(folder, "-f lavfi -i testsrc=size=32x32:rate=10 -frames:v 3 -pix_fmt yuv420p -f yuv4mpegpipe clip.y4m"));
    ASSERT_TRUE(ffmpeg_hard_picture(folder, "-frames:v 1 -pix_fmt bgr24 hard.bmp"));
    auto png = read_bytes(folder / "good.png");
    // Half of the file keeps the start of the PNG, so it can still be recognised as a picture but
    // not decoded in full.
    write_bytes(folder / "cut.png", std::vector<uint8_t>(png.begin(), png.begin() + static_cast<long>(png.size() / 2)));
    auto y4m = read_bytes(folder / "clip.y4m");
    // A 32x32 yuv420p frame takes 32 * 32 * 3 / 2 = 1536 bytes, so dropping 100 bytes leaves two
    // whole frames and ends inside the third.
    write_bytes(folder / "cut.y4m", std::vector<uint8_t>(y4m.begin(), y4m.end() - 100));
    // The + 1 keeps the newline, so the header line is complete and valid and just no frame
    // follows it.
    const auto header_end = std::find(y4m.begin(), y4m.end(), '\n') + 1;
    write_bytes(folder / "header.y4m", std::vector<uint8_t>(y4m.begin(), header_end));
    write_bytes(folder / "noise.mp4", std::vector<uint8_t>(5000, 0x5A));
    write_bytes(folder / "binary.lst", {'a', 0, 'b', '\n'});
    write_bytes(folder / "empty.lst", {'\n', '\r', '\n'});
    // The first name in names.lst exists and the second does not, so the error has to name the
    // missing picture and not the list. The folder "nothing" is not empty: it holds a file that is
    // no picture.
    ASSERT_TRUE(testing::shell(folder, "mkdir nothing pictures && printf 'good.png\\nmissing.png\\n' > names.lst"
                                       " && printf 'x' > nothing/readme"));

    struct Case {
        const char* args;
        // An empty name means /dev/null as standard input, which is how the "empty input" row gets
        // its zero bytes.
        const char* stdin_file;
        const char* message;  // the whole first line of standard error
    };
    // Frame numbers run on across the inputs: in the last row good.png is frame 1, so the only
    // picture of hard.bmp is reported as frame 2.
    for (const Case& c : {
             Case{"missing.mp4", "", "kazconvert: missing.mp4: No such file or directory"},
             Case{"noise.mp4", "", "kazconvert: noise.mp4: Invalid data found when processing input"},
             Case{"cut.png", "", "kazconvert: cut.png: no picture could be decoded from it"},
             Case{"frame%03d.png", "", "kazconvert: frame%03d.png: No such file or directory"},
             Case{"names.lst", "", "kazconvert: missing.png: No such file or directory"},
             Case{"binary.lst", "", "kazconvert: binary.lst: not a list of names (it holds binary data)"},
             Case{"empty.lst", "", "kazconvert: empty.lst: the list names no pictures"},
             Case{"nothing", "", "kazconvert: nothing: the folder holds no picture files"},
             Case{"-", "cut.y4m", "kazconvert: standard input: the stream ends inside a frame"},
             Case{"cut.y4m", "", "kazconvert: cut.y4m: the stream ends inside a frame"},
             Case{"missing.y4m", "", "kazconvert: missing.y4m: No such file or directory"},
             Case{"-", "good.png", "kazconvert: standard input: not a YUV4MPEG2 stream"},
             Case{"-", "", "kazconvert: standard input: empty input, no YUV4MPEG2 header"},
             Case{"-", "header.y4m", "kazconvert: standard input: no picture could be decoded from it"},
             Case{"good.png --start 10", "", "kazconvert: good.png: no frame within --start and --duration"},
             Case{"good.png hard.bmp -q 3", "",
                  "kazconvert: hard.bmp: frame 2: a strip of it does not fit the player's input ring at quality +3; "
                  "try --quality +2 (or --fit-quality)"},
         }) {
        SCOPED_TRACE(c.args);
        // Written anew for each row, so that a row which damages the file cannot affect the rows
        // after it.
        write_bytes(folder / "out.kaz", old_stream);
        const auto run = run_kazconvert(folder, std::string(c.args) + " -o out.kaz",
                                        *c.stdin_file ? folder / c.stdin_file : "");
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_TRUE(run.err.starts_with(c.message)) << run.err;
        // Exactly one line: no usage text, as a bad command line would bring, and no extra
        // messages from the decoding libraries.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(read_bytes(folder / "out.kaz"), old_stream);
        EXPECT_TRUE(leftovers(folder).empty());
    }
}

// The input is a good picture, so the failure can only come from the output. It counts as a failed
// run (exit 1), not as a bad command line (exit 2).
TEST(ErrorPaths, OutputThatCannotBeWritten) {
    REQUIRE_FFMPEG();
    ScratchFolder folder;
    ASSERT_TRUE(ffmpeg(folder, "-f lavfi -i testsrc=size=32x32 -frames:v 1 good.png"));
    std::filesystem::create_directory(folder.path() / "taken.kaz");
    for (const auto& [args, message] :
         std::vector<std::pair<std::string, std::string>>{
             {"-o nofolder/out.kaz", "kazconvert: nofolder/out.kaz: No such file or directory"},
             {"-o taken.kaz", "kazconvert: taken.kaz: is a folder"}}) {
        SCOPED_TRACE(args);
        const auto run = run_kazconvert(folder, "good.png " + args);
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_TRUE(run.err.starts_with(message)) << run.err;
    }
}

// The same picture at +3 without --fit-quality is refused in the bad input test above. Here it
// comes twice, so each frame must be stepped down and reported for itself, numbered across the
// inputs.
TEST(ErrorPaths, FitQualitySaysWhichFramesItSteppedDown) {
    REQUIRE_FFMPEG();
    ScratchFolder folder;
    ASSERT_TRUE(ffmpeg_hard_picture(folder, "-frames:v 1 -pix_fmt bgr24 hard.bmp"));
    const auto run = run_kazconvert(folder, "hard.bmp hard.bmp -q 3 --fit-quality --json -o out.kaz");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // The whole of standard error is compared, so the messages must come in frame order and with
    // nothing else between them.
    EXPECT_EQ(run.err,
              "kazconvert: hard.bmp: frame 1 stepped down to quality +2 to fit the player's input ring\n"
              "kazconvert: hard.bmp: frame 2 stepped down to quality +2 to fit the player's input ring\n");
    // The JSON is searched as text, not parsed: the comma and the closing brace in these strings
    // tie the test to the spacing and to frames_stepped_down being the last member.
    EXPECT_NE(run.out.find("\"frames\": 2,"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\"frames_stepped_down\": 2}"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\"bits_per_pixel\": "), std::string::npos) << run.out;
    // The same frames as --quality 2 gives them.
    const auto stepped = read_bytes(folder / "out.kaz");
    // This run has no --fit-quality, so its exit 0 shows that the picture does fit at +2.
    ASSERT_EQ(run_kazconvert(folder, "hard.bmp hard.bmp -q 2 -o q2.kaz").exit_code, 0);
    EXPECT_EQ(stepped, read_bytes(folder / "q2.kaz"));
}

// An interrupt in the middle of a run (the source still arriving on standard
// input) leaves the earlier stream and no temporary file.
TEST(ErrorPaths, InterruptedRunKeepsTheOldStream) {
    REQUIRE_FFMPEG();
    ScratchFolder folder;
    ASSERT_TRUE(ffmpeg(folder, "-f lavfi -i testsrc=size=64x48:rate=10 -frames:v 5 -pix_fmt yuv420p -f yuv4mpegpipe clip.y4m"));
    write_bytes(folder / "out.kaz", old_stream);
    const auto y4m = read_bytes(folder / "clip.y4m");

    int to_child[2];
    ASSERT_EQ(pipe(to_child), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child is started without a shell, unlike in run_kazconvert, so that the pid is the
    // program's own: the signal goes straight to it and waitpid reports how it ended. _exit leaves
    // without running the test program's exit handlers or flushing its copied buffers a second
    // time.
    if (child == 0) {
        dup2(to_child[0], 0);
        close(to_child[0]);
        close(to_child[1]);
        if (chdir(folder.path().c_str()) != 0) _exit(127);
        execl(KAZCONVERT_PROGRAM, "kazconvert", "-", "-o", "out.kaz", "-j", "2", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(to_child[0]);
    // Most of the stream, then nothing more: the run waits for the rest.
    const std::size_t part = y4m.size() - 1000;
    ASSERT_EQ(write(to_child[1], y4m.data(), part), static_cast<ssize_t>(part));
    bool temporary_seen = false;
    // Waits up to 200 * 50 ms = 10 s for the temporary file. Without having seen it, the check for
    // leftovers at the end would also pass for a run interrupted before it had anything to remove.
    for (int i = 0; i < 200 && !temporary_seen; ++i) {
        temporary_seen = !leftovers(folder).empty();
        if (!temporary_seen) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(temporary_seen);
    kill(child, SIGINT);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Closed only after the child has ended. Closed earlier, it would give the child an end of
    // input, and the run could fail on the cut frame instead of being ended by the signal.
    close(to_child[1]);
    // The program has to die of SIGINT itself after tidying up; a plain exit with some code does
    // not pass, as a caller could not tell it from an ordinary failure.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT);
    EXPECT_EQ(read_bytes(folder / "out.kaz"), old_stream);
    EXPECT_TRUE(leftovers(folder).empty());
}

}  // namespace
}  // namespace kaz::kazconvert
