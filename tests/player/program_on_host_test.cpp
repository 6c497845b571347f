// kazshow itself on the host, run from a scratch folder (the window, where the
// build has one, on SDL's offscreen driver).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "player/player.h"

namespace kaz::player {
namespace {

namespace fs = std::filesystem;

const fs::path kazshow = fs::path(KAZ_BINARY_DIR) / "player" / "kazshow";

struct ProgramRun {
    int status = -1;  // 124: still running when the time ran out
    std::string out;
    std::string err;
};

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class KazshowOnHost : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(kazshow)) GTEST_SKIP() << "kazshow is not built";
        dir_ = fs::path(KAZ_BINARY_DIR) / "tests" / "player" /
               ("host_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }

    // A program that waits for ever is stopped after a generous time, which
    // no sound run comes near.  The graphics drivers that the window loads
    // keep allocations to the end of the process, so a sanitizer build checks
    // this run for everything but leaks.
    ProgramRun run(const std::string& arguments) {
        const fs::path out = dir_ / "stdout.txt", err = dir_ / "stderr.txt";
        const std::string line = "cd '" + dir_.string() +
                                 "' && ASAN_OPTIONS=\"${ASAN_OPTIONS:-}:detect_leaks=0\" SDL_VIDEODRIVER=offscreen timeout 60 " +
                                 kazshow.string() + " " + arguments + " > '" + out.string() + "' 2> '" +
                                 err.string() + "' < /dev/null";
        const int raw = std::system(line.c_str());
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out), slurp(err)};
    }

    fs::path dir_;
};

TEST_F(KazshowOnHost, HelpFormsPrintTitleAndUsage) {
    for (const char* asked : {"/?", "--help"}) {
        SCOPED_TRACE(asked);
        const ProgramRun r = run(std::string("'") + asked + "'");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, std::string(title_line) + "\r\n\r\n" + usage_line + "\r\n");
        EXPECT_EQ(r.err, "");
    }
}

// A FIFO or a device as the stream ends the run at once with the open-failure
// message and exit code 1, the cause on standard error.
TEST_F(KazshowOnHost, FifoAndDeviceAreRefusedAtOnce) {
    ASSERT_EQ(::mkfifo((dir_ / "pipe.kaz").c_str(), 0600), 0);
    struct Case {
        const char* stream;
        const char* cause;
    };
    for (const Case& c : {Case{"pipe.kaz", "kazshow: pipe.kaz: is a named pipe (FIFO), not a regular file\n"},
                          Case{"/dev/zero", "kazshow: /dev/zero: is a device, not a regular file\n"}}) {
        SCOPED_TRACE(c.stream);
        const ProgramRun r = run(std::string(c.stream) + " O");
        EXPECT_EQ(r.status, exit_error);
        EXPECT_EQ(r.out, std::string(message_open_failed) + "\r\n");
        EXPECT_TRUE(r.err.ends_with(c.cause)) << r.err;  // a window that cannot open says so first
    }
}

}  // namespace
}  // namespace kaz::player
