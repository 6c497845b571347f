/*
 * Checks two pure pieces of the player without a test machine: turning a frame count and elapsed
 * ticks into the rate text, and turning a BIOS key into a pending action. Each test walks a table
 * of inputs with expected results and traces the current row, so a failure names its case and the
 * remaining rows still run. The rate cases pass through both the arithmetic and the formatting, so
 * a wrong text can come from either.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/keys.h"
#include "player/keys.h"
#include "player/rate_text.h"

namespace kaz::player {
namespace {

// Copies the bytes before the first text_end; anything behind that byte is ignored and so not
// checked.
std::string shown(const RateText& text) {
    std::string out;
    for (uint8_t b : text.bytes) {
        if (b == text_end) return out;
        out.push_back(static_cast<char>(b));
    }
    // Fails the test without stopping it, so the caller still compares and prints whatever the
    // buffer held.
    ADD_FAILURE() << "rate text without its end byte";
    return out;
}

// Rates are whole tenths, rounded to nearest: 75 frames in 182 ticks give (13,650 + 91) / 182 =
// 75, shown as 07.5.
TEST(RateReport, TextForFramesAndTicks) {
    struct Case {
        uint16_t frames;
        uint16_t ticks;
        const char* text;
    } cases[] = {
        {100, 80, "22.8 frames per second."},   // (18,200 + 40) / 80 = 228
        {75, 182, "07.5 frames per second."},   // leading zero
        {0, 50, "00.0 frames per second."},
        {1000, 91, "200.0 frames per second."}, // three integer digits, all shown
        {65535, 1, "1192737.0 frames per second."},  // wider than 16 bits
        // Shorter than one tick: rated as one tick.
        {10, 0, "182.0 frames per second."},
        {0, 0, "00.0 frames per second."},
        // Elapsed ticks wrap at 16 bits; the largest count still divides.
        {1, 65535, "00.0 frames per second."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frames << " frames in " << c.ticks << " ticks");
        EXPECT_EQ(shown(format_rate(rate_in_tenths(c.frames, c.ticks))), c.text);
    }
}

TEST(KeyTable, KeysGiveActions) {
    using platform::BiosKey;
    struct Case {
        BiosKey key;
        PendingAction action;
    } cases[] = {
        {platform::key_escape, PendingAction::action_escape},
        {platform::key_for('p'), PendingAction::action_play},
        {platform::key_for('P'), PendingAction::action_play},
        {platform::key_for('q'), PendingAction::action_quit},
        {platform::key_for('Q'), PendingAction::action_quit},
        {platform::key_for('x'), PendingAction::action_xpand},
        {platform::key_for('X'), PendingAction::action_xpand},
        {platform::key_up, PendingAction::action_up},
        {BiosKey{0x48, '8'}, PendingAction::action_up},  // keypad 8
        {platform::key_down, PendingAction::action_down},
        {platform::key_left, PendingAction::action_left},
        {platform::key_right, PendingAction::action_right},
        {platform::key_for('a'), PendingAction::action_none},
        {platform::key_for(' '), PendingAction::action_none},
        // The scan code is compared first: Escape's scan code wins whatever
        // the character.
        {BiosKey{0x01, 'q'}, PendingAction::action_escape},
    };
    for (const Case& c : cases) {
        // int{} prints the codes as numbers; as characters, Escape or a zero would be unreadable.
        SCOPED_TRACE(testing::Message() << "scan " << int{c.key.scan_code} << " char " << int{c.key.character});
        EXPECT_EQ(look_up_key(c.key), c.action);
    }
}

}  // namespace
}  // namespace kaz::player
