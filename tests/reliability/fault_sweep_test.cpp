// Every DOS failure injected at every call position of a small run of each
// program.  Each run must end through the program's own error exit with the
// message for that call, and the converter's output must hold exactly the
// records finished before the failure: a record cut short by a failing write
// or a full disk is cut off again.  Every failure also names its file and
// cause in one line on standard error.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "converter/fail.h"
#include "reliability_support.h"

namespace kaz::reliability {
namespace {

using platform::FaultKind;
using platform::FileFault;
using platform::Service;
using platform::TestMachine;

std::string fault_name(Service service, uint32_t nth) {
    return std::string(platform::service_name(service)) + " #" + std::to_string(nth);
}

FileFault error_at(Service service, uint32_t nth) {
    FileFault fault;
    fault.service = service;
    fault.kind = FaultKind::error;
    fault.nth = nth;
    return fault;
}

FileFault short_read_at(uint32_t nth, uint16_t short_count, std::string name = {}) {
    FileFault fault;
    fault.service = Service::read_file;
    fault.kind = FaultKind::short_read;
    fault.nth = nth;
    fault.name = std::move(name);
    fault.short_count = short_count;
    return fault;
}

bool starts_with(const Bytes& whole, const Bytes& prefix) {
    return prefix.size() <= whole.size() && std::equal(prefix.begin(), prefix.end(), whole.begin());
}

// --- the converter -----------------------------------------------------------------

// Small runs that between them make every kind of file call: a list of
// bottom-to-top BMPs (one positioning per strip), one top-to-bottom TGA read
// straight through, and a list of TGAs in both row orders.
struct ConverterSetup {
    const char* what;
    const char* input;  // the name on the command line
    bool list;
    std::vector<std::pair<const char*, Bytes>> files;
    std::size_t records;
    const char* options = "";
    bool record_in_pieces = false;  // one record takes more than one write

