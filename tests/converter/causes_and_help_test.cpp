// What a failing run says beyond its fixed message (one line on standard
// error, the standard output bytes as they always were), the help forms, and
// what a run that writes no record leaves of an earlier stream.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "bitmap_fixtures.h"
#include "converter/converter.h"
#include "converter/fail.h"
#include "platform/keys.h"
#include "platform/test_machine.h"

namespace kaz::converter {
namespace {

namespace fs = std::filesystem;
using platform::Service;
using platform::TestMachine;

// The complete console output of a help run, so it is compared whole and not searched for.
const std::string banner = std::string("\r\n") + title_line + "\r\n\r\n" + usage_line + "\r\n";

// The message as the converter frames it on the console. Cases put any earlier output, such as the
// creating line, in front of it.
std::string failure(const char* message) { return std::string("\r\n") + message + "\r\n"; }

// Checks both outputs of a failing run: the console with its fixed message, and the error line
// that names the file and the cause. The file named is the one at fault: the missing bitmap and
// not the list that mentions it, or the output when the create fails.
TEST(ConverterCauses, EachFailureNamesItsFileAndCause) {
    const auto good = testing::make_bmp({.width = 8, .height = 8}, testing::pattern_pixel);
    // Only the header's height is negative; the rows are stored as in good. The refusal therefore
    // rests on the sign of that field.
    auto upside_down = testing::make_bmp({.width = 8, .height = 8, .height_field = -8}, testing::pattern_pixel);
    // The fixed seed makes the noise the same on every run, and with it the size of the coded
    // frame that the overflow case depends on.
    std::mt19937 random(7);
    // Ignores the position and draws the next number at each call, so the picture depends on the
    // order in which make_tga asks for its pixels.
    const auto noise = [&](unsigned, unsigned) {
        const uint32_t v = random();
        return testing::Colour{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16)};
    };
    // 8 rows make two strips, hence "strip 1 of 2" in the expected error line.
    const auto noisy = testing::make_tga({.width = 1024, .height = 8}, noise);
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        std::function<void(TestMachine&)> setup;
        std::string console;  // the standard output, as it always was
        std::string errors;
    };
    // Comes before the refusal of a bitmap, so it opens the expected output of those cases. It
    // does not mean that a file exists yet: IsKeptByARunThatWritesNoRecord finds no create call
    // after a bitmap is refused. A missing input or an oversized list fails before the line is
    // printed.
    const std::string creating = "creating file: A.KAZ\r\n";
    // The list of 65,535 bytes is one more than the stated limit of 65,534. In the case of the
    // missing bitmap, its name stands on the console directly before the failure, without a line
    // break of its own, because the message brings one.
    const Case cases[] = {
        {"missing input", {"NONE.TGA"}, {}, failure(message::input_unreadable),
         "kazmake: NONE.TGA: No such file or directory\n"},
        {"missing bitmap of a list", {"FRAMES.LST"},
         [](TestMachine& m) { m.add_file("FRAMES.LST", "FRAME7.BMP\r\n"); },
         "creating file: FRAMES.KAZ\r\nFRAME7.BMP" + failure(message::bitmap_unreadable),
         "kazmake: FRAME7.BMP: No such file or directory\n"},
        {"list too big", {"BIG.LST"}, [](TestMachine& m) { m.add_file("BIG.LST", std::string(65535, 'x')); },
         failure(message::list_too_big), "kazmake: BIG.LST: a list holds at most 65,534 bytes; split it into several\n"},
        {"read error in the system's words", {"A.BMP"},
         [&](TestMachine& m) {
             m.add_file("A.BMP", good);
             platform::FileFault f;
             f.service = Service::read_file;
             // The text given here must reach the error line word for word after the file name;
             // the console message stays the same as for other unreadable bitmaps.
             f.cause = "Input/output error";
             m.inject_fault(f);
         },
         creating + failure(message::bitmap_unreadable), "kazmake: A.BMP: Input/output error\n"},
        {"bitmap shorter than its header says", {"A.BMP"},
         [&](TestMachine& m) { m.add_file("A.BMP", testing::make_bmp({.width = 8, .height = 8, .cut_bytes = 10},
                                                                     testing::pattern_pixel)); },
         creating + failure(message::bitmap_unreadable),
         "kazmake: A.BMP: the file ends before the picture its header describes\n"},
        {"run-length coded BMP", {"A.BMP"},
         [](TestMachine& m) { m.add_file("A.BMP", testing::make_bmp({.compression = 1}, testing::pattern_pixel)); },
         creating + failure(message::compressed),
         "kazmake: A.BMP: compression 1; uncompressed bitmaps (0) and bit fields (3) are read\n"},
        {"run-length coded TGA", {"A.TGA"},
         [](TestMachine& m) { m.add_file("A.TGA", testing::make_tga({.image_type = 10}, testing::pattern_pixel)); },
         creating + failure(message::compressed),
         "kazmake: A.TGA: a run-length coded TGA (image type 10); write it uncompressed (ffmpeg: -rle 0)\n"},
        {"too big", {"A.BMP"},
         [](TestMachine& m) { m.add_file("A.BMP", testing::make_bmp({.width = 1280, .height = 4}, testing::flat({}))); },
         creating + failure(message::bitmap_too_big), "kazmake: A.BMP: 1280 x 4 pixels; at most 1024 x 1024 are read\n"},
        {"rows stored top to bottom", {"A.BMP"}, [&](TestMachine& m) { m.add_file("A.BMP", upside_down); },
         creating + failure(message::bitmap_too_big),
         "kazmake: A.BMP: rows stored top to bottom (a negative height) are not read; store them bottom to top\n"},
        {"32 bits", {"A.BMP"},
         [](TestMachine& m) { m.add_file("A.BMP", testing::make_bmp({.depth = 32}, testing::pattern_pixel)); },
         creating + failure(message::bad_depth), "kazmake: A.BMP: 32 bits per pixel; 8, 16 and 24 are read\n"},
        {"colour table", {"A.BMP"},
         [](TestMachine& m) {
             // An offset of 1078 leaves 1024 bytes after the 54-byte headers, room for 256 entries
             // of 4 bytes. The fixture fills them with zeros, so the refusal comes from the offset
             // and not from the table's contents.
             m.add_file("A.BMP", testing::make_bmp({.depth = 8, .data_offset = 1078}, testing::pattern_pixel));
         },
         creating + failure(message::colour_table),
         "kazmake: A.BMP: a colour table (palette) before the pixels; 8-bit pixels are read as grey levels "
         "without one\n"},
        {"frame buffer overflow", {"NOISE.TGA", "+++"}, [&](TestMachine& m) { m.add_file("NOISE.TGA", noisy); },
         "creating file: NOISE.KAZ\r\n" + failure(message::frame_overflow),
         "kazmake: NOISE.TGA: its frame outgrows the frame buffer at this quality (strip 1 of 2)\n"},
        {"create refused", {"A.BMP"},
         [&](TestMachine& m) {
             // The input is good and the create fails, so the error line has to name A.KAZ, not
             // A.BMP.
             m.add_file("A.BMP", good);
             platform::FileFault f;
             f.service = Service::create_file;
             f.cause = "Read-only file system";
             m.inject_fault(f);
         },
         creating + failure(message::write_failed), "kazmake: A.KAZ: Read-only file system\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestMachine machine;
        // The missing input has no setup, and calling an empty std::function would throw.
        if (c.setup) c.setup(machine);
        machine.set_arguments(c.arguments);
        const auto r = machine.run(converter_program);
        EXPECT_EQ(r.exit_code, fail_exit_code);
        EXPECT_EQ(r.console, c.console);
        EXPECT_EQ(r.errors, c.errors);
        // The line goes out through the machine, after the message.
        const auto lines = machine.trace_of(Service::write_error_line);
        // Exactly one line per failure. It stops the test here because lines[0] is read next.
        ASSERT_EQ(lines.size(), 1u);
        // Compared with the last console string, not the first, so the whole message must be out
        // before the cause. The comparison is strict: equal times fail.
        EXPECT_GT(lines[0].at_us, machine.trace_of(Service::write_string).back().at_us);
    }
}

// Help counts as success, with exit code 0, and prints the same text as a run without arguments.
// The two counts of 0 show that the argument was not taken for a file name.
TEST(ConverterHelp, SlashQuestionMarkAndHelpPrintTheTitleAndUsage) {
    // The upper-case form is there because the letter case of the option must not matter.
    for (const char* asked : {"/?", "--help", "--HELP"}) {
        SCOPED_TRACE(asked);
        TestMachine machine;
        machine.set_arguments({asked});
        const auto r = machine.run(converter_program);
        EXPECT_TRUE(r.terminated);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.console, banner) << "as a run without arguments prints them";
        EXPECT_EQ(machine.count(Service::open_file), 0u);
        EXPECT_EQ(machine.count(Service::create_file), 0u);
    }
}

