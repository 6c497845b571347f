// The converter's start-up, keys and closing pause in the corners that the
// everyday tests do not reach: a tail whose first byte is part of the
// extension, keys that look like Escape, the pause across a wrap of the tick
// word.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bitmap_fixtures.h"
#include "converter/converter.h"
#include "converter/fail.h"
#include "converter/options.h"
#include "platform/command_tail.h"
#include "platform/keys.h"
#include "platform/test_machine.h"

namespace kaz::converter {
namespace {

using platform::Service;
using platform::TestMachine;

const std::string banner = std::string("\r\n") + title_line + "\r\n\r\n" + usage_line + "\r\n";

// The extension is the four bytes just before the name's end in the tail
// buffer.  When the tail does not start with a blank, its first byte is one
// of them, although the name itself starts at the second byte.
TEST(Conformance, ExtensionIsTheFourBytesBeforeTheNameEnd) {
    struct Case {
        const char* tail;
        CommandLineResult result;
        const char* name;
        bool list_mode;
        bool bmp_layout;
    };
    const Case cases[] = {
        {".KAZ", CommandLineResult::input_is_stream, nullptr, false, false},
        {".kaz 250", CommandLineResult::input_is_stream, nullptr, false, false},
        {".LST", CommandLineResult::parsed, "LST", true, false},
        {".BMP", CommandLineResult::parsed, "BMP", false, true},
        {".dib 5", CommandLineResult::parsed, "DIB", false, true},
        {"XKAZ", CommandLineResult::parsed, "KAZ", false, false},
        {"X.KAZ", CommandLineResult::input_is_stream, nullptr, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tail);
        platform::ProgramSegmentPrefix psp{};
        ASSERT_TRUE(platform::fill_command_tail(c.tail, psp));
        CommandLine line;
        ConverterOptions options;
        encoder::QualitySettings quality;
        ASSERT_EQ(parse_command_line(psp.data(), line, options, quality), c.result);
        if (c.result != CommandLineResult::parsed) continue;
        EXPECT_STREQ(line.name(), c.name);
        EXPECT_EQ(options.list_mode, c.list_mode);
        EXPECT_EQ(options.bmp_layout, c.bmp_layout);
    }

    // The whole program ends with the message before anything is opened.
    TestMachine machine;
    machine.add_file("KAZ", testing::make_tga({}, testing::pattern_pixel));
    machine.set_command_tail(".KAZ");
    const auto r = machine.run(converter_program);
    EXPECT_EQ(r.exit_code, fail_exit_code);
    EXPECT_EQ(r.console, std::string("\r\n") + message::input_is_stream + "\r\n");
    EXPECT_EQ(machine.count(Service::open_file), 0u);
    EXPECT_EQ(machine.count(Service::create_file), 0u);
}

// Escape is known by its scan code alone, q and Q by their character alone.
TEST(Conformance, KeysThatStopAListAndKeysThatDoNot) {
    const auto picture = testing::make_tga({.width = 8, .height = 8}, testing::pattern_pixel);
    const std::string list = "A.TGA\r\nA.TGA\r\nA.TGA\r\n";
    struct Case {
        const char* what;
        platform::BiosKey key;
        size_t frames;
    };
    const Case cases[] = {
        {"scan code 01h without a character", {platform::scan_escape, 0x00}, 0},
        {"scan code 01h with another character", {platform::scan_escape, 'x'}, 0},
        {"Escape's character under another scan code", {0x1A, 0x1B}, 3},
        {"q under any scan code", {0x00, 'q'}, 0},
        {"Q under another key's scan code", {0x1E, 'Q'}, 0},
        {"scan code of q with another character", {0x10, 'w'}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestMachine machine;
        machine.add_file("A.TGA", picture);
        machine.add_file("FRAMES.LST", list);
        machine.add_key(0, c.key);  // waiting before the first frame
        machine.set_arguments({"FRAMES.LST"});
        const auto r = machine.run(converter_program);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_TRUE(r.console.ends_with(banner));
        std::string lines = "creating file: FRAMES.KAZ\r\n";
        for (size_t i = 0; i < c.frames; ++i) lines += "A.TGA compressed.\r\n";
        EXPECT_EQ(r.console, lines + banner);
    }
}

// The pause cancels the BIOS wait only when it ends otherwise than by the
// BIOS marking its byte; the one cancel before the start is always there.
TEST(Conformance, PauseCancelsOnlyAWaitItCutShort) {
    TestMachine by_bios;
    by_bios.set_arguments({});
    auto r = by_bios.run(converter_program);
    EXPECT_EQ(r.exit_code, 0);
    const auto starts = by_bios.trace_of(Service::start_event_wait);
    const auto cancels = by_bios.trace_of(Service::cancel_event_wait);
    ASSERT_EQ(starts.size(), 1u);
    ASSERT_EQ(cancels.size(), 1u);
    EXPECT_LT(cancels[0].at_us, starts[0].at_us);

    TestMachine by_escape;
    by_escape.add_key(100'000, platform::key_escape);
    by_escape.set_arguments({});
    r = by_escape.run(converter_program);
    EXPECT_EQ(r.exit_code, 0);
    ASSERT_EQ(by_escape.count(Service::cancel_event_wait), 2u);
    EXPECT_GT(by_escape.trace_of(Service::cancel_event_wait)[1].at_us,
              by_escape.trace_of(Service::start_event_wait)[0].at_us);
    EXPECT_FALSE(r.wait_left_running);
}

// Without the BIOS wait the pause lasts 500,000 / 53,763 + 2 = 11 ticks, also
// when the low tick word wraps from FFFFh to 0 during it: the 16-bit
// difference then stays small.
TEST(Conformance, PauseFallbackAcrossTheTickWordWrap) {
    const double us_per_tick = 65536.0 * 1e6 / 1193182.0;
    for (uint32_t ticks_before_wrap : {3u, 6u}) {
        SCOPED_TRACE(ticks_before_wrap);
        TestMachine machine;
        machine.set_event_wait_refused(true);
        machine.advance(static_cast<uint64_t>((65536.0 - ticks_before_wrap) * us_per_tick));
        const uint32_t start_tick = machine.ticks_now();
        machine.set_arguments({});
        const auto r = machine.run(converter_program);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.console, banner);
        const uint32_t elapsed = machine.ticks_now() - start_tick;
        EXPECT_GE(elapsed, 11u);
        EXPECT_LE(elapsed, 12u);
    }
}

// The first name's own extension decides the layout for every name: a first
// name without one keeps the TGA layout, whatever later names end in.
TEST(Conformance, ListLayoutFromTheFirstNameAlone) {
    TestMachine machine;
    machine.add_file("FRAME1", testing::make_tga({.width = 8, .height = 4}, testing::pattern_pixel));
    machine.add_file("B.BMP", testing::make_tga({.width = 4, .height = 8}, testing::pattern_pixel));
    machine.add_file("FRAMES.LST", "FRAME1\r\nB.BMP\r\n");
    machine.set_arguments({"FRAMES.LST"});
    const auto r = machine.run(converter_program);
    ASSERT_EQ(r.exit_code, 0) << r.console;
    EXPECT_EQ(r.console, "creating file: FRAMES.KAZ\r\nFRAME1 compressed.\r\nB.BMP compressed.\r\n" + banner);
}

// The string service cannot show a "$"; a name holding one still reaches the
// console whole but for it, and the file is opened by its real name.
TEST(Conformance, DollarInAListName) {
    TestMachine machine;
    machine.add_file("A$B.TGA", testing::make_tga({}, testing::pattern_pixel));
    machine.add_file("FRAMES.LST", "A$B.TGA\r\n");
    machine.set_arguments({"FRAMES.LST"});
    const auto r = machine.run(converter_program);
    ASSERT_EQ(r.exit_code, 0) << r.console;
    EXPECT_EQ(r.console, "creating file: FRAMES.KAZ\r\nAB.TGA compressed.\r\n" + banner);
    const auto opened = machine.trace_of(Service::open_file);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[1].name, "A$B.TGA");
}

}  // namespace
}  // namespace kaz::converter
