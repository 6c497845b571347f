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
// Lines one arrow key moves a frame taller than the screen.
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

// The arrow keys' offset.  Up and Down move frames taller than the screen;
// Left and Right only end the current frame's wait, since frames are placed
// by their width alone.
struct PanState {
    int16_t vertical_pan = 0;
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

// The player's parts follow its files: start-up, the play loop and the end
// (player.cpp), stream reading (stream_reader.cpp), pacing and the rate
// report (pacing.cpp), keys (keys.cpp) and text on the screen
// (screen_text.cpp).  Each part's operations are public so that tests can
// drive them, and so is the state, grouped by the part that keeps it.
class Player final : public display::FailHandler {
public:
    explicit Player(platform::Machine& machine);

    // The whole program: start-up, the plays, the end.  Never returns.
    [[noreturn]] void run();

    // --- start-up, the play loop and the end (player.cpp) ---------------------------
    void start_up();
    [[noreturn]] void main_loop();
    void play_stream();
    [[noreturn]] void fail(const char* message, uint8_t exit_code) override;
    // The same, and then `cause` on standard error after "kazshow: ".
    [[noreturn]] void fail(const char* message, uint8_t exit_code, std::string_view cause);
    [[noreturn]] void end_program(uint8_t exit_code);
    void print_banner();

    // --- stream reading through the input ring (stream_reader.cpp) --------------------
    uint8_t open_stream(const char* file_name);
    FrameOutcome play_frame();
    void refill_ring(uint16_t read_position);
    void finish_record();

    // --- pacing and the rate report (pacing.cpp) ----------------------------------------
    void start_wait(uint32_t microseconds);
    void wait_for_period_end();
    void show_rate(uint16_t frames, uint16_t ticks);

    // --- keys (keys.cpp): true when Escape was read --------------------------------------
    bool poll_keys();

    // --- text on the shown page (screen_text.cpp); `text` ends with text_end ---------------
    void draw_text_line(const uint8_t* text, uint16_t line, uint16_t byte_offset);
    void draw_char(uint8_t character, uint16_t segment, uint16_t byte_offset);

    // --- state -----------------------------------------------------------------------------
    platform::Machine& machine;

    // Start-up: the command line, what it set, the font.
    CommandLine command_line;
    PlayerOptions options;
    FontState font;

    // The play loop.
    PendingAction pending = PendingAction::action_none;
    PlayState play;

    // Stream reading and decoding: the ring, the tables built at start-up and
    // per stream version, the decoder's frame state.
    InputRing ring;
    stream::SymbolTables symbols;
    decoder::FixedTables fixed_tables;
    decoder::VersionTables version_tables;
    decoder::StripDecoder strip_decoder;

    // Pacing and keys.
    WaitState wait;
    PanState pan;

    // The screen: colours, geometry and pages, the frame being placed.
    display::PaletteTable palette;
    display::OutputTables output_tables;
    display::ScreenGeometry geometry;
    display::FramePlacement placement;

private:
    // player.cpp
    void write_line(const char* text);  // through DOS, with CR LF
    void build_version_tables(uint8_t version);
    [[noreturn]] void terminate(uint8_t exit_code);
    uint16_t low_tick();
    // stream_reader.cpp
    uint16_t read_into_ring(uint16_t offset, uint16_t count);
    void decode_frame(const stream::FrameHeader& header);
    // pacing.cpp
    void cancel_bios_wait();
    void end_wait_now();  // cancels the BIOS wait and marks it elapsed: the next frame comes at once
};

}  // namespace kaz::player
