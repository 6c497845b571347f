// Start-up, the messages and the exit codes of whole runs.
#include <gtest/gtest.h>

#include "player_fixture.h"

namespace kaz::player::testing {
namespace {

using platform::Service;
using platform::TestMachine;

// Three failure cases share this text: an empty file, an unplayed version byte and a wrong magic.
// Their console output is identical, so only the line on standard error tells them apart.
const std::string wrong_magic =
    "Not a KAZ frames file or frame has wrong version number (not 1.1, 2.0 or 3.0).\r\n";

TEST(StartUp, NoArgumentsPrintsTitleAndUsage) {
    TestMachine machine;
    const PlayerRun run = run_player(machine, "");
    EXPECT_TRUE(run.result.terminated);
    EXPECT_EQ(run.result.exit_code, 0);
    EXPECT_EQ(run.result.console, banner);
    // Text mode is required even on this path, where no graphics mode was ever asked for.
    EXPECT_TRUE(machine.text_mode_set());
    EXPECT_EQ(machine.count(Service::open_file), 0u);
    EXPECT_EQ(machine.count(Service::vesa_set_mode), 0u);
}

TEST(StartUp, FailuresPrintOneMessageAndExitCode) {
    // Adds a cause to the fixture's read fault. The failure table expects that text after the file
    // name on standard error.
    const auto read_error_with_cause = [](uint32_t nth) {
        platform::FileFault fault = read_error(nth);
        fault.cause = "Input/output error";
        return fault;
    };
    // Starts with a space because each use puts it straight after the mode number, as in "kazshow:
    // mode 100" followed by this text.
    const std::string not_a_mode = " is not one of 101, 103, 105 (256 colours), 111, 114, 117 (65,536 colours)\n";
    // Where the player knows more than its message says, one line on standard
    // error names the file (as typed) or the mode, and why.
    struct Case {
        const char* what;
        // Runs after the default command tail is set, so a case may replace the tail or leave it
        // alone. The short streams are given with an explicit length of 8, since their zero bytes
        // would otherwise end the string early.
        std::function<void(TestMachine&)> set_up;
        std::string console;
        int exit_code;
        // Expected standard error, compared whole. It is empty where the player has nothing to add
        // to its console message.
        std::string errors;
    } cases[] = {
        {"8086", [](TestMachine& m) { m.set_processor(platform::Processor::i8086); },
         "Program needs 386 or better.\r\n", 1, ""},
        {"80286", [](TestMachine& m) { m.set_processor(platform::Processor::i80286); },
         "Program needs 386 or better.\r\n", 1, ""},
        {"no font", [](TestMachine& m) { m.set_font_segment_zero(); },
         "Program needs VESA video mode 101 (default), 103, 105, 111, 114 or 117.\r\n", 1, ""},
        {"missing file", [](TestMachine&) {}, "Unable to open KAZ file.\r\n", 1,
         "kazshow: clip.kaz: No such file or directory\n"},
        {"empty file", [](TestMachine& m) { m.add_file("CLIP.KAZ", Bytes{}); }, wrong_magic, 1,
         "kazshow: clip.kaz: the file is empty\n"},
        {"version 2.1", [](TestMachine& m) { m.add_file("CLIP.KAZ", std::string_view("KAZ\x21\x40\0\0\0", 8)); },
         wrong_magic, 1, "kazshow: clip.kaz: version byte 21h; 11h, 20h and 30h (1.1, 2.0, 3.0) are played\n"},
        {"not KAZ", [](TestMachine& m) { m.add_file("CLIP.KAZ", std::string_view("KAX\x30\x40\0\0\0", 8)); },
         wrong_magic, 1, "kazshow: clip.kaz: not a KAZ stream: it begins with 4B 41 58 30, not \"KAZ\"\n"},
        {"header read error",
         [&](TestMachine& m) {
             m.add_file("CLIP.KAZ", grey_v11_record({}));
             // The first read takes the eight bytes of magic and record length, so this fault
             // strikes before any frame data is in.
             m.inject_fault(read_error_with_cause(1));
         },
         "File read error.\r\n", 1, "kazshow: clip.kaz: Input/output error\n"},
        {"frame read error",
         [&](TestMachine& m) {
             m.add_file("CLIP.KAZ", grey_v11_record({}));
             // The second read fetches the record itself, so here the header has already been
             // accepted when the fault strikes.
             m.inject_fault(read_error_with_cause(2));
         },
         "File read error.\r\n", 1, "kazshow: clip.kaz: Input/output error\n"},
        {"mode 100h", [](TestMachine& m) { m.set_command_tail(" CLIP.KAZ 100"); },
         "Program needs VESA video mode 101 (default), 103, 105, 111, 114 or 117.\r\n", 1, "kazshow: mode 100" + not_a_mode},
        {"mode 102h, which the card lacks", [](TestMachine& m) { m.set_command_tail(" CLIP.KAZ 102"); },
         "Video card does not support desired VESA mode, try VESA driver e.g. UNIVBE.\r\n", 1,
         "kazshow: mode 102" + not_a_mode},
        {"mode 112h, 24 bits", [](TestMachine& m) { m.set_command_tail(" CLIP.KAZ 112"); },
         "Program needs VESA video mode 101 (default), 103, 105, 111, 114 or 117.\r\n", 1,
         "kazshow: mode 112" + not_a_mode},
        {"mode 105h that the card refuses",
         [](TestMachine& m) {
             // Mode 105h is on the accepted list, so the failure can only come from the set-mode
             // call. Like the other mode cases, this one adds no file: the mode has to be settled
             // before the open, or the message would be about the missing file.
             m.set_command_tail(" CLIP.KAZ 105");
             m.inject_fault(platform::VesaFault{platform::Service::vesa_set_mode, 0, 0x014F});
         },
         "Video card does not support desired VESA mode, try VESA driver e.g. UNIVBE.\r\n", 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestMachine machine;
        // Lower case on purpose: the files are added as CLIP.KAZ and must still be found, while
        // the error lines must repeat the name as typed. The O keeps a run that unexpectedly
        // succeeds from looping for ever.
        machine.set_command_tail(" clip.kaz O");
        c.set_up(machine);
        const PlayerRun run = run_player(machine);
        EXPECT_TRUE(run.result.terminated);
        EXPECT_EQ(run.result.exit_code, c.exit_code);
        EXPECT_EQ(run.result.console, c.console);  // no title or usage on this path
        EXPECT_EQ(run.result.errors, c.errors);
        EXPECT_TRUE(machine.text_mode_set());
        EXPECT_FALSE(run.result.wait_left_running);
    }
}

TEST(StartUp, SlashQuestionMarkAndHelpPrintTitleAndUsage) {
    // The last entry covers both mixed case and a further argument, which must not start a play in
    // mode 103.
    for (const char* asked : {" /?", " --help", " --Help 103"}) {
        SCOPED_TRACE(asked);
        TestMachine machine;
        const PlayerRun run = run_player(machine, asked);
        EXPECT_TRUE(run.result.terminated);
        EXPECT_EQ(run.result.exit_code, 0);
        EXPECT_EQ(run.result.console, banner) << "as a run without arguments prints them";
        EXPECT_TRUE(machine.text_mode_set());
        EXPECT_EQ(machine.count(Service::open_file), 0u);
        EXPECT_EQ(machine.count(Service::vesa_set_mode), 0u);
    }
}

TEST(StartUp, EmptyFileNameFailsToOpen) {
    TestMachine machine;
    machine.add_file("103", grey_v11_record({}));  // never opened: the name is empty
    // The first space separates the tail and the second already ends the name, leaving it empty;
    // 103 is then the mode and O the play-once option. A parser that skipped leading spaces would
    // open the file added above instead.
    const PlayerRun run = run_player(machine, "  103 O");
    EXPECT_EQ(run.result.exit_code, 1);
    EXPECT_EQ(run.result.console, "Unable to open KAZ file.\r\n");
    // The empty name is still passed to the open call, so the failure is that of an ordinary
    // failed open. The count is asserted because the next line indexes the trace.
    ASSERT_EQ(machine.count(Service::open_file), 1u);
    EXPECT_EQ(machine.trace_of(Service::open_file)[0].name, "");
    // The digits are read as hexadecimal: "103" gives 0x103, not decimal 103.
    EXPECT_EQ(run.player->options.mode_number, 0x103);
    EXPECT_TRUE(run.player->options.play_once);
}

TEST(StartUp, ModeAndGreyPaletteFromTheCommandLine) {
    TestMachine machine;
    machine.add_file("CLIP.KAZ", grey_v11_record({}));
    // Options count in lower case too: no key is scripted, so without the o this looping stream
    // would not end by itself.
    const PlayerRun run = run_player(machine, " clip.kaz 103 b o");
    EXPECT_EQ(run.result.exit_code, 0);
    EXPECT_EQ(run.result.console, banner);
    EXPECT_EQ(machine.trace_of(Service::vesa_set_mode).at(0).args[0], 0x103u);
    // Grey palette: entry 63 is white, entry 64 black.
    EXPECT_EQ(machine.card().dac()[3 * 63], 63);
    // The palette holds three bytes an entry, so index 192 is the first component of entry 64.
    // Components run from 0 to 63.
    EXPECT_EQ(machine.card().dac()[3 * 64], 0);
}

TEST(ExitCodes, KeysAndOptionsEndTheProgram) {
    // A stream of two 40 ms frames, looping unless a key or O ends it.
    const Bytes clip = concat({grey_v11_record({.frame_time = 40}), grey_v11_record({.frame_time = 40})});
    struct Case {
        const char* what;
        const char* tail;
        std::vector<platform::ScriptedKey> keys;
        int exit_code;
        // The count starts afresh with each play: Q in the second play gives 2, not 4. One play
        // lasts 40 + 40 = 80 ms, so a key at 100 ms falls in the second play's first frame, which
        // runs from about 80 to 120 ms.
        uint16_t frames;  // in the last play
    } cases[] = {
        {"O", " CLIP.KAZ O", {}, 0, 2},
        // At 100 ms the second play waits out its first frame: Q lets the
        // second frame come, Escape ends at once.
        {"q", " CLIP.KAZ", {{100'000, platform::key_for('q')}}, 0, 2},
        {"Q", " CLIP.KAZ", {{100'000, platform::key_for('Q')}}, 0, 2},
        {"Escape", " CLIP.KAZ", {{100'000, platform::key_escape}}, 2, 1},
        // A key outside the table only makes the play go on.
        {"a then Q", " CLIP.KAZ", {{30'000, platform::key_for('a')}, {100'000, platform::key_for('Q')}}, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestMachine machine;
        machine.add_file("CLIP.KAZ", clip);
        // Keys are queued before the run starts and arrive at their own times, in microseconds of
        // the machine's clock.
        for (const auto& k : c.keys) machine.add_key(k.at_us, k.key);
        const PlayerRun run = run_player(machine, c.tail);
        EXPECT_TRUE(run.result.terminated);
        EXPECT_EQ(run.result.exit_code, c.exit_code);
        EXPECT_EQ(run.result.console, banner);
        EXPECT_EQ(run.player->play.frame_count, c.frames);
        EXPECT_FALSE(run.result.wait_left_running);
        // Only runs that exit with 0 are held to this; Escape breaks off in mid-play and its
        // handles are not checked.
        if (c.exit_code == 0) {
            EXPECT_EQ(machine.open_handles(), 0u);  // closed after the play
        }
    }
}

// With frame times of 1000 and 500 ms and Q at 200 ms, the second wait may start no earlier than
// 1.0 s and the program may not return to text mode before 1.5 s.
TEST(ExitCodes, QuitWaitsOutTheFrameShown) {
    // Q during the first frame's second: the play ends after the frame being
    // prepared, and the program waits for that frame's time before it ends.
    TestMachine machine;
    machine.add_file("CLIP.KAZ", concat({grey_v11_record({.frame_time = 1000}), grey_v11_record({.frame_time = 500})}));
    machine.add_key(200'000, platform::key_for('q'));
    const PlayerRun run = run_player(machine, " CLIP.KAZ");
    EXPECT_EQ(run.result.exit_code, 0);
    // The quit is seen while waiting out frame 1; frame 2 is still drawn.
    EXPECT_EQ(run.player->play.frame_count, 2);
    const auto waits = machine.trace_of(Service::start_event_wait);
    // One wait for each frame shown. A third would mean that the stream had started again after Q.
    ASSERT_EQ(waits.size(), 2u);
    const uint64_t second_start = waits[1].at_us;
    EXPECT_GE(second_start, 1'000'000u);
    const auto text = machine.trace_of(Service::set_text_mode);
    ASSERT_FALSE(text.empty());
    // The last switch to text mode is taken, as it marks the end of the program; an earlier one
    // would say nothing about the final wait.
    EXPECT_GE(text.back().at_us, second_start + 500'000);
}

TEST(ExitCodes, EscapeWhileWaitingBetweenPlays) {
    // After the rate report the program waits for P, Q or Escape when a key
    // outside the table was read.
    TestMachine machine;
    machine.add_file("CLIP.KAZ", grey_v11_record({.frame_time = 10}));
    // Arrives at 5 ms, early in the run, so that the key has been read by the time the program
    // decides whether to loop or wait.
    machine.add_key(5'000, platform::key_for('z'));
    machine.add_key(9'000'000, platform::key_escape);
    const PlayerRun run = run_player(machine, " CLIP.KAZ F *");
    EXPECT_EQ(run.result.exit_code, 2);
    EXPECT_EQ(run.result.console, banner);
    // The frame lasts only 10 ms, so reaching 9 s shows that the program really sat waiting for
    // Escape. The single open below shows that it did not replay meanwhile.
    EXPECT_GE(machine.now_us(), 9'000'000u);
    EXPECT_EQ(machine.count(Service::open_file), 1u);
}

TEST(ExitCodes, PlayAgainBetweenPlays) {
    TestMachine machine;
    machine.add_file("CLIP.KAZ", grey_v11_record({.frame_time = 10}));
    machine.add_key(5'000, platform::key_for('z'));   // stops the loop after this play
    // Sent long after the 10 ms play is over, so P is answered by the wait between plays and not
    // by the play itself.
    machine.add_key(4'000'000, platform::key_for('p'));
    machine.add_key(4'100'000, platform::key_for('q'));
    const PlayerRun run = run_player(machine, " CLIP.KAZ *");
    EXPECT_EQ(run.result.exit_code, 0);
    // The first play opens the file once and P makes it open again. It is a lower bound because
    // the 100 ms between P and Q leave room for more plays of a 10 ms stream.
    EXPECT_GE(machine.count(Service::open_file), 2u);
}

}  // namespace
}  // namespace kaz::player::testing
