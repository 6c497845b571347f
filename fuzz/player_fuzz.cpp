// Fuzz target: KAZSHOW on the test machine, playing one input as a stream.
//
// Byte 0 chooses the command line:
//   bit 0  F (frames not paced)        bit 1  O (play once)
//   bit 2  X (doubled output)          bit 3  the 65,536-colour family (111h..)
//   bits 4-5  the mode of the family: 101h/103h/105h or 111h/114h/117h (3 as 0)
//   bit 6  B (grey palette)            bit 7  S and * (single page, rate report)
// Byte 1 scripts keys pressed while playing, ten milliseconds apart:
//   bits 0-2  that many Up       bits 3-4  that many Down
//   bit 5  Left and Right        bit 6  X (doubling toggled)   bit 7  P (play again)
// Byte 2 chooses the card:
//   bits 0-1  video memory: 4 MB, 2 MB, 1 MB or 512 KB
//   bit 2  window granularity 4 KB instead of 64 KB
//   bit 3  the mode information reports no image page beyond the first
//   bit 4  every display start call fails
//   bits 5-6  both set: the line length call reports 800 pixels per line
// The rest is the stream file.
// Without O the player loops until a key: Q is scripted, and Escape after it.
//
// A record may claim any frame size.  The player passes over records that
// cannot hold their frame, but a truncated file may still claim a large one
// and is then decoded to the screen's bottom on whatever the ring holds.
// Inputs whose records claim more blocks in all than a small budget are
// passed over here, so that slow but correct plays do not hide other faults
// behind timeouts.
//
// Beyond the sanitizers, every run must end through the player's own exit
// (never a stall or an exception of the machine), with one of its exit codes,
// back in text mode, with no event wait left running, the stream closed
// after a normal end, and nothing written into the card's slack behind video memory.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/keys.h"
#include "platform/test_machine.h"
#include "player/player.h"

