// The programs themselves on the host, run from a scratch folder: what no
// test machine can stand in for (FIFOs, devices, today's tools' files).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>

#include "converter/converter.h"
#include "converter/fail.h"
#include "tests/support/run_program.h"

namespace kaz::converter {
namespace {

namespace fs = std::filesystem;

const fs::path kazmake = fs::path(KAZ_BINARY_DIR) / "converter" / "kazmake";
const fs::path kazsample = fs::path(KAZ_BINARY_DIR) / "tools" / "kazsample";

using test_support::ProgramRun;
using test_support::slurp;

class ProgramsOnHost : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(kazmake) || !fs::exists(kazsample)) GTEST_SKIP() << "kazmake or kazsample is not built";
        dir_ = test_support::fresh_host_folder("converter");
    }

    // Runs `command` in the scratch folder.
    ProgramRun run(const std::string& command) { return test_support::run_in_folder(dir_, command); }

    fs::path dir_;
};

std::string failure(const char* message) { return std::string("\r\n") + message + "\r\n"; }

// A FIFO or a device as the input, or as a bitmap of a list, ends the run at
// once with the program's open-failure message and its exit code.
TEST_F(ProgramsOnHost, FifoAndDeviceAreRefusedAtOnce) {
    ASSERT_EQ(::mkfifo((dir_ / "pipe.bmp").c_str(), 0600), 0);
    std::ofstream(dir_ / "pipes.lst") << "pipe.bmp\n";
    std::ofstream(dir_ / "null.lst") << "/dev/zero\n";
    struct Case {
        const char* arguments;
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        {"pipe.bmp", failure(message::input_unreadable), "kazmake: pipe.bmp: is a named pipe (FIFO), not a regular file\n"},
        {"/dev/zero", failure(message::input_unreadable), "kazmake: /dev/zero: is a device, not a regular file\n"},
        {"pipes.lst", "creating file: PIPES.KAZ\r\npipe.bmp" + failure(message::bitmap_unreadable),
         "kazmake: pipe.bmp: is a named pipe (FIFO), not a regular file\n"},
        {"null.lst", "creating file: NULL.KAZ\r\n/dev/zero" + failure(message::bitmap_unreadable),
         "kazmake: /dev/zero: is a device, not a regular file\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const ProgramRun r = run(kazmake.string() + " " + c.arguments);
        EXPECT_EQ(r.status, fail_exit_code);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
    EXPECT_FALSE(fs::exists(dir_ / "PIPES.KAZ")) << "a run that writes no record creates nothing";
}

TEST_F(ProgramsOnHost, HelpFormsPrintTitleAndUsage) {
    const std::string banner = std::string("\r\n") + title_line + "\r\n\r\n" + usage_line + "\r\n";
    for (const char* asked : {"/?", "--help"}) {
        SCOPED_TRACE(asked);
        const ProgramRun r = run(kazmake.string() + " '" + asked + "'");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, banner);
        EXPECT_EQ(r.err, "");
    }
    const ProgramRun sample = run(kazsample.string() + " --help");
    EXPECT_EQ(sample.status, 0);
    EXPECT_TRUE(sample.out.starts_with("usage: kazsample OUTDIR")) << sample.out;
}

// kazsample makes its folder; the bitmaps, renamed to lower case and listed
// by `ls` (LF line ends), convert into one record each.
TEST_F(ProgramsOnHost, ListFromLsConverts) {
    ProgramRun r = run(kazsample.string() + " made/here 3 16 8");
    ASSERT_EQ(r.status, 0) << r.err;
    for (const auto& entry : fs::directory_iterator(dir_ / "made" / "here")) {
        std::string lower = entry.path().filename().string();
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        fs::rename(entry.path(), dir_ / lower);
    }
    r = run("ls *.bmp > frames.lst && " + kazmake.string() + " frames.lst");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(r.out.starts_with("creating file: FRAMES.KAZ\r\nframe001.bmp compressed.\r\n"
                                  "frame002.bmp compressed.\r\nframe003.bmp compressed.\r\n"))
        << r.out;
    const std::string stream = slurp(dir_ / "FRAMES.KAZ");
    // Three records of a 16 x 8 frame, each starting with its magic.
    ASSERT_GT(stream.size(), 3u * 28u);
    std::size_t at = 0;
    for (int record = 0; record < 3; ++record) {
        ASSERT_EQ(stream.compare(at, 4, "KAZ\x30"), 0) << "record " << record;
        const uint32_t length = static_cast<uint8_t>(stream[at + 4]) | static_cast<uint8_t>(stream[at + 5]) << 8 |
                                static_cast<uint8_t>(stream[at + 6]) << 16;
        at += length;
    }
    EXPECT_EQ(at, stream.size());
}

}  // namespace
}  // namespace kaz::converter
