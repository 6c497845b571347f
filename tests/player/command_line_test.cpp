#include <gtest/gtest.h>

#include <string>

#include "platform/command_tail.h"
#include "player/options.h"

namespace kaz::player {
namespace {

CommandLine line_from(const std::string& tail) {
    platform::ProgramSegmentPrefix psp{};
    EXPECT_TRUE(platform::fill_command_tail(tail, psp));
    CommandLine line;
    copy_command_tail(psp.data(), line);
    return line;
}

struct TailCase {
    const char* tail;
    const char* name;
    uint16_t mode_number;
    bool black_and_white;
    uint16_t wait_scale;
    bool play_once;
    bool xpand;
    bool single_page;
    bool rate_report;
    uint16_t text_colour;
};

TEST(CommandLine, TailsGiveNameAndOptions) {
    const TailCase cases[] = {
        {" CLIP.KAZ", "CLIP.KAZ", 0x101, false, 1000, false, false, false, false, 63},
        {" clip.kaz 103 b", "CLIP.KAZ", 0x103, true, 1000, false, false, false, false, 63},
        {" CLIP.KAZ 1 0 3", "CLIP.KAZ", 0x103, false, 1000, false, false, false, false, 63},
        {" CLIP.KAZ 10x3", "CLIP.KAZ", 0x103, false, 1000, false, true, false, false, 63},
        // Five digits in 16-bit arithmetic: 10101h loses its top digit.
        {" CLIP.KAZ 10101", "CLIP.KAZ", 0x101, false, 1000, false, false, false, false, 63},
        {" CLIP.KAZ 117", "CLIP.KAZ", 0x117, false, 1000, false, false, false, false, 63},
        // "Once": its C does nothing, its N and E neither; "Free": F only.
        {" CLIP.KAZ Once", "CLIP.KAZ", 0x101, false, 1000, true, false, false, false, 63},
        {" CLIP.KAZ Free", "CLIP.KAZ", 0x101, false, 0, false, false, false, false, 63},
        {" a.kaz Single Xpand *", "A.KAZ", 0x101, false, 1000, false, true, true, true, 63},
        // Of B and H the later one decides the text colour.
        {" A B H", "A", 0x101, true, 1000, false, false, false, false, 255},
        {" A H B", "A", 0x101, true, 1000, false, false, false, false, 63},
        // Two spaces: an empty name, and the rest are options.
        {"  103 O", "", 0x103, false, 1000, true, false, false, false, 63},
        {" ", "", 0x101, false, 1000, false, false, false, false, 63},
        // No space between name and options: it is all name.
        {" CLIP.KAZ/O", "CLIP.KAZ/O", 0x101, false, 1000, false, false, false, false, 63},
    };
    for (const TailCase& c : cases) {
        SCOPED_TRACE(c.tail);
        CommandLine line = line_from(c.tail);
        ASSERT_TRUE(line.has_arguments());
        const PlayerOptions o = parse_command_line(line);
        EXPECT_STREQ(line.file_name(), c.name);
        EXPECT_EQ(o.mode_number, c.mode_number);
        EXPECT_EQ(o.black_and_white, c.black_and_white);
        EXPECT_EQ(o.wait_scale, c.wait_scale);
        EXPECT_EQ(o.play_once, c.play_once);
        EXPECT_EQ(o.xpand, c.xpand);
        EXPECT_EQ(o.single_page, c.single_page);
        EXPECT_EQ(o.rate_report, c.rate_report);
        EXPECT_EQ(o.text_colour, c.text_colour);
    }
}

TEST(CommandLine, NoArgumentsIsACarriageReturnFirst) {
    EXPECT_FALSE(line_from("").has_arguments());
    EXPECT_TRUE(line_from(" X").has_arguments());
}

TEST(CommandLine, LongestTailIsReadWhole) {
    const std::string name(125, 'n');
    CommandLine line = line_from(" " + name);
    parse_command_line(line);
    EXPECT_EQ(std::string(line.file_name()), std::string(125, 'N'));
}

TEST(CommandLine, DamagedLengthByteStaysInsideTheBuffer) {
    // A prefix whose length byte claims more than DOS can hold and whose
    // bytes hold no carriage return at all.
    platform::ProgramSegmentPrefix psp{};
    psp.fill('a');
    psp[platform::psp_tail_length] = 0xFF;
    CommandLine line;
    copy_command_tail(psp.data(), line);
    const PlayerOptions o = parse_command_line(line);
    EXPECT_EQ(std::string(line.file_name()), std::string(125, 'A'));
    EXPECT_EQ(o.mode_number, 0x101);
}

}  // namespace
}  // namespace kaz::player