namespace {

constexpr const char* stream_name = "FUZZ.KAZ";
constexpr uint16_t modes_256[] = {0x101, 0x103, 0x105};
constexpr uint32_t card_memory_kb[] = {4096, 2048, 1024, 512};
// The smallest window step real cards have.
constexpr uint16_t small_granularity_kb = 4;
// A logical line that is no multiple of 1024 pixels: the player must refuse it.
constexpr uint16_t odd_line_pixels = 800;

constexpr uint16_t modes_64k[] = {0x111, 0x114, 0x117};

// Virtual time per service call: long enough that a paced frame of the
// longest time (65,535 ms) passes in some ten thousand polls.
constexpr uint32_t fuzz_microseconds_per_call = 5000;
// A run that makes more calls than this is taken as hung.
constexpr uint64_t fuzz_call_limit = 4'000'000;
// Keys that end a looping play: Q after two virtual seconds, Escape later in
// case Q only ended a play.
constexpr uint64_t quit_at_us = 300'000;
constexpr uint64_t escape_at_us = 1'000'000;

// Larger sides the player passes over as damaged records.
constexpr uint32_t largest_side = 4096;
// Blocks of all records of one play, at most.
constexpr uint64_t block_budget = 200'000;
// Records walked, at most.
constexpr unsigned record_budget = 4096;

uint32_t le32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Walks the records the way the player finds them (each record's last four
// bytes give the next record's length) and tells whether their frame sizes
// stay within the limits above.
bool frames_within_budget(const uint8_t* file, std::size_t size) {
    if (size < 8) return true;
    std::size_t at = 8;  // first byte after the first record's length
    uint64_t remaining = le32(file + 4);
    uint64_t blocks = 0;
    for (unsigned records = 0; remaining != 0 && at < size; ++records) {
        if (records >= record_budget) return false;
        if (size - at >= 12) {
            const uint32_t width = le16(file + at + 8);
            const uint32_t height = le16(file + at + 10);
            if (width > largest_side || height > largest_side) return false;
            blocks += uint64_t{width / 4} * (height / 4);
            if (blocks > block_budget) return false;
        }
        if (remaining > size - at) break;  // the last record: the file ends inside it
        at += remaining;
        if (at < 4) break;
        remaining = le32(file + at - 4);
    }
    return true;
}

// The card and its BIOS as byte 2 chooses them.
kaz::platform::TestMachineConfig machine_config(uint8_t card) {
    kaz::platform::TestMachineConfig config;
    config.microseconds_per_call = fuzz_microseconds_per_call;
    config.call_limit = fuzz_call_limit;
    config.trace = false;
    config.card.memory_bytes = card_memory_kb[card & 3] * 1024;
    if (card & 0x04) config.card.granularity_kb = small_granularity_kb;
    return config;
}

void break_the_bios(kaz::platform::TestMachine& machine, uint8_t card) {
    if (card & 0x08) machine.set_no_image_pages(true);
    if (card & 0x10) {
        kaz::platform::VesaFault fault;
        fault.service = kaz::platform::Service::vesa_set_display_start;
        fault.nth = 0;
        machine.inject_fault(fault);
    }
    if ((card & 0x60) == 0x60) machine.set_line_length_result(odd_line_pixels);
}

[[noreturn]] void finding(const char* what) {
    std::fprintf(stderr, "player fuzz: %s\n", what);
    std::abort();
}

std::string command_tail(uint8_t choice) {
    const bool family_64k = (choice & 0x08) != 0;
    const unsigned size = ((choice >> 4) & 3) % 3;
    const uint16_t mode = family_64k ? modes_64k[size] : modes_256[size];
    char digits[8];
    std::snprintf(digits, sizeof digits, "%X", mode);
    std::string tail = std::string(" ") + stream_name + " " + digits;
    if (choice & 0x01) tail += " F";
    if (choice & 0x02) tail += " O";
    if (choice & 0x04) tail += " X";
    if (choice & 0x40) tail += " B";
    if (choice & 0x80) tail += " S *";
    return tail;
}

// Keys of the script start here and follow one another at this distance.
constexpr uint64_t first_key_us = 10'000;
constexpr uint64_t key_spacing_us = 10'000;

void script_keys(kaz::platform::TestMachine& machine, uint8_t script) {
    uint64_t at = first_key_us;
    auto press = [&](kaz::platform::BiosKey key) {
        machine.add_key(at, key);
        at += key_spacing_us;
    };
    for (unsigned i = 0; i < (script & 7u); ++i) press(kaz::platform::key_up);
    for (unsigned i = 0; i < ((script >> 3) & 3u); ++i) press(kaz::platform::key_down);
    if (script & 0x20) {
        press(kaz::platform::key_left);
        press(kaz::platform::key_right);
    }
    if (script & 0x40) press(kaz::platform::key_for('X'));
    if (script & 0x80) press(kaz::platform::key_for('P'));
}

bool slack_untouched(const kaz::platform::SvgaCard& card) {
    // All zero: the first byte is 0 and every byte equals the one after it.
    // One library compare, not a loop the coverage counters would slow down.
    const uint8_t* behind = card.memory().data() + card.memory().size();
    return behind[0] == 0 && std::memcmp(behind, behind + 1, kaz::platform::SvgaCard::slack_bytes - 1) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 3 || !frames_within_budget(data + 3, size - 3)) return 0;
    kaz::platform::TestMachine machine(machine_config(data[2]));
    break_the_bios(machine, data[2]);
    machine.set_command_tail(command_tail(data[0]));
    machine.add_file(stream_name, std::vector<uint8_t>(data + 3, data + size));
    script_keys(machine, data[1]);
    machine.add_key(quit_at_us, 'Q');
    machine.add_key(escape_at_us, kaz::platform::BiosKey{kaz::platform::scan_escape, 0x1B});

    auto player = std::make_unique<kaz::player::Player>(machine);
    kaz::platform::RunResult result;
    try {
        result = machine.run([&](kaz::platform::Machine&) { player->run(); });
    } catch (const kaz::platform::MachineStalled&) {
        finding("the player never ended (stalled or polled without end)");
    }
    if (!result.terminated) finding("the player returned without terminating");
    if (result.exit_code > 3) finding("exit code outside 0..3");
    if (!machine.text_mode_set()) finding("the screen was not returned to text mode");
    if (result.wait_left_running) finding("an event wait outlived the program");
    // Only a normal end closes the stream itself; on the other exits DOS does.
    if (result.exit_code == 0 && machine.open_handles() != 0) finding("the stream file was left open");
    if (!slack_untouched(machine.card())) finding("a write landed behind video memory");
    return 0;
}
