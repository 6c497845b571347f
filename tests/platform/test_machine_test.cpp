/*
 * Checks the simulated DOS machine that programs run on under test, from console, keys and files
 * to the event wait and VESA video. A program is a callable handed to run(), which passes it the
 * Machine interface, turns its terminate() into an exit code and returns what it printed; other
 * tests call the services on the machine directly. Service calls move a virtual clock, and keys
 * and event waits fall due by that clock, so results do not depend on real time. Faults and limits
 * must be set before the calls they are to affect, and the trace is read afterwards.
 */
#include "platform/test_machine.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/font8x8.h"
#include "platform/keys.h"

namespace kaz::platform {
namespace {

// --- running a program ------------------------------------------------------------

TEST(TestMachineRun, ReturnsExitCodeAndConsoleBytes) {
    TestMachine machine;
    const RunResult result = machine.run([](Machine& m) {
        // The string ends at "$", as in DOS, so neither the mark nor the text behind it reaches
        // the console.
        m.write_string("Unable to open KAZ file.\r\n$ignored");
        // terminate() does not return to the program: it throws ProgramExit, which run() turns
        // into terminated and exit_code.
        m.terminate(1);
    });
    EXPECT_TRUE(result.terminated);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.console, "Unable to open KAZ file.\r\n");

