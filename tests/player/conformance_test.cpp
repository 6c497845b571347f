// The player against the rules of its format and its keys, case by case, with
// the expected values worked out by hand from those rules.
#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "platform/keys.h"
#include "platform/terminal_keys.h"
#include "player_fixture.h"

namespace kaz::player::testing {
namespace {

using platform::BiosKey;
using platform::Service;
using platform::TestMachine;

// A frame of any size is played when its record holds it: taller frames are
// placed by the pan, wider ones from the left edge.  Only frames that cannot
// be in their own record are passed over.
TEST(FrameSize, FramesLargerThanTheScreenAreDrawnWhenTheirRecordHoldsThem) {
    struct Case {
        const char* what;
        uint16_t width, height;
        size_t windows;  // window positions set while the first frame is drawn
    } cases[] = {
        // 640 x 480, 1 KB lines, window blocks of 64 lines.  c = (480 - 4104) / 2
        // = -1812, aligned down to -1816; the strips run to line 476.  The window
        // is set once by the placement and again at every strip that starts a
        // block: lines -1792, -1728, ..., -64 (28) and 0, 64, ..., 448 (8).
        {"4104 lines high", 8, 4104, 1 + 28 + 8},
        // One strip at line (480 - 4) / 2 = 238, aligned down to 232: inside a block.
        {"4104 pixels wide", 4104, 4, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestMachine machine;
        const Bytes large = grey_v11_record({.width = c.width, .height = c.height});
        const Bytes small = grey_v11_record({.width = 8, .height = 8});
        machine.add_file("CLIP.KAZ", concat({large, small}));
        const PlayerRun run = run_player(machine, " CLIP.KAZ F O");
        EXPECT_EQ(run.result.exit_code, 0);
        EXPECT_EQ(run.player->play.frame_count, 2);
        // 16 for clearing two pages of 512 KB, then the large frame, then one
        // for the small frame at line 232.
        EXPECT_EQ(machine.count(Service::vesa_set_window), 16 + c.windows + 1);
    }
}

// A row matches on the key's scan code, or, when the row's scan code is 0, on
// its character; rows are tried from the first, so a key that fits two rows
// takes the earlier one.
TEST(KeyTable, EarlierRowWinsWhenScanCodeAndCharacterFitDifferentRows) {
    struct Case {
        BiosKey key;
        PendingAction action;
    } cases[] = {
        // A key without a scan code (typed on the keypad with Alt) equals the
        // scan code 0 of row 2, whatever its character.
        {BiosKey{0x00, 'q'}, PendingAction::action_play},
        {BiosKey{0x00, 0x00}, PendingAction::action_play},
        {BiosKey{0x48, 'P'}, PendingAction::action_play},   // row 3 before row 4
        {BiosKey{0x4B, 'p'}, PendingAction::action_play},   // row 2 before row 6
        {BiosKey{0x50, 'x'}, PendingAction::action_down},   // row 5 before row 8
        {BiosKey{0x4D, 'Q'}, PendingAction::action_right},  // row 7 before row 11
        {BiosKey{0x19, 'X'}, PendingAction::action_xpand},  // P's key with X's character
        {BiosKey{0x10, 'z'}, PendingAction::action_none},   // Q's key with another character
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "scan " << int{c.key.scan_code} << " char " << int{c.key.character});
        EXPECT_EQ(look_up_key(c.key), c.action);
    }
}

// Every key read replaces the pending action: Q followed by a key outside the
// table during the same wait leaves nothing pending, and the stream loops on.
TEST(KeyTable, LaterKeyReplacesAPendingQuit) {
    TestMachine machine;
    machine.add_file("CLIP.KAZ", concat({grey_v11_record({.frame_time = 100}), grey_v11_record({.frame_time = 100})}));
    machine.add_key(20'000, platform::key_for('q'));
    machine.add_key(40'000, platform::key_for('z'));
    machine.add_key(450'000, platform::key_escape);
    const PlayerRun run = run_player(machine, " CLIP.KAZ");
    EXPECT_EQ(run.result.exit_code, 2);
    EXPECT_EQ(run.result.console, banner);
    // Plays start at 0, 200 and 400 ms.
    EXPECT_EQ(machine.count(Service::open_file), 3u);
}

// Keys typed on the host's terminal reach the player as BIOS keys.  On a PC
// keyboard every key has a scan code, so punctuation keys match no row and do
// nothing; a key that arrives with scan code 0 would restart the play.
// Disabled until the platform's key translation gives these keys their scan
// codes (scan_code_for knows only letters, digits, space and Enter).
TEST(KeyTable, PunctuationTypedOnTheTerminalDoesNothing) {
    for (const char* typed : {"-", ".", ",", "*", "/", "+", "=", ";", "[", "!"}) {
        SCOPED_TRACE(typed);
        std::string pending = typed;
        std::deque<BiosKey> keys;
        platform::decode_terminal_keys(pending, keys, true);
        ASSERT_EQ(keys.size(), 1u);
        EXPECT_NE(keys.front().scan_code, 0);
        EXPECT_EQ(look_up_key(keys.front()), PendingAction::action_none);
    }
}

}  // namespace
}  // namespace kaz::player::testing