    void install(TestMachine& machine) const {
        for (const auto& [name, bytes] : files) machine.add_file(name, bytes);
    }
    std::string tail() const { return std::string(" ") + input + options; }
};

Bytes text_bytes(const char* text) { return Bytes(text, text + std::char_traits<char>::length(text)); }

// A top-to-bottom 24-bit TGA of noise: at the finest quality its record is
// larger than one DOS write (65,024 bytes) and goes out in pieces.
Bytes noisy_tga(uint16_t width, uint16_t height) {
    Bytes tga = fuzz::tiny_tga(width, height, 24, true);
    uint32_t seed = 12345;
    for (std::size_t i = 18; i < tga.size(); ++i) {
        seed = seed * 1103515245u + 12345u;
        tga[i] = static_cast<uint8_t>(seed >> 16);
    }
    return tga;
}

std::vector<ConverterSetup> converter_setups() {
    return {
        {"list of BMPs", "CLIP.LST", true,
         {{"CLIP.LST", text_bytes("A.BMP\r\nB.BMP\r\nC.BMP\r\n")},
          {"A.BMP", fuzz::tiny_bmp(8, 12, 24, 1)},
          {"B.BMP", fuzz::tiny_bmp(12, 8, 24, 2)},
          {"C.BMP", fuzz::tiny_bmp(8, 4, 16, 3)}},
         3},
        {"one TGA", "CLIP.TGA", false, {{"CLIP.TGA", fuzz::tiny_tga(16, 8, 24, true, 4)}}, 1},
        {"list of TGAs", "CLIP.LST", true,
         {{"CLIP.LST", text_bytes("A.TGA\r\nB.TGA\r\n")},
          {"A.TGA", fuzz::tiny_tga(8, 8, 16, false, 5)},
          {"B.TGA", fuzz::tiny_tga(8, 8, 8, true, 6)}},
         2},
        {"list with a record written in pieces", "CLIP.LST", true,
         {{"CLIP.LST", text_bytes("A.TGA\r\nN.TGA\r\nA.TGA\r\n")},
          {"A.TGA", fuzz::tiny_tga(8, 8, 24, false, 7)},
          {"N.TGA", noisy_tga(256, 256)}},
         3, " + + +", true},
    };
}

// The message a failure of this call must give: by the call and the file it
// was made on.
const char* converter_message(const ConverterSetup& setup, const platform::TraceEntry& call) {
    const bool on_input = call.name == setup.input;
    switch (call.service) {
        case Service::create_file:
        case Service::write_file: return converter::message::write_failed;
        case Service::open_file:
            return on_input ? converter::message::input_unreadable : converter::message::bitmap_unreadable;
        case Service::read_file:
            return on_input && setup.list ? converter::message::input_unreadable
                                          : converter::message::bitmap_unreadable;
        default: return converter::message::bitmap_unreadable;  // seeks are on bitmaps only
    }
}

struct ConverterBaseline {
    std::vector<platform::TraceEntry> trace;
    Bytes output;
    std::vector<std::size_t> record_ends;  // file length after each record
};

ConverterBaseline converter_baseline(const ConverterSetup& setup) {
    TestMachine machine;
    setup.install(machine);
    const platform::RunResult result = run_kazmake(machine, setup.tail());
    EXPECT_EQ(result.exit_code, 0) << result.console;
    ConverterBaseline baseline;
    baseline.trace = machine.trace();
    baseline.output = machine.file("CLIP.KAZ");
    const fuzz::StreamWalk walk = fuzz::walk_stream(baseline.output);
    EXPECT_TRUE(walk.whole);
    EXPECT_EQ(walk.starts.size(), setup.records);
    for (std::size_t i = 1; i < walk.starts.size(); ++i) baseline.record_ends.push_back(walk.starts[i]);
    baseline.record_ends.push_back(baseline.output.size());
    return baseline;
}

// Bytes the converter had written when call number `call_index` of the
// baseline trace was made.
std::size_t output_before(const ConverterBaseline& baseline, std::size_t call_index) {
    std::size_t written = 0;
    for (std::size_t i = 0; i < call_index; ++i) {
        if (baseline.trace[i].service == Service::write_file) written += baseline.trace[i].result;
    }
    return written;
}

// The length of the whole records among the first `bytes` of the baseline.
std::size_t whole_records_in(const ConverterBaseline& baseline, std::size_t bytes) {
    std::size_t whole = 0;
    for (std::size_t end : baseline.record_ends) {
        if (end <= bytes) whole = end;
    }
    return whole;
}

void expect_failed_with(const platform::RunResult& result, const char* message) {
    EXPECT_TRUE(result.terminated);
    EXPECT_TRUE(result.errors.starts_with("kazmake: ") && result.errors.ends_with("\n") &&
                std::count(result.errors.begin(), result.errors.end(), '\n') == 1)
        << result.errors;
    EXPECT_EQ(result.exit_code, converter::fail_exit_code);
    const std::string tail = std::string("\r\n") + message + "\r\n";
    ASSERT_GE(result.console.size(), tail.size()) << result.console;
    EXPECT_EQ(result.console.substr(result.console.size() - tail.size()), tail);
    EXPECT_FALSE(result.wait_left_running);
}

TEST(ConverterFaults, EveryFailingCallEndsWithItsMessageAndKeepsEarlierRecords) {
    std::size_t positions = 0;
    for (const ConverterSetup& setup : converter_setups()) {
        SCOPED_TRACE(setup.what);
        const ConverterBaseline baseline = converter_baseline(setup);
        const auto writes = std::count_if(baseline.trace.begin(), baseline.trace.end(),
                                          [](const auto& e) { return e.service == Service::write_file; });
        EXPECT_EQ(static_cast<std::size_t>(writes) > setup.records, setup.record_in_pieces);
        for (Service service : {Service::open_file, Service::read_file, Service::seek_file, Service::create_file,
                                Service::write_file}) {
            uint32_t nth = 0;
            for (std::size_t index = 0; index < baseline.trace.size(); ++index) {
                const platform::TraceEntry& call = baseline.trace[index];
                if (call.service != service) continue;
                ++nth;
                SCOPED_TRACE(fault_name(service, nth) + " on " + call.name);
                TestMachine machine;
                setup.install(machine);
                machine.inject_fault(error_at(service, nth));
                const platform::RunResult result = run_kazmake(machine, setup.tail());
                expect_failed_with(result, converter_message(setup, call));
                const bool created_before =
                    std::any_of(baseline.trace.begin(), baseline.trace.begin() + static_cast<std::ptrdiff_t>(index),
                                [](const auto& e) { return e.service == Service::create_file; });
                if (!created_before) {
                    // Nothing converted yet: no stream, or an empty one.
                    EXPECT_TRUE(!machine.has_file("CLIP.KAZ") || machine.file("CLIP.KAZ").empty());
                } else {
                    // Exactly the whole records written before the failing
                    // call; of a record in pieces whose write fails, nothing.
                    const std::size_t kept = whole_records_in(baseline, output_before(baseline, index));
                    ASSERT_TRUE(machine.has_file("CLIP.KAZ"));
                    EXPECT_EQ(machine.file("CLIP.KAZ"),
                              Bytes(baseline.output.begin(), baseline.output.begin() + static_cast<std::ptrdiff_t>(kept)));
                }
                ++positions;
            }
            // A top-to-bottom TGA is read straight through: no positioning.
            if (service != Service::seek_file || setup.list) {
                EXPECT_GT(nth, 0u) << platform::service_name(service) << " never called";
            }
        }
    }
    RecordProperty("fault_positions", static_cast<int>(positions));
}

// A close that fails is not reported: the run ends normally with the same file.
TEST(ConverterFaults, FailingClosesAreNotReported) {
    std::size_t positions = 0;
    for (const ConverterSetup& setup : converter_setups()) {
        SCOPED_TRACE(setup.what);
        const ConverterBaseline baseline = converter_baseline(setup);
        const auto closes = std::count_if(baseline.trace.begin(), baseline.trace.end(),
                                          [](const auto& e) { return e.service == Service::close_file; });
        ASSERT_GT(closes, 0);
        for (uint32_t nth = 1; nth <= static_cast<uint32_t>(closes); ++nth) {
            SCOPED_TRACE(fault_name(Service::close_file, nth));
            TestMachine machine;
            setup.install(machine);
            machine.inject_fault(error_at(Service::close_file, nth));
            const platform::RunResult result = run_kazmake(machine, setup.tail());
            EXPECT_EQ(result.exit_code, 0) << result.console;
            EXPECT_EQ(machine.file("CLIP.KAZ"), baseline.output);
            ++positions;
        }
    }
    RecordProperty("fault_positions", static_cast<int>(positions));
}

// Disk sizes to try: every byte of a small output; of a large one every
// byte near the end of a record or of a write piece, and a sample between.
std::vector<std::size_t> disk_sizes(const ConverterBaseline& baseline) {
    constexpr std::size_t every_byte_up_to = 4096;
    constexpr std::size_t write_piece = 65024;
    constexpr std::size_t sample_step = 509;
    const std::size_t total = baseline.output.size();
    std::vector<std::size_t> sizes;
    if (total <= every_byte_up_to) {
        for (std::size_t k = 0; k <= total; ++k) sizes.push_back(k);
        return sizes;
    }
    std::size_t start = 0;
    for (std::size_t end : baseline.record_ends) {
        for (std::size_t edge = start; edge < end; edge += write_piece) {
            for (std::size_t k = edge > 2 ? edge - 2 : 0; k <= edge + 2; ++k) sizes.push_back(k);
        }
        start = end;
    }
    for (std::size_t k = total - 2; k <= total; ++k) sizes.push_back(k);
    for (std::size_t k = 0; k < total; k += sample_step) sizes.push_back(k);
    std::sort(sizes.begin(), sizes.end());
    sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
    return sizes;
}

// The disk fills after every possible number of bytes: each run either fits
// (the whole stream, exit 0) or fails with the write message, holding the
// whole records that fitted and nothing of the one that did not.
TEST(ConverterFaults, FullDiskAtEveryByte) {
    std::size_t positions = 0;
    for (const ConverterSetup& setup : converter_setups()) {
        SCOPED_TRACE(setup.what);
        const ConverterBaseline baseline = converter_baseline(setup);
        for (std::size_t space : disk_sizes(baseline)) {
            ++positions;
            SCOPED_TRACE("disk space " + std::to_string(space));
            TestMachine machine(quiet_machine());
            setup.install(machine);
            machine.set_disk_space(space);
            const platform::RunResult result = run_kazmake(machine, setup.tail());
            const Bytes& output = machine.file("CLIP.KAZ");
            if (space == baseline.output.size()) {
                EXPECT_EQ(result.exit_code, 0) << result.console;
                EXPECT_EQ(output, baseline.output);
                continue;
            }
            expect_failed_with(result, converter::message::write_failed);
            EXPECT_EQ(output.size(), whole_records_in(baseline, space));
            EXPECT_TRUE(starts_with(baseline.output, output));
        }
    }
    RecordProperty("disk_sizes", static_cast<int>(positions));
}

// A short read of a bitmap is not a DOS error: the run ends normally and
// writes whole records, or refuses the bitmap with its own message.
TEST(ConverterFaults, ShortBitmapReadsStillGiveWholeRecords) {
    const ConverterSetup setup = converter_setups().front();
    for (uint16_t short_count : {0, 1, 17, 53}) {
        for (uint32_t nth : {1u, 2u, 5u}) {
            SCOPED_TRACE("read #" + std::to_string(nth) + " cut to " + std::to_string(short_count));
            TestMachine machine(quiet_machine());
            setup.install(machine);
            machine.inject_fault(short_read_at(nth, short_count, "A.BMP"));
            const platform::RunResult result = run_kazmake(machine, setup.tail());
            EXPECT_TRUE(result.terminated);
            if (result.exit_code == 0) {
                EXPECT_EQ(fuzz::walk_stream(machine.file("CLIP.KAZ")).starts.size(), setup.records);
            } else {
                expect_failed_with(result, converter::message::bitmap_unreadable);
                EXPECT_TRUE(!machine.has_file("CLIP.KAZ") || fuzz::walk_stream(machine.file("CLIP.KAZ")).whole);
            }
        }
    }
}

// --- the player --------------------------------------------------------------------

// Three records, one of them larger than the ring, so that the run reads the
// header, whole-ring fills, half refills and the rest of records.
Bytes player_clip() {
    platform::TestMachine machine(quiet_machine());
    machine.add_file("A.TGA", fuzz::tiny_tga(8, 8, 24, true, 1));
    machine.add_file("B.TGA", fuzz::tiny_tga(256, 256, 24, true, 2));
    machine.add_file("C.TGA", fuzz::tiny_tga(16, 8, 24, false, 3));
    machine.add_file("CLIP.LST", "A.TGA\r\nB.TGA\r\nC.TGA\r\n");
    EXPECT_EQ(run_kazmake(machine, " CLIP.LST + + +").exit_code, 0);
    return machine.file("CLIP.KAZ");
}

// One play (O), and plays repeated until Q, where every play opens the file
// again and reads it from its first record.
struct PlayerSetup {
    const char* tail;
    uint64_t quit_at_us;  // 0: no key
    uint16_t plays_at_least;
};
constexpr PlayerSetup player_setups[] = {
    {" CLIP.KAZ F O", 0, 1},
    {" CLIP.KAZ 111 X F", 25'000, 2},
};

PlayerRun play_clip(TestMachine& machine, const Bytes& clip, const PlayerSetup& setup) {
    machine.add_file("CLIP.KAZ", clip);
    if (setup.quit_at_us != 0) machine.add_key(setup.quit_at_us, 'Q');
    return run_kazshow(machine, setup.tail);
}

TEST(PlayerFaults, EveryFailingCallEndsWithItsMessage) {
    const Bytes clip = player_clip();
    ASSERT_GT(clip.size(), 16384u + 8192u) << "the clip must need refills";

    std::size_t positions = 0;
    for (const PlayerSetup& setup : player_setups) {
        SCOPED_TRACE(setup.tail);
        TestMachine baseline_machine;
        const PlayerRun baseline = play_clip(baseline_machine, clip, setup);
        ASSERT_EQ(baseline.result.exit_code, 0);
        ASSERT_GE(baseline_machine.count(Service::open_file), setup.plays_at_least);
        if (setup.plays_at_least == 1) {
            ASSERT_EQ(baseline.player->play.frame_count, 3);
        }

        for (Service service : {Service::open_file, Service::read_file}) {
            const std::size_t calls = baseline_machine.count(service);
            ASSERT_GT(calls, 0u);
            for (uint32_t nth = 1; nth <= calls; ++nth) {
                SCOPED_TRACE(fault_name(service, nth));
                TestMachine machine;
                machine.inject_fault(error_at(service, nth));
                const PlayerRun run = play_clip(machine, clip, setup);
                const std::string message = service == Service::open_file ? player::message_open_failed
                                                                          : player::message_read_error;
                EXPECT_TRUE(run.result.terminated);
                EXPECT_EQ(run.result.exit_code, player::exit_error);
                EXPECT_TRUE(machine.text_mode_set());
                EXPECT_FALSE(run.result.wait_left_running);
                EXPECT_EQ(run.result.console, message + "\r\n");
                EXPECT_TRUE(run.result.errors.starts_with("kazshow: CLIP.KAZ: ")) << run.result.errors;
                ++positions;
            }
        }

        // The player never seeks, writes or creates: nothing to inject there.
        for (Service service : {Service::seek_file, Service::write_file, Service::create_file}) {
            EXPECT_EQ(baseline_machine.count(service), 0u) << platform::service_name(service);
        }
    }
    RecordProperty("fault_positions", static_cast<int>(positions));
}

// A read cut short is a truncated file, not an error: the play goes on to the
// end of the stream without a message.
TEST(PlayerFaults, ShortReadsAreNotErrors) {
    const Bytes clip = player_clip();
    for (uint16_t short_count : {0, 3, 100, 9000}) {
        for (uint32_t nth : {1u, 2u, 3u, 4u, 6u}) {
            SCOPED_TRACE("read #" + std::to_string(nth) + " cut to " + std::to_string(short_count));
            TestMachine machine(quiet_machine());
            machine.add_file("CLIP.KAZ", clip);
            machine.inject_fault(short_read_at(nth, short_count));
            const PlayerRun run = run_kazshow(machine, " CLIP.KAZ F O");
            EXPECT_TRUE(run.result.terminated);
            // A short first read leaves a zero-filled or partial magic: refused.
            if (run.result.exit_code != 0) {
                EXPECT_EQ(nth, 1u);
                EXPECT_EQ(run.result.console, std::string(player::message_wrong_magic) + "\r\n");
            }
        }
    }
}

}  // namespace
}  // namespace kaz::reliability

namespace kaz::reliability {
namespace {

// A frame that cannot be written (a strip of noise too large for the player's
// half ring at the finest quality) ends the run with the overflow message,
// after the records before it, which stay whole; the one being built is not
// written.
TEST(ConverterFaults, FrameThatCannotBeWrittenKeepsEarlierRecords) {
    platform::TestMachine machine(quiet_machine());
    machine.add_file("A.TGA", fuzz::tiny_tga(8, 8, 24, true, 1));
    machine.add_file("N.TGA", noisy_tga(1024, 4));
    machine.add_file("CLIP.LST", "A.TGA\r\nA.TGA\r\nN.TGA\r\nA.TGA\r\n");
    const platform::RunResult result = run_kazmake(machine, " CLIP.LST + + +");
    expect_failed_with(result, converter::message::frame_overflow);
    const fuzz::StreamWalk walk = fuzz::walk_stream(machine.file("CLIP.KAZ"));
    EXPECT_TRUE(walk.whole);
    EXPECT_EQ(walk.starts.size(), 2u);
}

}  // namespace
}  // namespace kaz::reliability
