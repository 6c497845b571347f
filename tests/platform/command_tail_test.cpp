/*
 * Checks how program arguments become a DOS command tail and reach a program through its segment
 * prefix. Arguments are first joined into one string, each behind a space, and that string is then
 * stored behind a length byte and closed with a carriage return. The limit of 126 bytes is tested
 * at the storing step and again through the host entry, which must refuse a longer line before the
 * program runs.
 */
#include "platform/command_tail.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host_machine.h"

namespace kaz::platform {
namespace {

// Takes as many bytes as the length byte says, so the closing CR is left out.
std::string tail_bytes(const ProgramSegmentPrefix& psp) {
    return std::string(psp.begin() + psp_tail, psp.begin() + psp_tail + psp[psp_tail_length]);
}

TEST(CommandTail, JoinsArgumentsAsDosHoldsThem) {
    struct Case {
        std::vector<std::string> arguments;
        std::string tail;
    };
    const Case cases[] = {
        {{}, ""},
        {{"clip.kaz"}, " clip.kaz"},
        {{"clip.kaz", "103", "b"}, " clip.kaz 103 b"},
        {{"", "x"}, "  x"},  // an empty argument leaves two spaces: an empty file name
    };
    for (const Case& c : cases) {
        ProgramSegmentPrefix psp;
        // A non-zero fill, so that the check of byte 0 below proves the prefix was cleared.
        psp.fill(0xEE);
        const std::string tail = join_command_tail(c.arguments);
        EXPECT_EQ(tail, c.tail);
        ASSERT_TRUE(fill_command_tail(tail, psp));
        EXPECT_EQ(psp[psp_tail_length], c.tail.size());
        EXPECT_EQ(tail_bytes(psp), c.tail);
        EXPECT_EQ(psp[psp_tail + c.tail.size()], 0x0D) << "the tail ends in CR";
        EXPECT_EQ(psp[0], 0) << "the rest of the prefix is cleared";
    }
}

TEST(CommandTail, HoldsAtMost126BytesAndRefusesLongerUntouched) {
    ProgramSegmentPrefix psp{};
    const std::string longest(max_command_tail, 'A');
    ASSERT_TRUE(fill_command_tail(longest, psp));
    EXPECT_EQ(psp[psp_tail_length], 126);
    EXPECT_EQ(psp[psp_size - 1], 0x0D) << "the CR of a full tail is the last byte of the prefix";

    const ProgramSegmentPrefix before = psp;
    EXPECT_FALSE(fill_command_tail(std::string(127, 'B'), psp));
    EXPECT_EQ(psp, before) << "a refused tail leaves the prefix as it was";
}

TEST(CommandTail, HostEntryRefusesALongCommandLineWithoutRunningTheProgram) {
    std::string name = "kazshow";
    std::string first(60, 'a');
    std::string second(65, 'b');  // " " + 60 + " " + 65 = 127 bytes
    char* argv[] = {name.data(), first.data(), second.data(), nullptr};
    bool ran = false;
    testing::internal::CaptureStderr();
    const int code = run_host_program(3, argv, [&](Machine&) { ran = true; });
    const std::string error = testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, 1);
    EXPECT_FALSE(ran);
    EXPECT_NE(error.find("command line too long"), std::string::npos) << error;

    // pop_back shortens the string in place and writes the new terminator there, so the pointer in
    // argv stays valid and sees 65 - 1 = 64 letters.
    second.pop_back();  // 126 bytes: accepted, and the program sees it whole
    std::string seen;
    const int accepted = run_host_program(3, argv, [&](Machine& machine) {
        const uint8_t* psp = machine.program_segment_prefix();
        // One byte more than the length, to take in the closing CR.
        seen.assign(psp + psp_tail, psp + psp_tail + psp[psp_tail_length] + 1);
        // The code given here comes back as the result of run_host_program.
        machine.terminate(7);
    });
    EXPECT_EQ(accepted, 7);
    EXPECT_EQ(seen, " " + first + " " + second + "\r");
}

}  // namespace
}  // namespace kaz::platform