// A run that writes no record leaves an earlier stream of the name as it was.
TEST(ConverterEarlierStream, IsKeptByARunThatWritesNoRecord) {
    // Seven bytes, fewer than a record prefix, so this is no readable stream. It serves only to be
    // found unchanged.
    const std::vector<uint8_t> earlier = {'K', 'A', 'Z', 0x30, 'o', 'l', 'd'};
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        std::function<void(TestMachine&)> setup;
        int exit_code;
    };
    // Both kinds of ending are covered: two runs that fail, and two that end with exit code 0
    // without a frame, the empty list and the early Escape. The output is PIC.KAZ in each, because
    // both PIC.BMP and PIC.LST give that name.
    const Case cases[] = {
        {"the bitmap is refused", {"PIC.BMP"},
         [](TestMachine& m) { m.add_file("PIC.BMP", testing::make_bmp({.depth = 32}, testing::pattern_pixel)); },
         fail_exit_code},
        {"the first bitmap of a list is missing", {"PIC.LST"}, [](TestMachine& m) { m.add_file("PIC.LST", "NONE.BMP\r\n"); },
         fail_exit_code},
        {"an empty list", {"PIC.LST"}, [](TestMachine& m) { m.add_file("PIC.LST", ""); }, 0},
        {"Escape before the first frame", {"PIC.LST"},
         [](TestMachine& m) {
             m.add_file("PIC.LST", "PIC.BMP\r\n");
             // A bitmap that would convert, so only the key can keep the record from being
             // written.
             m.add_file("PIC.BMP", testing::make_bmp({}, testing::pattern_pixel));
             // Queued at time 0, so that it is waiting before the first frame.
             m.add_key(0, platform::key_escape);
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestMachine machine;
        // Has to be in place under the output's name before the run starts.
        machine.add_file("PIC.KAZ", earlier);
        c.setup(machine);
        machine.set_arguments(c.arguments);
        const auto r = machine.run(converter_program);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.console;
        EXPECT_EQ(machine.file("PIC.KAZ"), earlier);
        // Equal bytes alone would not show that the file was never created anew, so the calls are
        // counted as well.
        EXPECT_EQ(machine.count(Service::create_file), 0u);
    }
}

// Gives each test an empty directory in the real file system, because symbolic and hard links
// cannot be tried with files held by the test machine. put and get go past the machine and work on
// the disk directly.
class ConverterOnDisk : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep tests that run at the same time out of each
        // other's directories.
        dir_ = fs::temp_directory_path() / ("kaz_converter_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A process id can come round again, so whatever an earlier run with the same name left
        // behind is removed first.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    void put(const std::string& name, const std::vector<uint8_t>& bytes) {
        // The temporary stream is closed at the end of the statement, so the bytes are in the file
        // before the next step reads or links it. An existing file is replaced.
        std::ofstream(dir_ / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                            static_cast<std::streamsize>(bytes.size()));
    }
    std::vector<uint8_t> get(const std::string& name) {
        // A file that cannot be opened reads as empty, so a missing one shows up as a failed
        // comparison and not as an error.
        std::ifstream in(dir_ / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    fs::path dir_;
};

// The output name is a link to the input: the input would be emptied by the
// create, so the run is refused before anything is written.
TEST_F(ConverterOnDisk, AnOutputThatIsTheInputIsRefused) {
    const auto bitmap = testing::make_bmp({.width = 8, .height = 8}, testing::pattern_pixel);
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> link;
    };
    // The symbolic link's target is a bare name, resolved from the link's own directory. The hard
    // link needs PIC.BMP to exist already, which is why the loop writes the bitmap before it calls
    // link.
    const Case cases[] = {
        {"symbolic link", [](const fs::path& d) { fs::create_symlink("PIC.BMP", d / "PIC.KAZ"); }},
        {"hard link", [](const fs::path& d) { fs::create_hard_link(d / "PIC.BMP", d / "PIC.KAZ"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the link of the previous case, since creating one over an existing name would
        // throw. For a symbolic link this takes away the link and not its target; in the first
        // round there is nothing to remove, which is no error.
        fs::remove(dir_ / "PIC.KAZ");
        put("PIC.BMP", bitmap);
        c.link(dir_);
        TestMachine machine;
        // The machine works in the real directory from here on, so both names lead to the same
        // file on disk.
        machine.use_directory(dir_);
        machine.set_arguments({"PIC.BMP"});
        const auto r = machine.run(converter_program);
        EXPECT_EQ(r.exit_code, fail_exit_code);
        EXPECT_EQ(r.console, "creating file: PIC.KAZ\r\n" + failure(message::write_failed));
        EXPECT_EQ(r.errors,
                  "kazmake: PIC.KAZ: is a file this run reads (the input under another name or a link to it); "
                  "it is left as it is\n");
        // The exit code alone would not show that the input survived, so its bytes are read back
        // through its own name.
        EXPECT_EQ(get("PIC.BMP"), bitmap);
        EXPECT_EQ(machine.count(Service::write_file), 0u);
    }

    // The list itself as the output.
    put("A.BMP", bitmap);
    const std::string list_text = "A.BMP\r\n";
    put("FRAMES.LST", std::vector<uint8_t>(list_text.begin(), list_text.end()));
    // FRAMES.LST gives the output name FRAMES.KAZ, so this link leads the output back to the list.
    // A.BMP is an ordinary file and cannot be the cause of the refusal.
    fs::create_symlink("FRAMES.LST", dir_ / "FRAMES.KAZ");
    TestMachine machine;
    machine.use_directory(dir_);
    machine.set_arguments({"FRAMES.LST"});
    const auto r = machine.run(converter_program);
    EXPECT_EQ(r.exit_code, fail_exit_code);
    // The bitmap's name appears before the failure, so the list had already been read by then; the
    // output has to be checked against the list as well as against the bitmap in hand.
    EXPECT_EQ(r.console, "creating file: FRAMES.KAZ\r\nA.BMP" + failure(message::write_failed));
    EXPECT_EQ(get("FRAMES.LST"), std::vector<uint8_t>(list_text.begin(), list_text.end()));
}

}  // namespace
}  // namespace kaz::converter
