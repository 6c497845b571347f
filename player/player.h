// KAZSHOW: the player program.
//
// One Player is one run of the program.  It owns every table and every piece
// of state of the run in plain structs, so that a test can run many players
// in one process.  Every service call goes through the Machine it is given;
// the run ends through Machine::terminate in every case.
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "decoder/decoder_tables.h"
#include "decoder/strip_decoder.h"
#include "display/output_tables.h"
#include "display/palette.h"
#include "display/screen.h"
#include "platform/machine.h"
#include "player/input_ring.h"
#include "player/keys.h"
#include "player/options.h"
#include "stream/code_tables.h"
#include "stream/record.h"

namespace kaz::player {

// --- messages and exit codes -----------------------------------------------------
inline constexpr const char* message_needs_386 = "Program needs 386 or better.";
inline constexpr const char* message_open_failed = "Unable to open KAZ file.";
inline constexpr const char* message_wrong_magic =
    "Not a KAZ frames file or frame has wrong version number (not 1.1, 2.0 or 3.0).";
inline constexpr const char* message_read_error = "File read error.";
inline constexpr const char* message_wait_too_long = "Error: wait time longer than 65 seconds.";

inline constexpr const char* title_line = "KAZ player for VESA mode 101, 103, 105, 111, 114 or 117, version 3.0";
inline constexpr const char* usage_line = "usage: KAZSHOW filename [mode] [B&w] [Free] [Once] [Xpand] [Single]";

inline constexpr uint8_t exit_normal = 0;
inline constexpr uint8_t exit_error = 1;
inline constexpr uint8_t exit_escape = 2;

// --- timing --------------------------------------------------------------------------
// Bit 7 of the semaphore byte: the BIOS sets it when the wait has elapsed.
inline constexpr uint8_t wait_elapsed = 0x80;
// The BIOS event wait takes at most this high word of microseconds (about 65 s).
inline constexpr uint32_t longest_wait_high_word = 1000;
// Microseconds per timer tick, a little over 54,925, so the tick fallback ends
// a wait no earlier than the BIOS would.
inline constexpr uint32_t fallback_microseconds_per_tick = 53763;
inline constexpr uint16_t fallback_extra_ticks = 2;
// How long the rate report stays: 46 x 65,536 microseconds, about three seconds.
inline constexpr uint32_t rate_report_microseconds = 46u * 65536u;

// --- panning ------------------------------------------------------------------------
// Lines (or pixels) one arrow key moves a frame that does not fit the screen.
inline constexpr int16_t pan_step = 16;

// What one play_frame did.
enum class FrameOutcome : uint8_t { frame_drawn, record_skipped, stream_end };

// State kept from one play to the next.
struct PlayState {
    uint16_t handle = 0;         // the open stream file; 0 = none
    uint8_t built_version = 0;   // version of the per-version tables; 0 = none built
    FrameOutcome outcome = FrameOutcome::stream_end;
    uint16_t start_tick = 0;     // tick at the start of a play; after it, the elapsed ticks
    uint16_t frame_count = 0;    // frames drawn in the play
    uint32_t table_builds = 0;   // times the per-version tables were built
};

struct PanState {
    int16_t vertical_pan = 0;    // moves frames taller than the screen
    int16_t horizontal_pan = 0;  // kept, but frames are always placed by their width alone
};

struct WaitState {
    std::atomic<uint8_t> wait_semaphore{wait_elapsed};
    uint16_t start_tick = 0;
    uint16_t fallback_ticks = 0;
    bool bios_wait_requested = false;  // a BIOS wait may still be running
};

// The far address of the BIOS 8 x 8 font (interrupt vector 43h).
struct FontState {
    platform::FarPointer font_pointer{};
};

class Player final : public display::FailHandler {
public:
    explicit Player(platform::Machine& machine);

    // The whole program: start-up, the plays, the end.  Never returns.
    [[noreturn]] void run();

    // --- the pieces of the run, public so that tests can drive them -------------------
    [[noreturn]] void fail(const char* message, uint8_t exit_code) override;
    // The same, and then `cause` on standard error after "kazshow: ".
    [[noreturn]] void fail(const char* message, uint8_t exit_code, std::string_view cause);
    [[noreturn]] void end_program(uint8_t exit_code);
    void print_banner();

    void start_up();
    [[noreturn]] void main_loop();
    void play_stream();

    // Stream reading.
    uint8_t open_stream(const char* file_name);
    FrameOutcome play_frame();
    void refill_ring(uint16_t read_position);
    void finish_record();

    // Pacing and keys.  poll_keys returns true when Escape was read.
    bool poll_keys();
    void start_wait(uint32_t microseconds);
    void wait_for_period_end();
    void show_rate(uint16_t frames, uint16_t ticks);

    // Text on the shown page.  `text` ends with text_end.
    void draw_text_line(const uint8_t* text, uint16_t line, uint16_t byte_offset);
    void draw_char(uint8_t character, uint16_t segment, uint16_t byte_offset);

    // --- state ---------------------------------------------------------------------------
    platform::Machine& machine;
    CommandLine command_line;
    PlayerOptions options;
    PendingAction pending = PendingAction::action_none;
    PlayState play;
    InputRing ring;
    PanState pan;
    WaitState wait;
    FontState font;

    display::PaletteTable palette;
    display::OutputTables output_tables;
    display::ScreenGeometry geometry;
    display::FramePlacement placement;
    stream::SymbolTables symbols;
    decoder::FixedTables fixed_tables;
    decoder::VersionTables version_tables;
    decoder::StripDecoder strip_decoder;

private:
    void write_line(const char* text);  // through DOS, with CR LF
    uint16_t read_into_ring(uint16_t offset, uint16_t count);
    void build_version_tables(uint8_t version);
    void decode_frame(const stream::FrameHeader& header);
    void cancel_bios_wait();
    [[noreturn]] void terminate(uint8_t exit_code);
    uint16_t low_tick();
};

}  // namespace kaz::player
