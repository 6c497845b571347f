// The converter program: one bitmap, or every bitmap of a list, into one KAZ
// stream file of version 3.0.
//
// One Converter per run holds all of the run's state; run() ends the program
// through Machine::terminate in every case (0 after a normal run, the fail
// exit code after an error).
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "converter/bitmap_input.h"
#include "converter/colour_conversion.h"
#include "converter/options.h"
#include "converter/stream_output.h"
#include "encoder/frame_encoder.h"
#include "encoder/quality_settings.h"
#include "platform/machine.h"

namespace kaz::converter {

inline constexpr const char* title_line = "Bitmaps (BMP/DIB or TGA) to KAZ converter, version 3.0";
inline constexpr const char* usage_line = "usage: KAZMAKE filename [msec] {+|-} [B&w] [D]";

// The closing pause, and the tick count after which it ends even if the BIOS
// never marks its byte: microseconds / 53,763 + 2 ticks.
inline constexpr uint32_t closing_pause_us = 500'000;
inline constexpr uint32_t microseconds_per_tick_floor = 53'763;
// The BIOS marks the end of an event wait in this bit of the semaphore byte.
inline constexpr uint8_t event_wait_done = 0x80;

// What the last key read asks for.
enum class KeyAction : uint8_t {
    stop_now = 0,  // Escape
    stop = 1,      // q or Q
    none = 0xFF,   // any other key, and before the first
};

struct RunCounters {
    uint16_t start_tick = 0;  // low word of the tick count before the first frame
    uint16_t frame_count = 0;
};

class Converter {
public:
    explicit Converter(platform::Machine& machine) : machine_(machine) {}
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // The whole run; never returns.
    [[noreturn]] void run();

    // If a key waits, reads it and keeps its action; true when it was Escape.
    bool poll_key();
    // Empty line, title, empty line, usage, then the half-second pause.
    void print_banner();
    // Waits closing_pause_us through the BIOS event wait, or until the tick
    // limit passes or Escape is pressed; no wait is left running after it.
    void pause();

    const ConverterOptions& options() const { return options_; }
    const encoder::QualitySettings& quality() const { return quality_; }
    KeyAction last_key_action() const { return last_key_action_; }
    const RunCounters& counters() const { return counters_; }

private:
    void check_processor();
    void convert_one();
    void convert_list();
    [[noreturn]] void end_run();

    platform::Machine& machine_;
    CommandLine line_;
    ConverterOptions options_;
    encoder::QualitySettings quality_;
    ColourTables colours_;
    std::optional<encoder::FrameEncoder> encoder_;  // built with the other tables
    BitmapInput input_;
    StreamOutput output_;
    RunCounters counters_;
    KeyAction last_key_action_ = KeyAction::none;
    std::atomic<uint8_t> pause_semaphore_{0};
};

// The whole program on `machine`: ends through Machine::terminate.
void converter_program(platform::Machine& machine);

// Runs the converter on `machine` and returns its exit code.
int run_converter(platform::Machine& machine);

}  // namespace kaz::converter
