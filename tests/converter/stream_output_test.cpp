// Output names, records written in pieces, full disks, the speed report.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "converter/fail.h"
#include "converter/stream_output.h"
#include "platform/test_machine.h"
#include "stream/record.h"

namespace kaz::converter {
namespace {

using platform::Service;
using platform::TestMachine;

// The extension begins at the first dot after the last separator, "\" or "/", and everything from
// there on is replaced: A.B.C becomes A.KAZ. A name without such a dot gets .KAZ appended.
TEST(StreamOutput, OutputNames) {
    struct Case {
        const char* input;
        const char* output;
    };
    const std::string long_name(125, 'N');  // the longest name a tail can hold
    const Case cases[] = {
        {"PICTURE.BMP", "PICTURE.KAZ"},
        {"FRAMES.LST", "FRAMES.KAZ"},
        {"C:\\MY.DIR\\PIC.TGA", "C:\\MY.DIR\\PIC.KAZ"},  // a folder's "." is not the extension's
        {"./X.BMP", "./X.KAZ"},
        {"SUB.D/X.BMP", "SUB.D/X.KAZ"},
        {"..\\PICS\\A.B.C", "..\\PICS\\A.KAZ"},
        {"NAME.TARGA", "NAME.KAZ"},
        {"A.B", "A.KAZ"},
        {"NOEXT", "NOEXT.KAZ"},
        {"DIR\\NOEXT", "DIR\\NOEXT.KAZ"},
        {long_name.c_str(), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        // A null output marks the long name, whose expected result of 125 + 4 = 129 characters is
        // put together here.
        const std::string expected = c.output ? c.output : long_name + ".KAZ";
        TestMachine machine;
        machine.set_arguments({c.input});
        auto line = std::make_unique<CommandLine>();
        StreamOutput output;
        const platform::RunResult r = machine.run([&](platform::Machine& m) {
            ConverterOptions options;
            encoder::QualitySettings quality;
            // A failing ASSERT leaves just this lambda; the checks after the run are still made.
            ASSERT_EQ(parse_command_line(m.program_segment_prefix(), *line, options, quality),
                      CommandLineResult::parsed);
            name_output(m, *line, output);
            close_output(m, output);  // no record: an empty stream where there was none
        });
        EXPECT_FALSE(r.terminated);
        EXPECT_EQ(r.console, "creating file: " + expected + "\r\n");
        EXPECT_TRUE(machine.has_file(expected));
        EXPECT_EQ(machine.file(expected).size(), 0u);
        // Naming the output also changes the name held by the command line. Code that needs the
        // input's name has to use it before calling name_output.
        EXPECT_STREQ(line->name(), expected.c_str());
    }
}

// A record of `length` bytes: magic, length, a running byte pattern, trailer.
std::vector<uint8_t> fake_record(uint32_t length, uint8_t seed) {
    // The length must leave room for the length field and the four trailer bytes; the shortest
    // record used here has 27. The pattern repeats every 256 bytes, and the seed tells one record
    // from another.
    std::vector<uint8_t> record(length);
    for (uint32_t i = 0; i < length; ++i) record[i] = static_cast<uint8_t>(seed + i * 7);
    // Both length words go in after the pattern, which would otherwise overwrite them.
    stream::write_le32(std::span<uint8_t, 4>(record.data() + stream::record_length_offset, 4), length);
    stream::write_le32(std::span<uint8_t, 4>(record.data() + length - 4, 4), length);
    return record;
}

// What a run leaves behind, copied out because the machine itself is gone when write_records
// returns.
struct Written {
    platform::RunResult run;
    std::vector<uint32_t> write_counts;
    std::vector<uint8_t> file;
    std::string errors;
};

Written write_records(const std::vector<std::vector<uint8_t>>& records,
                      const std::function<void(TestMachine&)>& setup = {}) {
    TestMachine machine;
    // Disk limits and faults have to be in place before the program's first write. An empty
    // function means a machine without trouble.
    if (setup) setup(machine);
    Written w;
    w.run = machine.run([&](platform::Machine& m) {
        StreamOutput output;
        output.name = "OUT.KAZ";
        // No size is passed along, so write_frame depends on the length stored in the record. A
        // wrong value there would make it read past the buffer or stop short.
        for (const auto& record : records) write_frame(m, output, record.data());
        close_output(m, output);
    });
    // The second argument of a write is its byte count, so this lists the pieces in the order they
    // were requested.
    for (const auto& entry : machine.trace_of(Service::write_file)) w.write_counts.push_back(entry.args[1]);
    w.file = machine.file("OUT.KAZ");
    w.errors = w.run.errors;
    return w;
}

TEST(StreamOutput, RecordsGoOutInPiecesOf65024Bytes) {
    struct Case {
        uint32_t length;
        std::vector<uint32_t> pieces;
    };
    // The cases sit on both sides of the piece limit. Exactly 65024 bytes make one write with no
    // empty one after it, one byte more makes a second write, and 339968 is 5 * 65024 + 14848.
    for (const Case& c : {Case{27, {27}}, Case{65024, {65024}}, Case{65025, {65024, 1}},
                          Case{130049, {65024, 65024, 1}}, Case{339968, {65024, 65024, 65024, 65024, 65024, 14848}}}) {
        SCOPED_TRACE(c.length);
        const auto record = fake_record(c.length, 3);
        const Written w = write_records({record});
        EXPECT_FALSE(w.run.terminated);
        EXPECT_EQ(w.write_counts, c.pieces);
        EXPECT_EQ(w.file, record);
    }
}

TEST(StreamOutput, FullDiskAndWriteErrorsCutTheStreamBackToItsWholeRecords) {
    const auto first = fake_record(100, 1);
    // Large enough for two pieces, 65024 and 4976 bytes. With the first record's single write, the
    // run makes three writes in all, which is what the fault numbers below count.
    const auto second = fake_record(70000, 2);
    const std::string full = "kazmake: OUT.KAZ: No space left on device (the disk is full)\n";
    struct Case {
        const char* what;
        std::function<void(TestMachine&)> setup;
        std::string errors;
    };
    // The disk sizes are 100 bytes for the first record plus what the second may use: 5000 ends
    // inside its first piece, 65024 + 3 inside its last, and 0 leaves it no room at all. A fault
    // without a cause of its own is reported as "Permission denied".
    const Case cases[] = {
        {"disk full in the first piece", [](TestMachine& m) { m.set_disk_space(100 + 5000); }, full},
        {"disk full in the last piece", [](TestMachine& m) { m.set_disk_space(100 + 65024 + 3); }, full},
        {"disk full exactly after the first record", [](TestMachine& m) { m.set_disk_space(100); }, full},
        {"DOS error on the second write", [](TestMachine& m) {
             platform::FileFault f;
             f.service = Service::write_file;
             f.nth = 2;
             f.cause = "Input/output error";
             m.inject_fault(f);
         }, "kazmake: OUT.KAZ: Input/output error\n"},
        {"DOS error on the second piece of the second record", [](TestMachine& m) {
             platform::FileFault f;
             f.service = Service::write_file;
             f.nth = 3;
             m.inject_fault(f);
         }, "kazmake: OUT.KAZ: Permission denied\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Written w = write_records({first, second}, c.setup);
        EXPECT_TRUE(w.run.terminated);
        EXPECT_EQ(w.run.exit_code, fail_exit_code);
        EXPECT_EQ(w.run.console, std::string("\r\n") + message::write_failed + "\r\n");
        EXPECT_EQ(w.errors, c.errors);
        // Even when a whole piece of the second record has reached the disk, the file must shrink
        // back to 100 bytes, so that a reader never meets a partial record.
        EXPECT_EQ(w.file, first) << "the part of the second record is cut off";
    }
}

// name_output announces the file but does not create it; the first write_frame does. A create
// error therefore appears after the "creating file" line and ends the run with the write-failure
// message.
TEST(StreamOutput, CreateFailureIsReportedWithTheFirstRecord) {
    TestMachine machine;
    machine.set_arguments({"PIC.TGA"});
    platform::FileFault f;
    f.service = Service::create_file;
    machine.inject_fault(f);
    auto line = std::make_unique<CommandLine>();
    const auto record = fake_record(30, 4);
    const platform::RunResult r = machine.run([&](platform::Machine& m) {
        ConverterOptions options;
        encoder::QualitySettings quality;
        parse_command_line(m.program_segment_prefix(), *line, options, quality);
        StreamOutput output;
        name_output(m, *line, output);
        EXPECT_EQ(machine.count(Service::create_file), 0u) << "nothing is created before a record is done";
        write_frame(m, output, record.data());
    });
    EXPECT_EQ(r.exit_code, fail_exit_code);
    EXPECT_EQ(r.console, std::string("creating file: PIC.KAZ\r\n\r\n") + message::write_failed + "\r\n");
    EXPECT_EQ(r.errors, "kazmake: PIC.KAZ: Permission denied\n");
}

TEST(StreamOutput, SpeedReport) {
    struct Case {
        // Both inputs are 16 bits wide, but the product is not: 65535 * 182 = 11927370 needs 24
        // bits.
        uint16_t ticks, frames;
        const char* line;
    };
    const Case cases[] = {
        {55, 10, "03.3"},                // (1820 + 27) / 55 = 33
        {3, 1, "06.1"},                  // (182 + 1) / 3 = 61
        {20, 15, "13.7"},                // (2730 + 10) / 20 = 137
        {10, 0, "00.0"},
        {182, 990, "99.0"},
        {182, 1000, "100.0"},            // every integer digit, not a tens digit above 9
        {10, 100, "182.0"},
        {1, 65535, "1192737.0"},         // more than 16 bits of quotient
        {0, 5, "91.0"},                  // under a tick: counted as one
        {65535, 65535, "18.2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // A new machine for each case, so its console holds this one report and nothing earlier.
        TestMachine machine;
        const platform::RunResult r = machine.run([&](platform::Machine& m) { show_speed(m, c.ticks, c.frames); });
        EXPECT_EQ(r.console, std::string(c.line) + " frames per second.\r\n");
    }
}

}  // namespace
}  // namespace kaz::converter
