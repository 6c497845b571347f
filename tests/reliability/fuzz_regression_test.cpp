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

}  // namespace
}  // namespace kaz::reliability
