// Command line into ConverterOptions and QualitySettings.
#include <gtest/gtest.h>

#include <string>

#include "converter/options.h"
#include "platform/command_tail.h"

namespace kaz::converter {
namespace {

// Command tails are laid out in memory as DOS passes them, parsed, and the outcome compared with
// tables of expected names, options and quality limits. Most cases go through parse(), which
// starts from fresh settings each time, so no case depends on an earlier one. The damaged tail is
// built by hand instead, because it breaks the layout that the helper writes.
struct Parsed {
    CommandLineResult result;
    CommandLine line;
    ConverterOptions options;
    encoder::QualitySettings quality;
};

// The prefix block is local and gone once this returns, while callers read the name afterwards, so
// the name in the result must not point into it. The check is an EXPECT because ASSERT cannot be
// used in a function that returns a value.
Parsed parse(const std::string& tail) {
    platform::ProgramSegmentPrefix psp{};
    EXPECT_TRUE(platform::fill_command_tail(tail, psp));
    Parsed p;
    p.result = parse_command_line(psp.data(), p.line, p.options, p.quality);
    return p;
}

struct OptionCase {
    const char* tail;
    const char* name;
    uint16_t frame_time;
    bool list_mode;
    bool bmp_layout;
    uint16_t black_and_white;
    bool rate_report;
};

TEST(CommandLine, NameAndOptions) {
    // Digits add up to one number whatever stands between them: "1 2 0" gives 120 and "1x2" gives
    // 12. The number wraps at 16 bits, so 65536 becomes 0 and 65537 becomes 1, while 65535 cannot
    // be told from no number at all. Only the last extension counts, as LIST.LST.BMP shows.
    const OptionCase cases[] = {
        {" PICTURE.BMP", "PICTURE.BMP", frame_time_not_given, false, true, 0, false},
        {" picture.tga 250 b", "PICTURE.TGA", 250, false, false, 1, false},
        {" pic.dib", "PIC.DIB", frame_time_not_given, false, true, 0, false},
        {" FRAMES.LST", "FRAMES.LST", frame_time_not_given, true, false, 0, false},
        {" FRAMES.LST 1 2 0", "FRAMES.LST", 120, true, false, 0, false},
        {" A.TGA 65536", "A.TGA", 0, false, false, 0, false},
        {" A.TGA 65535", "A.TGA", frame_time_not_given, false, false, 0, false},
        {" A.TGA 65537", "A.TGA", 1, false, false, 0, false},
        {" A.TGA 0", "A.TGA", 0, false, false, 0, false},
        {" A.TGA d *", "A.TGA", frame_time_not_given, false, true, 0, true},
        {" A.TGA B&w", "A.TGA", frame_time_not_given, false, false, 1, false},
        {" A.TGA 1x2", "A.TGA", 12, false, false, 0, false},
        {" A.TGA D40*", "A.TGA", 40, false, true, 0, true},
        {" NOEXT", "NOEXT", frame_time_not_given, false, false, 0, false},
        {" LIST.LST.BMP", "LIST.LST.BMP", frame_time_not_given, false, true, 0, false},
        {" AB", "AB", frame_time_not_given, false, false, 0, false},
        {" ", "", frame_time_not_given, false, false, 0, false},
        // Extension letters in the options are not the name's.
        {" A.TGA .LST", "A.TGA", frame_time_not_given, false, false, 0, false},
    };
    for (const OptionCase& c : cases) {
        SCOPED_TRACE(c.tail);
        const Parsed p = parse(c.tail);
        ASSERT_EQ(p.result, CommandLineResult::parsed);
        EXPECT_STREQ(p.line.name(), c.name);
        EXPECT_EQ(p.options.frame_time, c.frame_time);
        EXPECT_EQ(p.options.list_mode, c.list_mode);
        EXPECT_EQ(p.options.bmp_layout, c.bmp_layout);
        EXPECT_EQ(p.options.black_and_white, c.black_and_white);
        EXPECT_EQ(p.options.rate_report, c.rate_report);
    }
}

TEST(CommandLine, NoArgumentsAndStreamInput) {
    // An empty tail counts as no arguments, but the single space in the table above parses to an
    // empty name.
    EXPECT_EQ(parse("").result, CommandLineResult::no_arguments);
    EXPECT_EQ(parse(" OLD.KAZ").result, CommandLineResult::input_is_stream);
    EXPECT_EQ(parse(" old.kaz 100").result, CommandLineResult::input_is_stream);
    EXPECT_EQ(parse(" OLD.KAZX").result, CommandLineResult::parsed);
}

TEST(CommandLine, DamagedTailStaysInsideTheBuffer) {
    // A length byte beyond what DOS can hold and no CR anywhere.
    platform::ProgramSegmentPrefix psp{};
    psp.fill('A');
    // The tail has room for 126 characters and a CR. Reading stops at 126 despite the length of
    // 255, and without the leading space 125 letters remain for the name. These bytes must be set
    // after the fill, which would overwrite them.
    psp[platform::psp_tail_length] = 0xFF;
    psp[platform::psp_tail] = ' ';
    Parsed p;
    p.result = parse_command_line(psp.data(), p.line, p.options, p.quality);
    EXPECT_EQ(p.result, CommandLineResult::parsed);
    EXPECT_EQ(std::string(p.line.name()), std::string(125, 'A'));
}

struct QualityCase {
    const char* options;
    uint32_t limits[7];
    uint8_t detail_level;
};

TEST(CommandLine, QualitySteps) {
    // A plus halves the limits and raises the detail level by one; a minus doubles them and lowers
    // the level by two, but not below 0. So "+++-" goes from 32 to 4 and back to 8, with the level
    // going from 3 to 1. Limits stop three steps from the default either way. "-+" restores the
    // limits yet ends at level 1, since the minus had no level to take away.
    const QualityCase cases[] = {
        {"", {32, 64, 64, 16, 512, 22400, 2800}, 0},
        {"+", {16, 32, 32, 8, 256, 11200, 1400}, 1},
        {"+++", {4, 8, 8, 2, 64, 2800, 350}, 3},
        {"++++", {4, 8, 8, 2, 64, 2800, 350}, 3},
        {"-", {64, 128, 128, 32, 1024, 44800, 5600}, 0},
        {"----", {256, 512, 512, 128, 4096, 179200, 22400}, 0},
        {"+-", {32, 64, 64, 16, 512, 22400, 2800}, 0},
        {"++-", {16, 32, 32, 8, 256, 11200, 1400}, 0},
        {"+++-", {8, 16, 16, 4, 128, 5600, 700}, 1},
        {"-+", {32, 64, 64, 16, 512, 22400, 2800}, 1},
        {"+ 5 +", {8, 16, 16, 4, 128, 5600, 700}, 2},
    };
    for (const QualityCase& c : cases) {
        SCOPED_TRACE(c.options);
        const Parsed p = parse(std::string(" A.TGA ") + c.options);
        const encoder::QualitySettings& q = p.quality;
        // The order here must match the limits in QualityCase, which are compared by index.
        const uint32_t got[7] = {q.luma_split_limit,  q.luma_quad_limit,   q.chroma_split_limit,
                                 q.chroma_quad_limit, q.luma_change_limit, q.luma_detail_limit,
                                 q.chroma_detail_limit};
        for (int i = 0; i < 7; ++i) EXPECT_EQ(got[i], c.limits[i]) << "limit " << i;
        EXPECT_EQ(q.detail_level, c.detail_level);
    }
}

}  // namespace
}  // namespace kaz::converter
