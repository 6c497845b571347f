// Whole runs of the converter on the test machine: console lines, exit codes,
// the records in the output file, and what a failure leaves behind.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bitmap_fixtures.h"
#include "converter/converter.h"
#include "converter/fail.h"
#include "platform/keys.h"
#include "platform/test_machine.h"
#include "stream/record.h"

namespace kaz::converter {
namespace {

using platform::Service;
using platform::TestMachine;
using testing::Colour;

// Runs the whole converter program on a simulated DOS machine and checks what it leaves: console
// text, exit code, service calls and the output file. A test puts bitmaps, lists, keys or faults
// on a TestMachine and sets the arguments, runs the program, then reads the results back from that
// same machine. Output files are cut into records by records_of, and header_of decodes the frame
// header of one record. Cases that must not see each other's files get a machine of their own
// instead of the fixture's. The banner built here is what a successful run prints once its frames
// are done.
const std::string banner = std::string("\r\n") + title_line + "\r\n\r\n" + usage_line + "\r\n";

// The text starts with CR LF because a list run has by then printed the bitmap's name without a
// line end; the message thus lands on a line of its own.
std::string failure(const char* message) { return std::string("\r\n") + message + "\r\n"; }

// The records of a stream file, split by their record_length fields.
std::vector<std::vector<uint8_t>> records_of(const std::vector<uint8_t>& file) {
    std::vector<std::vector<uint8_t>> records;
    size_t at = 0;
    // Eight bytes reach to the end of the length field, so the read below stays inside the file.
    // An empty file skips the loop, gives no records and passes the check at the end.
    while (at + 8 <= file.size()) {
        const uint32_t length =
            stream::read_le32(std::span<const uint8_t, 4>(file.data() + at + stream::record_length_offset, 4));
        // A length of zero would hold the loop in place, and one past the file's end would copy
        // out of range. Leaving here keeps `at` short of the file size, so the check after the
        // loop reports it.
        if (length < stream::record_overhead || at + length > file.size()) break;
        records.emplace_back(file.begin() + at, file.begin() + at + length);
        at += length;
    }
    // EXPECT and not ASSERT, since a fatal check needs a function that returns void. The whole
    // records found so far are still returned.
    EXPECT_EQ(at, file.size()) << "the file ends inside a record";
    return records;
}

// The literal 12 must equal frame_header_size, because a span of fixed extent has to be built from
// exactly that many elements.
stream::FrameHeader header_of(const std::vector<uint8_t>& record) {
    return stream::parse_frame_header(
        std::span<const uint8_t, stream::frame_header_size>(record.data() + stream::frame_header_offset, 12));
}

class ConverterRun : public ::testing::Test {
protected:
    // The machine outlives the run, so its files, traces and clock can be read afterwards.
    platform::RunResult run(const std::vector<std::string>& arguments) {
        machine_.set_arguments(arguments);
        return machine_.run(converter_program);
    }
    std::vector<std::vector<uint8_t>> records(const char* name) { return records_of(machine_.file(name)); }

