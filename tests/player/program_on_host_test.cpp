// kazshow itself on the host, run from a scratch folder (the window, where the
// build has one, on SDL's offscreen driver).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "player/player.h"
#include "tests/support/run_program.h"

namespace kaz::player {
namespace {

namespace fs = std::filesystem;

const fs::path kazshow = fs::path(KAZ_BINARY_DIR) / "player" / "kazshow";

using test_support::ProgramRun;

class KazshowOnHost : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(kazshow)) GTEST_SKIP() << "kazshow is not built";
        dir_ = test_support::fresh_host_folder("player");
    }

    // The graphics drivers that the window loads keep allocations to the end
    // of the process, so a sanitizer build checks this run for everything but
    // leaks.
    ProgramRun run(const std::string& arguments) {
        return test_support::run_in_folder(dir_, kazshow.string() + " " + arguments,
                                           "ASAN_OPTIONS=\"${ASAN_OPTIONS:-}:detect_leaks=0\" SDL_VIDEODRIVER=offscreen");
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