    // A NUL does not end the string: the scan goes on to "$", so the NUL is printed too.
    const RunResult second = machine.run([](Machine& m) { m.write_string("again\0$"); });
    EXPECT_FALSE(second.terminated) << "returned without terminate";
    EXPECT_EQ(second.exit_code, 0);
    EXPECT_EQ(second.console, std::string("again\0", 6)) << "only what this run printed, NUL included";
    // console() gathers the output of both runs, 26 + 6 = 32 bytes, while RunResult holds that of
    // one run. The explicit length is needed because a std::string built from the bare literal
    // would stop at the NUL.
    EXPECT_EQ(machine.console(), std::string("Unable to open KAZ file.\r\nagain\0", 32));
}

TEST(TestMachineRun, NothingOfTheProgramRunsAfterTerminate) {
    TestMachine machine;
    // A program that swallows its own exit and goes on is caught at its next call.
    EXPECT_THROW(machine.run([](Machine& m) {
                     try {
                         // The catch below swallows the exception that should unwind the program,
                         // so the machine has to remember that the program has ended and throw at
                         // write_string before it prints.
                         m.terminate(3);
                     } catch (const ProgramExit&) {
                     }
                     m.write_string("after the end$");
                 }),
                 std::logic_error);
    EXPECT_EQ(machine.console(), "");
}

TEST(TestMachineRun, ProgramFaultsStopTheTest) {
    TestMachine machine;
    // Longer than the 65,536 bytes of a segment, so a search limited to one segment gives up while
    // still inside the string's own storage.
    const std::string runaway(70'000, 'A');  // no "$" anywhere within a segment
    EXPECT_THROW(machine.run([&](Machine& m) { m.write_string(runaway.c_str()); }), std::logic_error);
    EXPECT_THROW(machine.run([](Machine& m) { m.read_key(); }), MachineStalled) << "no key will ever come";
    TestMachineConfig config;
    // The loop below polls without end, so this cap on calls is what stops it.
    config.call_limit = 1000;
    TestMachine limited(config);
    EXPECT_THROW(limited.run([](Machine& m) {
                     for (;;) m.key_available();
                 }),
                 MachineStalled);
}

TEST(TestMachineRun, RunProgramTurnsTerminateIntoTheExitCode) {
    TestMachine machine;
    EXPECT_EQ(run_program(machine, [](Machine& m) { m.terminate(2); }), 2);
    // The same machine has just returned 2, so the 0 also shows that an exit code is not carried
    // over into the next run.
    EXPECT_EQ(run_program(machine, [](Machine&) {}), 0);
}

TEST(TestMachineRun, ReportsAWaitLeftRunning) {
    TestMachine machine;
    // Declared outside both programs because the wait outlives the first one and still refers to
    // this byte.
    std::atomic<uint8_t> semaphore{0};
    // The wait of one second is nowhere near due when the program returns, so it is reported; the
    // second program cancels it and the flag is clear again.
    EXPECT_TRUE(machine.run([&](Machine& m) { m.start_event_wait(1'000'000, &semaphore); }).wait_left_running);
    EXPECT_FALSE(machine.run([&](Machine& m) { m.cancel_event_wait(); }).wait_left_running);
}

// --- command tail -----------------------------------------------------------------------

TEST(TestMachineTail, ArgumentsAndRawTails) {
    TestMachine machine;
    // Fetched once and read again after each change of the tail, so the prefix has to stay at the
    // same address.
    const uint8_t* psp = machine.program_segment_prefix();
    EXPECT_EQ(psp[psp_tail_length], 0);
    EXPECT_EQ(psp[psp_tail], 0x0D) << "no arguments: the tail is only the CR";

    machine.set_arguments({"clip.kaz", "103"});
    // Each argument gets a space in front, as DOS leaves it: 1 + 8 + 1 + 3 characters and the CR
    // make 14.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(psp + psp_tail), 14), " clip.kaz 103\r");
    machine.set_command_tail("  X");
    // The length byte counts the two spaces and the X but not the CR.
    EXPECT_EQ(psp[psp_tail_length], 3);
    // The tail area has 128 bytes. Length byte and CR leave room for 126 characters, so 127 are
    // refused.
    EXPECT_THROW(machine.set_command_tail(std::string(127, 'A')), std::invalid_argument);
}

// --- clock, keys and the event wait -------------------------------------------------------

TEST(TestMachineClock, EveryCallMovesVirtualTimeOnAndTicksFollowIt) {
    TestMachineConfig config;
    config.microseconds_per_call = 1000;
    TestMachine machine(config);
    machine.key_available();
    machine.key_available();
    EXPECT_EQ(machine.now_us(), 2000u);
    // Stops 1,000 us short of a second because the tick_count() call below adds its own 1,000 us
    // before it reads the clock.
    machine.advance(1'000'000 - 2000 - 1000);
    // 1193182 / 65536 ticks per second: 18 whole ticks after one second.
    EXPECT_EQ(machine.tick_count(), 18u);
    // Adds 549,250 us, about ten ticks: 1.549 s * 18.2065 = 28.2, which counts as 28.
    machine.advance(54'925 * 10);
    EXPECT_EQ(machine.ticks_now(), 28u);
    machine.advance(3600ull * 1'000'000);
    EXPECT_EQ(machine.ticks_now(), 65'571u);
    EXPECT_EQ(static_cast<uint16_t>(machine.ticks_now()), 35) << "after an hour the low 16 bits have wrapped";
}

TEST(TestMachineKeys, KeysAppearAtTheirTimeInOrder) {
    TestMachineConfig config;
    config.microseconds_per_call = 100;
    TestMachine machine(config);
    // Added before the two earlier keys, so the queue must order by time and not by order of
    // arrival.
    machine.add_key(5000, 'q');
    machine.add_key(1000, key_escape);
    machine.add_key(1000, 'P');  // same time: after the earlier-added key

    EXPECT_FALSE(machine.key_available()) << "at 100 us nothing is there yet";
    // Brings the clock from 100 to 1,000 us, where both Escape and P fall due.
    machine.advance(900);
    ASSERT_TRUE(machine.key_available());
    EXPECT_TRUE(machine.key_available()) << "looking does not remove the key";
    BiosKey key = machine.read_key();
    EXPECT_EQ(key.scan_code, scan_escape);
    key = machine.read_key();
    EXPECT_EQ(key.scan_code, 0x19);
    EXPECT_EQ(key.character, 'P');
    EXPECT_FALSE(machine.key_available());

    // Reading with no key waiting moves the clock to the next key, as the BIOS waits.
    key = machine.read_key();
    EXPECT_EQ(key.character, 'q');
    // The earlier calls had brought the clock to 1,500 us; the read ends on the key's own time,
    // with no call cost on top.
    EXPECT_EQ(machine.now_us(), 5000u);
    EXPECT_EQ(machine.keys_left(), 0u);
}

TEST(TestMachineWait, SetsBit7OnceVirtualTimePassesItsEnd) {
    TestMachineConfig config;
    config.microseconds_per_call = 100;
    TestMachine machine(config);
    // Bit 0 is set beforehand to show that the end of the wait adds bit 7 and does not overwrite
    // the byte.
    std::atomic<uint8_t> semaphore{0x01};
    ASSERT_TRUE(machine.start_event_wait(1000, &semaphore));  // at 100 us: ends at 1100
    EXPECT_TRUE(machine.event_wait_running());
    // The refused call costs 100 us as well and moves the clock to 200, so the polls fall at 300
    // to 1,100 us, which makes nine.
    EXPECT_FALSE(machine.start_event_wait(10, &semaphore)) << "refused while one runs";
    int polls = 0;
    while (!(semaphore.load() & 0x80)) {
        // The clock moves only through calls, so without one in the loop the wait would never end.
        machine.tick_count();
        ++polls;
    }
    EXPECT_EQ(polls, 9);  // calls at 200 .. 1100 us; the one at 1100 fires it
    EXPECT_EQ(machine.now_us(), 1100u);
    EXPECT_EQ(semaphore.load(), 0x81) << "only bit 7 is set";
    EXPECT_FALSE(machine.event_wait_running());
}

TEST(TestMachineWait, CancelledOrRefusedWaitsLeaveTheByteAlone) {
    TestMachine machine;
    std::atomic<uint8_t> semaphore{0};
    ASSERT_TRUE(machine.start_event_wait(500, &semaphore));
    machine.cancel_event_wait();
    machine.advance(10'000);
    // A service call after the advance gives the machine the chance to fire a wait that is due;
    // without it the unchanged byte would prove less.
    machine.tick_count();
    EXPECT_EQ(semaphore.load(), 0);

    machine.set_event_wait_refused(true);
    EXPECT_FALSE(machine.start_event_wait(500, &semaphore));
    machine.advance(10'000);
    machine.tick_count();
    EXPECT_EQ(semaphore.load(), 0);
    // The call made before the refusal was set; a refused start adds no cancel of its own.
    EXPECT_EQ(machine.count(Service::cancel_event_wait), 1u);
}

// --- files ---------------------------------------------------------------------------------

TEST(TestMachineFiles, MemoryFilesWithDosNamesAndCounts) {
    TestMachine machine;
    machine.add_file("CLIP.KAZ", std::string_view("0123456789"));
    const DosResult opened = machine.open_file("clip.kaz");
    ASSERT_TRUE(opened.ok);
    char buffer[16];
    EXPECT_EQ(machine.read_file(opened.value, buffer, 4).value, 4);
    EXPECT_TRUE(machine.seek_file(opened.value, 8).ok);
    // From offset 8 only two of the ten bytes are left, so the count is short but the call
    // succeeds. At the end the count is 0, again without an error.
    EXPECT_EQ(machine.read_file(opened.value, buffer, 16).value, 2);
    EXPECT_EQ(machine.read_file(opened.value, buffer, 16).value, 0);
    EXPECT_TRUE(machine.seek_file(opened.value, 100).ok);
    EXPECT_EQ(machine.read_file(opened.value, buffer, 16).value, 0) << "past the end nothing is read";
    EXPECT_FALSE(machine.write_file(opened.value, "x", 1).ok) << "opened read only";
    machine.close_file(opened.value);
    EXPECT_FALSE(machine.read_file(opened.value, buffer, 1).ok);
    // When ok is false, value carries the DOS error code instead of a handle.
    EXPECT_EQ(machine.open_file("other.kaz").value, 2) << "file not found";

    const DosResult created = machine.create_file("Out.Kaz");
    ASSERT_TRUE(created.ok);
    machine.write_file(created.value, "abcdef", 6);
    // Writing after a seek replaces bytes in place: XY covers cd, and ef behind it stays.
    machine.seek_file(created.value, 2);
    machine.write_file(created.value, "XY", 2);
    machine.close_file(created.value);
    EXPECT_EQ(machine.file_text("OUT.KAZ"), "abXYef");
    EXPECT_EQ(machine.open_handles(), 0u);

    const DosResult again = machine.create_file("out.kaz");
    machine.close_file(again.value);
    EXPECT_TRUE(machine.file("OUT.KAZ").empty()) << "create empties an existing file";
}

TEST(TestMachineFiles, InjectedFaultsHitTheNamedCallOnly) {
    struct Case {
        const char* what;
        // The number after the kind says which matching call fails, counted from 1; 0 means every
        // one.
        FileFault fault;
        // outcome of: open IN, read 4, read 4, seek 0, create OUT, write 4, write 4
        std::vector<bool> ok;
    };
    const Case cases[] = {
        {"open fails", {Service::open_file, FaultKind::error, 1, ""}, {false, false, false, false, true, true, true}},
        {"second read fails", {Service::read_file, FaultKind::error, 2, ""}, {true, true, false, true, true, true, true}},
        {"every seek", {Service::seek_file, FaultKind::error, 0, ""}, {true, true, true, false, true, true, true}},
        {"create fails", {Service::create_file, FaultKind::error, 1, ""}, {true, true, true, true, false, false, false}},
        {"first write", {Service::write_file, FaultKind::error, 1, ""}, {true, true, true, true, true, false, true}},
        {"other file", {Service::read_file, FaultKind::error, 0, "nothere.bmp"}, {true, true, true, true, true, true, true}},
        {"named file", {Service::open_file, FaultKind::error, 0, "in.bmp"}, {false, false, false, false, true, true, true}},
    };
    for (const Case& c : cases) {
        // A new machine for each case keeps faults, call counts and files of one row out of the
        // next.
        TestMachine machine;
        machine.add_file("IN.BMP", std::string_view("0123456789"));
        machine.inject_fault(c.fault);
        char buffer[4];
        std::vector<bool> ok;
        const DosResult in = machine.open_file("IN.BMP");
        ok.push_back(in.ok);
        // There is no check of in.ok: after a failed open the value is not a usable handle, so the
        // rows "open fails" and "named file" expect both reads and the seek to fail too. "create
        // fails" does the same to the two writes.
        ok.push_back(machine.read_file(in.value, buffer, 4).ok);
        ok.push_back(machine.read_file(in.value, buffer, 4).ok);
        ok.push_back(machine.seek_file(in.value, 0).ok);
        const DosResult out = machine.create_file("OUT.KAZ");
        ok.push_back(out.ok);
        ok.push_back(machine.write_file(out.value, "abcd", 4).ok);
        ok.push_back(machine.write_file(out.value, "efgh", 4).ok);
        EXPECT_EQ(ok, c.ok) << c.what;
    }
}

TEST(TestMachineFiles, ShortReadsAndAFullDisk) {
    TestMachine machine;
    machine.add_file("IN.BMP", std::string_view("0123456789"));
    // The last number is the count the shortened read delivers. The file position moves by that
    // count only, so the next read gets the other 10 - 3 = 7 bytes.
    machine.inject_fault(FileFault{Service::read_file, FaultKind::short_read, 1, "", 5, 3});
    const DosResult in = machine.open_file("IN.BMP");
    char buffer[8];
    EXPECT_EQ(machine.read_file(in.value, buffer, 8).value, 3);
    EXPECT_EQ(machine.read_file(in.value, buffer, 8).value, 7) << "only the first read is cut short";

    // Room for ten bytes: the first write takes eight, the second gets the last two, and the third
    // writes nothing.
    machine.set_disk_space(10);
    const DosResult out = machine.create_file("OUT.KAZ");
    EXPECT_EQ(machine.write_file(out.value, "abcdefgh", 8).value, 8);
    const DosResult full = machine.write_file(out.value, "ijklmnop", 8);
    EXPECT_TRUE(full.ok) << "a full disk is a short count, not an error";
    EXPECT_EQ(full.value, 2);
    EXPECT_EQ(machine.write_file(out.value, "q", 1).value, 0);
    machine.close_file(out.value);
    EXPECT_EQ(machine.file_text("OUT.KAZ"), "abcdefghij");
}

TEST(TestMachineFiles, FilesOnDiskThroughADirectory) {
    namespace fs = std::filesystem;
    // The process id keeps test processes running at the same time out of each other's directory.
    const fs::path root = fs::temp_directory_path() / ("kaz_test_machine_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    // The temporary stream is destroyed at the end of this statement, so the data is on disk
    // before the machine opens the file.
    std::ofstream(root / "Frame1.BMP", std::ios::binary) << "BMdata";
    {
        // The inner scope ends the machine's life before the result is read back from the host's
        // disk.
        TestMachine machine;
        machine.use_directory(root);
        EXPECT_TRUE(machine.has_file("FRAME1.bmp"));
        const DosResult in = machine.open_file("frame1.bmp");
        ASSERT_TRUE(in.ok);
        char buffer[8];
        EXPECT_EQ(machine.read_file(in.value, buffer, 8).value, 6);
        // The new file keeps the spelling given here, since it is opened below as "Out.kaz", also
        // on a host that tells upper from lower case.
        const DosResult out = machine.create_file("Out.kaz");
        ASSERT_TRUE(out.ok);
        machine.write_file(out.value, "KAZ0", 4);
        machine.close_file(out.value);
    }
    std::ifstream written(root / "Out.kaz", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), std::istreambuf_iterator<char>()), "KAZ0");
    fs::remove_all(root);
}

// --- processor and font -----------------------------------------------------------------------

TEST(TestMachineProcessor, FlagsBehaveLikeEachChip) {
    struct Case {
        Processor processor;
        uint16_t bit15_cleared;  // flags after writing 7FFFh
        uint16_t bits12_14_set;  // flags after writing 7000h
    };
    const Case cases[] = {
        {Processor::i8086, 0xFFD7, 0xF002},
        {Processor::i80286, 0x0FD7, 0x0002},
        {Processor::i386, 0x7FD7, 0x7002},
    };
    // Bit 1 reads as 1 and bits 3 and 5 as 0 on all three, so FFFh becomes FD7h. The top four bits
    // tell the chips apart: the 8086 shows them set, the 80286 clear, and the 386 keeps bits 12 to
    // 14 as written.
    for (const Case& c : cases) {
        TestMachine machine;
        machine.set_processor(c.processor);
        EXPECT_EQ(machine.flags_round_trip(0x7FFF), c.bit15_cleared);
        EXPECT_EQ(machine.flags_round_trip(0x7000), c.bits12_14_set);
    }
}

TEST(TestMachineFont, FontAtTheVectorAndSegmentZeroOption) {
    TestMachine machine;
    const FarPointer vector = machine.font_vector();
    EXPECT_NE(vector.segment, 0);
    EXPECT_EQ(machine.far_bytes(vector), font_8x8.data());
    // 3F8h is 127 * 8, the start of the last of 128 glyphs of eight bytes. 400h is the first byte
    // behind the table and must throw.
    EXPECT_EQ(machine.far_bytes({static_cast<uint16_t>(vector.offset + 0x3F8), vector.segment}),
              font_8x8.data() + 0x3F8);
    EXPECT_THROW(machine.far_bytes({static_cast<uint16_t>(vector.offset + 0x400), vector.segment}), std::logic_error);
    machine.set_font_segment_zero();
    EXPECT_EQ(machine.font_vector().segment, 0);
}

// --- video ---------------------------------------------------------------------------------------

TEST(TestMachineVideo, CallsReachTheCardUnlessMadeToFail) {
    TestMachine machine;
    ModeInfoBlock info;
    ASSERT_EQ(machine.vesa_mode_info(0x101, info), vesa_ok);
    EXPECT_EQ(info.XResolution, 640);
    EXPECT_GT(info.NumberOfImagePages, 0);
    ASSERT_EQ(machine.vesa_set_mode(0x101), vesa_ok);
    EXPECT_EQ(machine.card().current_mode(), 0x101);

    // The count starts when the fault is injected: set_mode has already succeeded once on this
    // machine, yet fault number 1 hits the next call.
    machine.inject_fault(VesaFault{Service::vesa_set_mode, 1, 0x014F});
    EXPECT_EQ(machine.vesa_set_mode(0x103), 0x014F);
    EXPECT_EQ(machine.card().current_mode(), 0x101) << "a failed call leaves the card as it was";
    EXPECT_EQ(machine.vesa_set_mode(0x103), vesa_ok) << "only the first call fails";

    machine.set_no_image_pages(true);
    ASSERT_EQ(machine.vesa_mode_info(0x103, info), vesa_ok);
    EXPECT_EQ(info.NumberOfImagePages, 0);

    // The call still reports success but answers 1,000 pixels where 1,024 were asked for, so a
    // program has to use the returned length and not its own.
    machine.set_line_length_result(1000);
    uint16_t bytes = 0, pixels = 0, lines = 0;
    EXPECT_EQ(machine.vesa_set_line_length(1024, bytes, pixels, lines), vesa_ok);
    EXPECT_EQ(pixels, 1000);

    machine.set_text_mode();
    EXPECT_TRUE(machine.text_mode_set());
    EXPECT_FALSE(machine.card().in_graphics_mode());
}

TEST(TestMachineVideo, EveryVesaCallCanFail) {
    const Service services[] = {Service::vesa_mode_info, Service::vesa_set_mode, Service::vesa_set_window,
                                Service::vesa_set_line_length, Service::vesa_set_display_start};
    for (Service service : services) {
        TestMachine machine;
        // Must come before the fault is injected: line length and display start are refused in
        // text mode, and when set_mode is the failing service the card still needs a mode.
        machine.vesa_set_mode(0x101);
        machine.inject_fault(VesaFault{service, 0, 0x024F});
        ModeInfoBlock info;
        uint16_t bytes = 0, pixels = 0, lines = 0;
        // A braced list is evaluated from left to right, so the calls run in the order of services
        // and both arrays share one index.
        const uint16_t results[] = {machine.vesa_mode_info(0x101, info), machine.vesa_set_mode(0x101),
                                    machine.vesa_set_window(0, 1), machine.vesa_set_line_length(1024, bytes, pixels, lines),
                                    machine.vesa_set_display_start(0, 480)};
        for (size_t i = 0; i < std::size(services); ++i) {
            EXPECT_EQ(results[i], services[i] == service ? 0x024F : vesa_ok)
                << service_name(service) << " injected, " << service_name(services[i]) << " called";
        }
    }
}

// --- trace ------------------------------------------------------------------------------------------

TEST(TestMachineTrace, RecordsCallsWithArgumentsResultsAndTimes) {
    TestMachineConfig config;
    config.microseconds_per_call = 10;
    TestMachine machine(config);
    machine.add_file("CLIP.KAZ", std::string_view("KAZ"));
    const RunResult result = machine.run([](Machine& m) {
        const DosResult in = m.open_file("clip.kaz");
        char buffer[8];
        m.read_file(in.value, buffer, 8);
        m.open_file("none.kaz");
        m.vesa_set_mode(0x101);
        m.terminate(0);
    });
    EXPECT_TRUE(result.terminated);
    const std::vector<TraceEntry>& trace = machine.trace();
    // ASSERT guards the indexing below. The count of five includes terminate(), which is recorded
    // although it throws.
    ASSERT_EQ(trace.size(), 5u);
    EXPECT_EQ(trace[0].to_string(), "open_file(clip.kaz) -> ok 5 @10us");
    // The name comes from the open handle, in the stored spelling, while open_file shows the name
    // as passed. Handle 5 is the first one after the five standard DOS handles.
    EXPECT_EQ(trace[1].to_string(), "read_file(CLIP.KAZ, 5, 8) -> ok 3 @20us");
    EXPECT_EQ(trace[2].to_string(), "open_file(none.kaz) -> failed 2 @30us");
    // Numbers are printed in decimal: 257 is 101h and 79 is 4Fh. Being the fourth call at 10 us
    // each, it is stamped 40.
    EXPECT_EQ(trace[3].to_string(), "vesa_set_mode(257) -> ok 79 @40us");
    EXPECT_EQ(trace[4].service, Service::terminate);
    // The failed open of none.kaz counts as well.
    EXPECT_EQ(machine.count(Service::open_file), 2u);
    EXPECT_EQ(machine.trace_of(Service::read_file).at(0).args[1], 8u);
}

}  // namespace
}  // namespace kaz::platform
