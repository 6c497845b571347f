// The host machine's console, event wait, font, processor and keys.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <set>
#include <string>
#include <thread>

#include "platform/font8x8.h"
#include "platform/host_machine.h"
#include "platform/keys.h"
#include "platform/terminal_keys.h"

namespace kaz::platform {
namespace {

using namespace std::chrono_literals;

// Three calls share one capture, so the test also shows that their output joins up with nothing
// added between them.
TEST(HostConsole, WritesExactlyTheBytesUpToTheDollar) {
    HostMachine machine;
    testing::internal::CaptureStdout();
    machine.write_string("KAZ player\r\n\r\n$not this");
    // A string that starts with the dollar adds nothing to the output.
    machine.write_string("$");
    machine.write_string("\x01\xFF\0tail$");
    // The length must be given, because a std::string built from the literal alone would stop at
    // the zero byte after 16 characters. The 21 bytes are 10 for the name, 4 for the line ends, 3
    // for the bytes 01, FF and 00, and 4 for "tail".
    EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string("KAZ player\r\n\r\n\x01\xFF\0tail", 21));
}

// Polls the byte for up to two seconds; true once bit 7 is set.
bool wait_for_bit7(const std::atomic<uint8_t>& semaphore) {
    // The steady clock keeps the limit at two seconds even if the system time is changed during
    // the test.
    const auto give_up = std::chrono::steady_clock::now() + 2s;
    while (std::chrono::steady_clock::now() < give_up) {
        if (semaphore.load() & 0x80) return true;
        std::this_thread::yield();
    }
    return false;
}

TEST(HostEventWait, SetsBit7WhenTheTimeHasElapsedAndKeepsTheOtherBits) {
    HostMachine machine;
    std::atomic<uint8_t> semaphore{0x05};
    // The wait must be long enough for the next two checks to run before it ends; at 150 ms a slow
    // machine still gets through them.
    ASSERT_TRUE(machine.start_event_wait(150'000, &semaphore));
    EXPECT_EQ(semaphore.load(), 0x05) << "not before its time";
    EXPECT_FALSE(machine.start_event_wait(1000, &semaphore)) << "one wait at a time, as the BIOS";
    EXPECT_TRUE(wait_for_bit7(semaphore));
    // Bit 7 is added to what was there: 0x05 | 0x80 = 0x85.
    EXPECT_EQ(semaphore.load(), 0x85);

    // Bit 7 is still set from the first wait, so without this reset wait_for_bit7 would return at
    // once and prove nothing about the second wait.
    semaphore = 0;
    ASSERT_TRUE(machine.start_event_wait(2000, &semaphore)) << "a new wait once the last has elapsed";
    EXPECT_TRUE(wait_for_bit7(semaphore));
}

TEST(HostEventWait, ACancelledWaitNeverTouchesItsByte) {
    HostMachine machine;
    std::atomic<uint8_t> first{0};
    ASSERT_TRUE(machine.start_event_wait(20'000, &first));
    machine.cancel_event_wait();
    std::atomic<uint8_t> second{0};
    ASSERT_TRUE(machine.start_event_wait(1000, &second)) << "the cancelled wait no longer blocks a new one";
    EXPECT_TRUE(wait_for_bit7(second));
    // The cancelled wait would have ended 20 ms after its start, so 60 ms leaves ample time for a
    // stray write to show up in the first byte.
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(first.load(), 0);
}

TEST(HostEventWait, AWaitStillRunningAtTheEndIsStoppedWithTheMachine) {
    std::atomic<uint8_t> semaphore{0};
    {
        // The inner braces destroy the machine while its 30 ms wait is still running. The
        // semaphore is declared outside them so that it outlives the machine and can still be read
        // afterwards.
        HostMachine machine;
        ASSERT_TRUE(machine.start_event_wait(30'000, &semaphore));
    }
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(semaphore.load(), 0);
}

TEST(HostFont, VectorHasASegmentAndCoversTheFont) {
    HostMachine machine;
    const FarPointer vector = machine.font_vector();
    EXPECT_NE(vector.segment, 0);
    // This compares addresses, not contents: the far pointer must lead to font_8x8 itself, and a
    // copy of the font would fail.
    EXPECT_EQ(machine.far_bytes(vector), font_8x8.data());
    // A glyph takes 8 bytes, so 'A' (65) lies 520 bytes after the start. Only the offset grows and
    // the segment stays, so the sum must fit in 16 bits.
    const FarPointer letter_a{static_cast<uint16_t>(vector.offset + 'A' * 8), vector.segment};
    EXPECT_EQ(machine.far_bytes(letter_a), font_8x8.data() + 'A' * 8);
}

TEST(Font, EveryPrintableCharacterHasItsOwnGlyph) {
    std::set<std::array<uint8_t, 8>> seen;
    for (int c = 0; c < font_characters; ++c) {
        std::array<uint8_t, 8> glyph{};
        std::copy_n(font_8x8.begin() + c * 8, 8, glyph.begin());
        const bool blank = glyph == std::array<uint8_t, 8>{};
        if (c > 0x20 && c < 0x7F) {
            EXPECT_FALSE(blank) << "character " << c;
            // The set refuses a glyph it already holds, so two characters drawn alike fail at the
            // second one.
            EXPECT_TRUE(seen.insert(glyph).second) << "character " << c << " looks like another";
        } else {
            // Space and 0x7F fall on this side too, along with the control characters and anything
            // above 0x7F.
            EXPECT_TRUE(blank) << "character " << c;
        }
    }
}

TEST(Font, GlyphsPinnedForTheRateText) {
    // "0" and "." and "f" as the rate report draws them; bit 7 is the leftmost pixel.
    auto glyph = [](char c) { return std::vector<uint8_t>(font_8x8.begin() + c * 8, font_8x8.begin() + c * 8 + 8); };
    // In the first row 0x38 is 00111000, which lights pixels 2 to 4. Rows 0x4C, 0x54 and 0x64 are
    // the two sides (0x44) plus one pixel that moves left on the way down, the stroke through the
    // zero.
    EXPECT_EQ(glyph('0'), (std::vector<uint8_t>{0x38, 0x44, 0x4C, 0x54, 0x64, 0x44, 0x38, 0x00}));
    EXPECT_EQ(glyph('.'), (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x00, 0x00, 0x30, 0x30, 0x00}));
    EXPECT_EQ(glyph('f'), (std::vector<uint8_t>{0x18, 0x24, 0x20, 0x70, 0x20, 0x20, 0x20, 0x00}));
}

TEST(HostProcessor, PassesTheStartUpTestAs386) {
    HostMachine machine;
    // Start-up code tells processors apart by these bits: an 8086 keeps bits 12 to 15 set, and a
    // 286 in real mode keeps them clear. Bit 15 clear with bits 12 to 14 settable therefore means
    // a 386 or later.
    EXPECT_EQ(machine.flags_round_trip(0x7FFF) & 0x8000, 0) << "bit 15 clears";
    EXPECT_EQ(machine.flags_round_trip(0x7000) & 0x7000, 0x7000) << "bits 12 to 14 can be set";
}

TEST(HostKeys, NoKeysWithoutATerminal) {
    if (isatty(0)) GTEST_SKIP() << "standard input is a terminal";
    HostMachine machine;
    EXPECT_FALSE(machine.key_available());
    // With nothing to read, read_key must return at once with both fields zero; if it waited for a
    // key, the test would hang.
    const BiosKey key = machine.read_key();
    EXPECT_EQ(key.scan_code, 0);
    EXPECT_EQ(key.character, 0);
}

TEST(TerminalKeys, ByteSequencesBecomeBiosKeys) {
    struct Case {
        std::string bytes;
        std::vector<BiosKey> keys;
    };
    const Case cases[] = {
        {"q", {{0x10, 'q'}}},
        {"Q", {{0x10, 'Q'}}},
        {"pX", {{0x19, 'p'}, {0x2D, 'X'}}},
        {"\x1b[A\x1b[B\x1b[D\x1b[C", {key_up, key_down, key_left, key_right}},
        {"\x1bOA\x1bOB", {key_up, key_down}},  // application cursor mode
        {"\x1b", {key_escape}},                  // a lone Escape once no more bytes come
        {"\x1bq", {key_escape, {0x10, 'q'}}},
        {"\x1b[5~\x1b[1;5A", {{0x49, 0}, key_up}},  // page up; Ctrl+Up as Up
        {"\x1b[15~x", {{0x2D, 'x'}}},                // a function key is dropped
        {"\r", {{0x1C, '\r'}}},
        {"\xc3\xa9" "a", {{0x1E, 'a'}}},             // bytes of other characters are dropped
        {"-+,<", {{0x0C, '-'}, {0x0D, '+'}, {0x33, ','}, {0x33, '<'}}},  // punctuation keeps its key
        {std::string("\0\x1c\x1f" "a", 4), {{0x1E, 'a'}}},  // bytes no key sends are dropped
    };
    for (const Case& c : cases) {
        std::string pending = c.bytes;
        std::deque<BiosKey> keys;
        // The last argument says that no more bytes will come, so an Escape at the end counts as
        // the key and not as the start of a sequence.
        decode_terminal_keys(pending, keys, true);
        EXPECT_TRUE(pending.empty());
        // A wrong count has to end the test here, because the loop below indexes the expected keys
        // by the position of the decoded ones.
        ASSERT_EQ(keys.size(), c.keys.size()) << testing::PrintToString(c.bytes);
        for (size_t i = 0; i < keys.size(); ++i) {
            EXPECT_EQ(keys[i].scan_code, c.keys[i].scan_code) << testing::PrintToString(c.bytes) << " key " << i;
            EXPECT_EQ(keys[i].character, c.keys[i].character) << testing::PrintToString(c.bytes) << " key " << i;
        }
    }
}

TEST(TerminalKeys, AnUnfinishedSequenceWaitsForItsRest) {
    std::string pending = "a\x1b[";
    std::deque<BiosKey> keys;
    // With false, more bytes may follow: 'a' is decoded at once, while the Escape and the bracket
    // stay in pending for the next call.
    decode_terminal_keys(pending, keys, false);
    EXPECT_EQ(keys.size(), 1u);
    EXPECT_EQ(pending, "\x1b[");
    pending += "A";
    decode_terminal_keys(pending, keys, false);
    // New keys are added behind those already queued, so the arrow is the second entry and 'a' is
    // still the first.
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[1].scan_code, scan_up);
    EXPECT_TRUE(pending.empty());
}

}  // namespace
}  // namespace kaz::platform