    TestMachine machine_;
};

// One 4 x 4 flat block; the smallest records of the format.
TEST_F(ConverterRun, SmallestRecordsByteForByte) {
    machine_.add_file("GREY.TGA", testing::make_tga({.depth = 8, .image_type = 3}, testing::flat({77, 0, 0})));
    auto r = run({"GREY.TGA", "300"});
    ASSERT_EQ(r.exit_code, 0) << r.console;
    // In order: signature, length 27, colour mode 1, frame time 012Ch = 300, a zero byte, start
    // levels 77, 0 and 0, width 4, height 4, three more bytes, and the length again. That is 4 + 4
    // + 12 + 3 + 4 = 27.
    const std::vector<uint8_t> grey = {'K', 'A', 'Z', 0x30, 27, 0, 0, 0, 1, 0, 0x2C, 0x01, 0, 77, 0, 0,
                                       4,   0,   4,   0,    0xE8, 0, 0, 27, 0, 0, 0};
    EXPECT_EQ(machine_.file("GREY.KAZ"), grey);

    TestMachine colour_machine;
    colour_machine.add_file("FLAT.BMP", testing::make_bmp({}, testing::flat({255, 255, 255})));
    colour_machine.set_arguments({"FLAT.BMP"});
    r = colour_machine.run(converter_program);
    ASSERT_EQ(r.exit_code, 0) << r.console;
    // Without a time argument the frame time is 5000, stored low byte first as 88h 13h. The part
    // after the header is one byte longer than in the grey record, hence 28 in both length fields.
    const std::vector<uint8_t> colour = {'K', 'A', 'Z', 0x30, 28, 0, 0, 0, 0, 0, 0x88, 0x13, 0, 255, 128, 128,
                                         4,   0,   4,   0,    0xFE, 0x80, 0, 0, 28, 0, 0, 0};
    EXPECT_EQ(colour_machine.file("FLAT.KAZ"), colour);
}

TEST_F(ConverterRun, NoArgumentsPrintsTheBannerOnly) {
    const auto r = run({});
    EXPECT_TRUE(r.terminated);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.console, banner);
    EXPECT_EQ(machine_.count(Service::create_file), 0u);
    EXPECT_EQ(machine_.count(Service::open_file), 0u);
    // The closing pause runs through the BIOS wait, and nothing outlives it.
    const auto waits = machine_.trace_of(Service::start_event_wait);
    ASSERT_EQ(waits.size(), 1u);
    EXPECT_EQ(waits[0].args[0], closing_pause_us);
    // The clock must have moved on by the full pause, which shows that the program waited for the
    // BIOS and did not merely start the wait.
    EXPECT_GE(machine_.now_us(), waits[0].at_us + closing_pause_us);
    EXPECT_FALSE(r.wait_left_running);
}

TEST_F(ConverterRun, PauseEndsWithoutTheBiosWaitAndOnEscape) {
    // A BIOS that refuses the wait: the tick limit (11 ticks) ends the pause.
    machine_.set_event_wait_refused(true);
    auto r = run({});
    EXPECT_EQ(r.exit_code, 0);
    // The clock counts microseconds, and a tick is 65536 / 1193182 s, about 54.9 ms. A tick count
    // can grow by 11 in little more than 10 full ticks when the start falls late in one, so the
    // lower bound is 10. The upper bound leaves room for the rest of the run.
    const double ticks = machine_.now_us() * 1193182.0 / 65536.0 / 1e6;
    EXPECT_GE(ticks, 10.0);
    EXPECT_LT(ticks, 13.0);

    // Escape ends it at once and the running wait is cancelled.
    TestMachine escaped;
    escaped.add_key(100'000, platform::key_escape);
    escaped.set_arguments({});
    r = escaped.run(converter_program);
    EXPECT_EQ(r.exit_code, 0);
    // The key comes at 100 ms. The bound leaves as much again for the run to finish, yet lies well
    // under the 604 ms that eleven ticks take.
    EXPECT_LT(escaped.now_us(), 200'000u);
    EXPECT_FALSE(r.wait_left_running);
    EXPECT_FALSE(escaped.event_wait_running());
}

TEST_F(ConverterRun, SingleBitmap) {
    machine_.add_file("PICTURE.BMP", testing::make_bmp({.width = 9, .height = 6}, testing::pattern_pixel));
    const auto r = run({"PICTURE.BMP"});
    EXPECT_EQ(r.exit_code, 0);
    // A single bitmap gets no "compressed" line; the list runs below print one for each finished
    // frame.
    EXPECT_EQ(r.console, "creating file: PICTURE.KAZ\r\n" + banner);
    const auto recs = records("PICTURE.KAZ");
    ASSERT_EQ(recs.size(), 1u);
    const auto h = header_of(recs[0]);
    EXPECT_EQ(h.frame_time, 5000);
    EXPECT_EQ(h.colour_mode, 0);
    // 9 x 6 is cut down to whole 4 x 4 blocks, which leaves 8 x 4.
    EXPECT_EQ(h.width, 8);
    EXPECT_EQ(h.height, 4);
    EXPECT_EQ(machine_.open_handles(), 0u);
}

TEST_F(ConverterRun, LowerCaseNameAndOptions) {
    machine_.add_file("PICTURE.TGA", testing::make_tga({.width = 8, .height = 8}, testing::pattern_pixel));
    const auto r = run({"picture.tga", "250", "b", "+"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.console, "creating file: PICTURE.KAZ\r\n" + banner);
    const auto recs = records("PICTURE.KAZ");
    ASSERT_EQ(recs.size(), 1u);
    const auto h = header_of(recs[0]);
    EXPECT_EQ(h.frame_time, 250);
    EXPECT_EQ(h.colour_mode, 1);  // black and white, whatever the detail level
    EXPECT_EQ(h.start_u, 0);
    EXPECT_EQ(h.start_v, 0);
}

TEST_F(ConverterRun, RefusalsBeforeAnythingIsCreated) {
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        // Left empty by cases that need no setup. The loop tests it first, because calling an
        // empty std::function throws.
        std::function<void(TestMachine&)> setup;
        const char* message;
    };
    // The processor check comes even without arguments, so an 80286 gets the message and not the
    // banner. The big list has 65535 bytes, one more than the list that
    // ListOf65534BytesIsReadWhole converts.
    const Case cases[] = {
        {"stream input", {"OLD.KAZ"}, {}, message::input_is_stream},
        {"8086", {"A.TGA"}, [](TestMachine& m) { m.set_processor(platform::Processor::i8086); }, message::needs_386},
        {"80286", {"A.TGA"}, [](TestMachine& m) { m.set_processor(platform::Processor::i80286); }, message::needs_386},
        {"80286 without arguments", {}, [](TestMachine& m) { m.set_processor(platform::Processor::i80286); },
         message::needs_386},
        {"missing input", {"NONE.TGA"}, {}, message::input_unreadable},
        {"list too big", {"BIG.LST"},
         [](TestMachine& m) { m.add_file("BIG.LST", std::string(65535, 'x')); }, message::list_too_big},
        {"list read error", {"BAD.LST"},
         [](TestMachine& m) {
             m.add_file("BAD.LST", "A.TGA\r\n");
             // The list itself exists, so here it is the read that fails, with the same message as
             // for a missing input.
             platform::FileFault f;
             f.service = Service::read_file;
             m.inject_fault(f);
         },
         message::input_unreadable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestMachine machine;
        if (c.setup) c.setup(machine);
        machine.set_arguments(c.arguments);
        const auto r = machine.run(converter_program);
        EXPECT_TRUE(r.terminated);
        EXPECT_EQ(r.exit_code, fail_exit_code);
        EXPECT_EQ(r.console, failure(c.message));
        // A refusal has to come before the output file is created, since creating a file under DOS
        // empties an older one of the same name.
        EXPECT_EQ(machine.count(Service::create_file), 0u);
    }
}

TEST_F(ConverterRun, ListConvertsEveryNamedBitmap) {
    machine_.add_file("A.BMP", testing::make_bmp({.width = 8, .height = 4}, testing::pattern_pixel));
    machine_.add_file("B.BMP", testing::make_bmp({.width = 4, .height = 8}, testing::flat({10, 200, 30})));
    machine_.add_file("FRAMES.LST", "A.BMP\r\nB.BMP\r\nA.BMP\r\n");
    const auto r = run({"FRAMES.LST", "*"});
    EXPECT_EQ(r.exit_code, 0);
    const std::string lines = "creating file: FRAMES.KAZ\r\nA.BMP compressed.\r\nB.BMP compressed.\r\nA.BMP compressed.\r\n";
    ASSERT_EQ(r.console.substr(0, lines.size() + banner.size()), lines + banner);
    const std::string speed = r.console.substr(lines.size() + banner.size());
    // The fixed text with its CR LF is 21 characters, so a total of 25 leaves four for the figure,
    // in the form 12.3. The value depends on the machine's clock and is not compared.
    EXPECT_TRUE(speed.size() == 25 && speed[2] == '.' && speed.ends_with(" frames per second.\r\n")) << speed;
    const auto recs = records("FRAMES.KAZ");
    ASSERT_EQ(recs.size(), 3u);
    // With "*" and no number the frame time is 80, not the 5000 of a plain single run.
    for (const auto& rec : recs) EXPECT_EQ(header_of(rec).frame_time, 80);
    // B.BMP alone is 4 x 8, so the middle record shows that the order of the list is kept.
    EXPECT_EQ(header_of(recs[1]).width, 4);
    EXPECT_EQ(header_of(recs[1]).height, 8);
    EXPECT_EQ(machine_.open_handles(), 1u);  // the list, left for DOS to close
}

TEST_F(ConverterRun, ListsThatGiveNoFrame) {
    struct Case {
        const char* what;
        std::string list;
    };
    // A name counts once a line end follows it, so none of these lists yields one. The run still
    // succeeds, with the output file created and left at 0 bytes.
    const Case cases[] = {
        {"empty", ""},
        {"last line without a line end", "A.BMP"},
        {"a lone CR", "\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestMachine machine;
        // The bitmap is present, so the second case cannot go without a frame merely because its
        // file is missing.
        machine.add_file("A.BMP", testing::make_bmp({}, testing::pattern_pixel));
        machine.add_file("FRAMES.LST", c.list);
        machine.set_arguments({"FRAMES.LST"});
        const auto r = machine.run(converter_program);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.console, "creating file: FRAMES.KAZ\r\n" + banner);
        EXPECT_EQ(machine.file("FRAMES.KAZ").size(), 0u);
    }
}

TEST_F(ConverterRun, ListNamesAreTakenExactlyAsWritten) {
    // An empty line's CR LF becomes the start of the next name, and blanks
    // are part of a name: neither can be opened.
    // The cause line shows a name's control bytes escaped, so it stays one line.
    struct Case {
        const char* what;
        std::string list;
        // The console gets the name's raw bytes and the error text gets the escaped form, so a
        // case needs both.
        std::string second_name;
        std::string shown_name;
    };
    // In the first list, the first name ends at the first CR LF. What follows is CR LF, A.TGA, CR
    // LF, and the second name takes in the leading pair, which makes it seven bytes long.
    const Case cases[] = {
        {"empty line", "A.TGA\r\n\r\nA.TGA\r\n", "\r\nA.TGA", "\\r\\nA.TGA"},
        {"leading blank", "A.TGA\r\n A.TGA\r\n", " A.TGA", " A.TGA"},
        {"trailing blank", "A.TGA\r\nA.TGA \r\n", "A.TGA ", "A.TGA "},
        {"a tab", "A.TGA\r\nA.TGA\t\r\n", "A.TGA\t", "A.TGA\\x09"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestMachine machine;
        machine.add_file("A.TGA", testing::make_tga({}, testing::pattern_pixel));
        machine.add_file("FRAMES.LST", c.list);
        machine.set_arguments({"FRAMES.LST"});
        const auto r = machine.run(converter_program);
        EXPECT_EQ(r.exit_code, fail_exit_code);
        EXPECT_EQ(r.console, "creating file: FRAMES.KAZ\r\nA.TGA compressed.\r\n" + c.second_name +
                                 failure(message::bitmap_unreadable));
        EXPECT_EQ(r.errors, "kazmake: " + c.shown_name + ": No such file or directory\n");
        EXPECT_EQ(records_of(machine.file("FRAMES.KAZ")).size(), 1u);
    }
}

TEST_F(ConverterRun, ListOf65534BytesIsReadWhole) {
    machine_.add_file("A.TGA", testing::make_tga({}, testing::flat({1, 2, 3})));
    // 9362 lines of 7 bytes: the last CR LF ends at the list's last byte.
    std::string list;
    for (int i = 0; i < 9362; ++i) list += "A.TGA\r\n";
    // One byte more is refused as too big, so a change to the line or the count must keep this
    // product.
    ASSERT_EQ(list.size(), 65534u);
    machine_.add_file("FRAMES.LST", list);
    const auto r = run({"FRAMES.LST"});
    // The console holds thousands of lines by now; the first 200 characters are enough to show
    // what went wrong.
    EXPECT_EQ(r.exit_code, 0) << r.console.substr(0, 200);
    EXPECT_EQ(records("FRAMES.KAZ").size(), 9362u);
}

TEST_F(ConverterRun, ListLayoutComesFromItsFirstName) {
    // The extension of the first name's own file name, in any case, decides;
    // the D option still sets the BMP layout for any list.
    const auto tga = testing::make_tga({.width = 8, .height = 8}, testing::pattern_pixel);
    const auto bmp = testing::make_bmp({.width = 8, .height = 8}, testing::pattern_pixel);
    struct Case {
        const char* what;
        std::string list;
        std::vector<std::string> options;
        // Tells what the file really holds, whatever its name, so that the D option can be paired
        // with TGA content in the last case.
        bool file_is_bmp;
        const char* message;  // nullptr: converts
    };
    // The dot that counts is in the last part of the path, so FRAME1.TGA in a folder named OLD.BMP
    // is read as TGA. In the last case D outweighs the .tga ending, and the TGA bytes, taken for a
    // BMP header, lead to the compressed message.
    const Case cases[] = {
        {"lower-case names read as BMP", "frame1.bmp\r\n", {}, true, nullptr},
        {"mixed case .Dib", "frame1.Dib\r\n", {}, true, nullptr},
        {"lower-case names with D", "frame1.bmp\r\n", {"D"}, true, nullptr},
        {"upper-case names read as BMP", "FRAME1.BMP\r\n", {}, true, nullptr},
        {"a folder with a dot", "..\\PICS\\FRAME1.BMP\r\n", {}, true, nullptr},
        {"a folder with .bmp in its name", "OLD.BMP\\FRAME1.TGA\r\n", {}, false, nullptr},
        {"a TGA with D is read as BMP", "frame1.tga\r\n", {"D"}, false, message::compressed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestMachine machine;
        const std::string name = c.list.substr(0, c.list.find('\r'));
        machine.add_file(name, c.file_is_bmp ? bmp : tga);
        machine.add_file("FRAMES.LST", c.list);
        std::vector<std::string> arguments = {"FRAMES.LST"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        machine.set_arguments(arguments);
        const auto r = machine.run(converter_program);
        if (c.message) {
            EXPECT_EQ(r.console, "creating file: FRAMES.KAZ\r\n" + name + failure(c.message));
            EXPECT_EQ(r.exit_code, fail_exit_code);
        } else {
            EXPECT_EQ(r.exit_code, 0) << r.console;
            const auto recs = records_of(machine.file("FRAMES.KAZ"));
            ASSERT_EQ(recs.size(), 1u);
            EXPECT_EQ(header_of(recs[0]).width, 8);
        }
    }
}

TEST_F(ConverterRun, ListFromLsWithLineFeedsConverts) {
    // What `ls *.bmp > frames.lst` writes: lower-case names, LF line ends.
    const auto a = testing::make_bmp({.width = 8, .height = 4}, testing::pattern_pixel);
    const auto b = testing::make_bmp({.width = 4, .height = 8}, testing::flat({10, 200, 30}));
    machine_.add_file("frame1.bmp", a);
    machine_.add_file("frame2.bmp", b);
    machine_.add_file("frames.lst", "frame1.bmp\nframe2.bmp\n");
    const auto r = run({"frames.lst"});
    ASSERT_EQ(r.exit_code, 0) << r.console;
    // List names are shown as written, in lower case, while the output name made from the argument
    // comes out in capitals.
    EXPECT_EQ(r.console, "creating file: FRAMES.KAZ\r\nframe1.bmp compressed.\r\nframe2.bmp compressed.\r\n" + banner);
    const auto recs = records("FRAMES.KAZ");
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(header_of(recs[0]).width, 8);
    EXPECT_EQ(header_of(recs[1]).width, 4);

    // Line ends of both kinds in one list, and a CR LF list as before.
    for (const std::string list : {"frame1.bmp\r\nframe2.bmp\nframe1.bmp\r\n", "frame1.bmp\nframe2.bmp\r\nframe1.bmp\n"}) {
        TestMachine machine;
        machine.add_file("frame1.bmp", a);
        machine.add_file("frame2.bmp", b);
        machine.add_file("frames.lst", list);
        machine.set_arguments({"frames.lst"});
        ASSERT_EQ(machine.run(converter_program).exit_code, 0);
        EXPECT_EQ(records_of(machine.file("FRAMES.KAZ")).size(), 3u);
    }
}

TEST_F(ConverterRun, SixteenBitLayoutIsTakenPerBitmap) {
    // White in both layouts: 5-6-5 gives (250, 126, 126), 5-5-5 (248, 128, 128).
    const auto white = testing::flat(testing::word_pixel(0xFFFF));
    const auto white555 = testing::flat(testing::word_pixel(0x7FFF));
    // Compression 3 means that three 32-bit masks follow the 54 header bytes, so the pixels start
    // at 54 + 12 = 66. White there is (248, 252, 248), with luma 64088 / 256 = 250 and differences
    // of -2 that round down to 126.
    machine_.add_file("A.BMP", testing::make_bmp({.depth = 16, .compression = 3, .data_offset = 66}, white));
    machine_.add_file("B.BMP", testing::make_bmp({.depth = 16}, white555));
    // The 5-5-5 bitmap has to come second: a 5-6-5 layout kept from the first would read 7FFFh
    // with a red of 15 instead of 31, and the start levels would differ.
    machine_.add_file("FRAMES.LST", "A.BMP\r\nB.BMP\r\n");
    const auto r = run({"FRAMES.LST"});
    ASSERT_EQ(r.exit_code, 0) << r.console;
    const auto recs = records("FRAMES.KAZ");
    ASSERT_EQ(recs.size(), 2u);
    const auto a = header_of(recs[0]);
    const auto b = header_of(recs[1]);
    EXPECT_EQ(std::vector<int>({a.start_luma, a.start_u, a.start_v}), std::vector<int>({250, 126, 126}));
    EXPECT_EQ(std::vector<int>({b.start_luma, b.start_u, b.start_v}), std::vector<int>({248, 128, 128}));
}

TEST_F(ConverterRun, KeysStopAListBetweenFrames) {
    machine_.add_file("A.TGA", testing::make_tga({.width = 8, .height = 8}, testing::pattern_pixel));
    machine_.add_file("FRAMES.LST", "A.TGA\r\nA.TGA\r\nA.TGA\r\nA.TGA\r\nA.TGA\r\n");
    auto r = run({"FRAMES.LST"});
    ASSERT_EQ(r.exit_code, 0);
    const auto full = machine_.file("FRAMES.KAZ");
    // The undisturbed run serves as a timetable: the test counts on a new machine with the same
    // files and arguments polling the keyboard at the same times. Polls 0 to 4 stand before the
    // five frames.
    const auto polls = machine_.trace_of(Service::key_available);
    ASSERT_GE(polls.size(), 6u);
    // The five frames show the same picture, so a fifth of the file is one record.
    const size_t record_size = full.size() / 5;

    struct Case {
        const char* what;
        platform::BiosKey key;
        size_t frames;
    };
    const Case cases[] = {
        {"q", platform::key_for('q'), 3},
        {"Q", platform::key_for('Q'), 3},
        {"Escape", platform::key_escape, 3},
        {"another key is dropped", platform::key_for('x'), 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestMachine machine;
        machine.add_file("A.TGA", testing::make_tga({.width = 8, .height = 8}, testing::pattern_pixel));
        machine.add_file("FRAMES.LST", "A.TGA\r\nA.TGA\r\nA.TGA\r\nA.TGA\r\nA.TGA\r\n");
        // Pressed during the third frame, seen before the fourth.
        machine.add_key(polls[3].at_us - 1, c.key);
        machine.set_arguments({"FRAMES.LST"});
        r = machine.run(converter_program);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_TRUE(r.console.ends_with(banner));
        const auto& file = machine.file("FRAMES.KAZ");
        // This check is fatal because std::equal below walks `full` for the length of `file` and
        // must not run past its end.
        ASSERT_EQ(file.size(), c.frames * record_size);
        EXPECT_TRUE(std::equal(file.begin(), file.end(), full.begin()));
    }
}

TEST_F(ConverterRun, FailureInAListKeepsTheRecordsBefore) {
    const auto good = testing::make_bmp({.width = 8, .height = 8}, testing::pattern_pixel);
    struct Case {
        const char* what;
        std::vector<uint8_t> second;  // empty: no such file
        const char* message;
    };
    // The second case drops the last 10 bytes, so the header promises more pixels than the file
    // holds. In the last one, 1078 is 54 header bytes plus a colour table of 256 * 4 bytes.
    const Case cases[] = {
        {"missing bitmap", {}, message::bitmap_unreadable},
        {"bitmap shorter than its header says", [&] {
             auto f = good;
             f.resize(f.size() - 10);
             return f;
         }(), message::bitmap_unreadable},
        {"compressed", testing::make_bmp({.compression = 2}, testing::pattern_pixel), message::compressed},
        {"too big", testing::make_bmp({.width = 2000, .height = 4}, testing::pattern_pixel), message::bitmap_too_big},
        {"32 bits", testing::make_bmp({.depth = 32}, testing::pattern_pixel), message::bad_depth},
        {"colour table", testing::make_bmp({.depth = 8, .data_offset = 1078}, testing::pattern_pixel),
         message::colour_table},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestMachine machine;
        machine.add_file("GOOD.BMP", good);
        if (!c.second.empty()) machine.add_file("SECOND.BMP", c.second);
        machine.add_file("FRAMES.LST", "GOOD.BMP\r\nSECOND.BMP\r\nGOOD.BMP\r\n");
        machine.set_arguments({"FRAMES.LST"});
        const auto r = machine.run(converter_program);
        EXPECT_EQ(r.exit_code, fail_exit_code);
        // The name of the failing bitmap stands without "compressed." and the message follows it.
        // The third name is not reached, although its file is good.
        EXPECT_EQ(r.console, "creating file: FRAMES.KAZ\r\nGOOD.BMP compressed.\r\nSECOND.BMP" + failure(c.message));
        const auto recs = records_of(machine.file("FRAMES.KAZ"));
        ASSERT_EQ(recs.size(), 1u);
        EXPECT_EQ(header_of(recs[0]).width, 8);
    }
}

TEST_F(ConverterRun, FrameThePlayerCouldNotHoldIsRefused) {
    // Noise across 1024 pixels at the finest step: one strip codes to more
    // than half of the player's input ring.
    std::mt19937 random(7);
    // The coordinates are ignored: the generator, captured by reference, moves on by one draw per
    // pixel, and one 32-bit draw supplies the three colour bytes.
    const auto noise = [&](unsigned, unsigned) {
        const uint32_t v = random();
        return Colour{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16)};
    };
    machine_.add_file("GOOD.TGA", testing::make_tga({.width = 8, .height = 8}, testing::pattern_pixel));
    machine_.add_file("NOISE.TGA", testing::make_tga({.width = 1024, .height = 8}, noise));
    machine_.add_file("FRAMES.LST", "GOOD.TGA\r\nNOISE.TGA\r\nGOOD.TGA\r\n");
    auto r = run({"FRAMES.LST", "+++"});
    EXPECT_EQ(r.exit_code, fail_exit_code);
    EXPECT_EQ(r.console,
              "creating file: FRAMES.KAZ\r\nGOOD.TGA compressed.\r\nNOISE.TGA" + failure(message::frame_overflow));
    // Nothing coded for the noise frame may stay in the file, or records_of would report an end
    // inside a record.
    ASSERT_EQ(records("FRAMES.KAZ").size(), 1u);

    // The same picture at the default step fits.
    TestMachine coarse;
    // The bytes are copied because the generator has moved on, and building the picture again
    // would give other noise.
    coarse.add_file("NOISE.TGA", machine_.file("NOISE.TGA"));
    coarse.set_arguments({"NOISE.TGA"});
    r = coarse.run(converter_program);
    EXPECT_EQ(r.exit_code, 0) << r.console;
}

TEST_F(ConverterRun, FullDiskKeepsTheWholeRecordsBefore) {
    machine_.add_file("A.TGA", testing::make_tga({.width = 16, .height = 16}, testing::pattern_pixel));
    machine_.add_file("FRAMES.LST", "A.TGA\r\nA.TGA\r\n");
    auto r = run({"FRAMES.LST"});
    ASSERT_EQ(r.exit_code, 0);
    const auto full = machine_.file("FRAMES.KAZ");

    TestMachine machine;
    machine.add_file("A.TGA", testing::make_tga({.width = 16, .height = 16}, testing::pattern_pixel));
    machine.add_file("FRAMES.LST", "A.TGA\r\nA.TGA\r\n");
    // With one byte less than the two records need, the first is written whole and the second
    // cannot be completed.
    machine.set_disk_space(full.size() - 1);
    machine.set_arguments({"FRAMES.LST"});
    r = machine.run(converter_program);
    EXPECT_EQ(r.exit_code, fail_exit_code);
    EXPECT_EQ(r.console, "creating file: FRAMES.KAZ\r\nA.TGA compressed.\r\nA.TGA" + failure(message::write_failed));
    EXPECT_EQ(r.errors, "kazmake: FRAMES.KAZ: No space left on device (the disk is full)\n");
    const auto& file = machine.file("FRAMES.KAZ");
    // Both frames show the same picture, so the first record ends at exactly half of the full
    // file.
    ASSERT_EQ(file.size(), full.size() / 2) << "the partial second record is cut off";
    EXPECT_TRUE(std::equal(file.begin(), file.end(), full.begin()));
    // The cut is DOS's own: a write of 0 bytes at the end of the first record.
    const auto writes = machine.trace_of(Service::write_file);
    ASSERT_GE(writes.size(), 3u);
    // Under DOS a write of 0 bytes sets the file's length to the current position, so the seek to
    // the end of the first record has to come before it.
    EXPECT_EQ(writes.back().args[1], 0u);
    EXPECT_EQ(machine.trace_of(Service::seek_file).back().args[1], full.size() / 2);
}

TEST_F(ConverterRun, BitmapsWithoutAWholeBlock) {
    // Narrower or lower than 4 pixels: a frame without blocks, header and
    // padding only.
    struct Case {
        uint16_t width, height;
    };
    for (const Case& c : {Case{3, 8}, Case{8, 3}, Case{1, 1}, Case{0, 0}}) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        TestMachine machine;
        machine.add_file("TINY.TGA", testing::make_tga({.width = c.width, .height = c.height}, testing::pattern_pixel));
        machine.set_arguments({"TINY.TGA"});
        const auto r = machine.run(converter_program);
        ASSERT_EQ(r.exit_code, 0) << r.console;
        // Sizes are cut with & ~3, so 3 x 8 is stored as 0 x 8. The 12 header bytes are followed
        // by three zero bytes, and 4 + 4 + 12 + 3 + 4 gives the length of 27.
        const std::vector<uint8_t> expected = {'K', 'A', 'Z', 0x30, 27, 0, 0, 0, 0, 0, 0x88, 0x13, 0, 0, 0, 0,
                                               static_cast<uint8_t>(c.width & ~3), 0, static_cast<uint8_t>(c.height & ~3), 0,
                                               0, 0, 0, 27, 0, 0, 0};
        EXPECT_EQ(machine.file("TINY.KAZ"), expected);
    }
}

TEST_F(ConverterRun, OddSizesAreCutToWholeBlocks) {
    machine_.add_file("ODD.TGA", testing::make_tga({.width = 1023, .height = 7}, testing::pattern_pixel));
    const auto r = run({"ODD.TGA"});
    ASSERT_EQ(r.exit_code, 0) << r.console;
    const auto recs = records("ODD.KAZ");
    ASSERT_EQ(recs.size(), 1u);
    // 1023 & ~3 is 1020, and 7 & ~3 is 4. Rounding up instead would ask for a column and a row
    // that the bitmap does not have.
    EXPECT_EQ(header_of(recs[0]).width, 1020);
    EXPECT_EQ(header_of(recs[0]).height, 4);
}

}  // namespace
}  // namespace kaz::converter
