// Inputs that fuzzing found to break a program, kept as small fixtures.
#include <gtest/gtest.h>

#include <string>

#include "converter/fail.h"
#include "reliability_support.h"

namespace kaz::reliability {
namespace {

using namespace std::string_literals;

// A list line holding a NUL byte.  DOS prints every byte of a name up to the
// "$", the NUL too, and opens the name up to its NUL; the run must end with
// the converter's own message, not stop inside the console service.
TEST(FuzzRegressions, ListNameWithANulByte) {
    struct Case {
        const char* what;
        std::string list;
        const char* message;  // nullptr: a normal end
    } cases[] = {
        {"name cut by the NUL does not exist", "NO\0NAME.BMP\r\n"s, converter::message::bitmap_unreadable},
        {"name cut by the NUL is a bitmap", "A.BMP\0junk\r\n"s, nullptr},
        {"found by the fuzzer",
         "A.BMP\x1d\0\0\0\0\0\0\0\x01GA\r\xff" "E\xff\xff\xff\xffG.BMP\r\xcc\n"s,
         converter::message::bitmap_unreadable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::TestMachine machine(quiet_machine());
        machine.add_file("A.BMP", fuzz::tiny_bmp(8, 8, 24, 1));
        machine.add_file("IN.LST", c.list);
        platform::RunResult result;
        ASSERT_NO_THROW(result = run_kazmake(machine, " IN.LST"));
        EXPECT_TRUE(result.terminated);
        if (c.message == nullptr) {
            EXPECT_EQ(result.exit_code, 0) << result.console;
            EXPECT_EQ(fuzz::walk_stream(machine.file("IN.KAZ")).starts.size(), 1u);
        } else {
            EXPECT_EQ(result.exit_code, converter::fail_exit_code);
            const std::string tail = "\r\n"s + c.message + "\r\n";
            ASSERT_GE(result.console.size(), tail.size());
            EXPECT_EQ(result.console.substr(result.console.size() - tail.size()), tail);
        }
    }
}

// Records whose headers claim frames far larger than the records hold
// (2177 x 2048 in 70 bytes, 22976 x 10720 in 56): the player parsed every
// block of them out of whatever the ring held, some ten million blocks for
// this 161-byte file, deaf to every key.  They are passed over as damaged;
// the two small frames among them are still drawn.
TEST(FuzzRegressions, FramesClaimedLargerThanTheirRecords) {
    const Bytes clip = {
        0x4B, 0x41, 0x5A, 0x30, 0x46, 0x00, 0x00, 0x00, 0x00, 0x00, 0x28, 0x00, 0x00, 0x6D, 0x7D, 0x81, 0x08, 0x00,
        0x08, 0x00, 0xFE, 0x63, 0xD3, 0x71, 0x31, 0x08, 0xB0, 0x99, 0x02, 0x13, 0x71, 0x31, 0x79, 0x09, 0x49, 0x30,
        0xB3, 0xC0, 0x86, 0x88, 0x00, 0x82, 0x01, 0x20, 0x24, 0x81, 0x31, 0x42, 0x01, 0xF8, 0x7E, 0x19, 0x90, 0x0E,
        0x07, 0x01, 0x19, 0x0A, 0x08, 0x05, 0x20, 0x48, 0x0E, 0x00, 0x00, 0x00, 0x46, 0x00, 0x00, 0x00, 0x4B, 0x41,
        0x5A, 0x30, 0x38, 0x00, 0x00, 0x00, 0x00, 0x00, 0x28, 0x80, 0x8C, 0x25, 0x0F, 0xC0, 0x59, 0xE0, 0x29, 0x20,
        0x00, 0x85, 0x80, 0x43, 0x30, 0x00, 0xC8, 0x01, 0xBA, 0x02, 0xB8, 0x07, 0xC4, 0xA0, 0x00, 0x17, 0x00, 0x00,
        0x00, 0x38, 0x00, 0x00, 0x00, 0x4B, 0x41, 0xC4, 0xA0, 0x00, 0x17, 0x00, 0x00, 0x00, 0x38, 0x00, 0x00, 0x00,
        0x4B, 0x41, 0x5A, 0x30, 0x23, 0x00, 0x00, 0x00, 0x01, 0x00, 0x28, 0x00, 0x00, 0xC7, 0x00, 0x00, 0x04, 0x00,
        0x04, 0x00, 0x03, 0x42, 0x03, 0x18, 0x02, 0xC0, 0x4B, 0xAA, 0x20, 0x00, 0x00, 0x23, 0x00, 0x00, 0x00,
    };
    for (const char* tail : {" CLIP.KAZ F O S *", " CLIP.KAZ F O", " CLIP.KAZ 117 X F O"}) {
        SCOPED_TRACE(tail);
        platform::TestMachine machine;
        machine.add_file("CLIP.KAZ", clip);
        const PlayerRun run = run_kazshow(machine, tail);
        EXPECT_TRUE(run.result.terminated);
        EXPECT_EQ(run.result.exit_code, 0);
        EXPECT_EQ(run.player->play.frame_count, 2);
        // Nothing is decoded for a skipped record, so the window never moves
        // beyond what clearing the pages and one small frame take.
        EXPECT_LT(machine.count(platform::Service::vesa_set_window), 200u);
    }
}

}  // namespace
}  // namespace kaz::reliability
