// The host machine: the DOS and BIOS services on Linux.
//
// - Files are real files.  Names resolve without regard to case, as on a DOS
//   drive, and "\" separates directories, so "clip.kaz" finds CLIP.KAZ; a
//   created file keeps the name it is given, an existing one is emptied,
//   unless the program holds it open (then the create fails as a sharing
//   violation).  Reads come through a buffer of the host's own
//   (host_file.h), and what a directory holds is scanned once per change of
//   it (DosNameCache).  Only regular files are opened: a directory, a FIFO, a
//   device or a socket is refused at once, never waited on.  A failed call
//   carries the system's words for its cause.
// - Standard error takes the programs' cause lines.
// - The console is standard output: exactly the bytes up to the "$".
// - The command tail is built from the arguments as DOS holds it.
// - Ticks run at 1193182 / 65536 per second on the monotonic clock.
// - The event wait is a timer thread that sets bit 7 of the caller's byte when
//   the time has elapsed; a cancelled wait never touches the byte again.
// - A program that waits polls the ticks and the keyboard in a loop, as it
//   must under DOS.  When a poll finds nothing new and nothing has happened
//   since the last poll that found nothing new, the host sleeps until the
//   next thing that can change an answer: a tick edge, the end of the event
//   wait, a key from the terminal or an event of the window (which keeps being
//   shown meanwhile).  Answers are the same as without the sleep, only later
//   by the time the machine had nothing to report anyway.
// - Keys come from the terminal (raw mode only while standard input is a
//   terminal and a key is asked for, restored on every exit path), and from the
//   window when it is on.
// - The font is the project's own 8 by 8 font; the processor answers as a 386.
// - The VESA calls go to an emulated card.  With the window on, setting a
//   graphics mode opens a desktop window that shows the card (setting text
//   mode 3 closes it); where no window can be opened, one line on standard
//   error names the cause and the mode set fails.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/command_tail.h"
#include "platform/dos_names.h"
#include "platform/host_file.h"
#include "platform/machine.h"
#include "platform/run_program.h"
#include "platform/sdl_window.h"
#include "platform/svga_card.h"
#include "platform/terminal_keys.h"

namespace kaz::platform {

struct HostOptions {
    std::string program_name;  // for the window title: "KAZSHOW"
    bool window = false;       // show the card in a desktop window (the player)
};

class HostMachine final : public Machine {
public:
    explicit HostMachine(const HostOptions& options = {});
    ~HostMachine() override;  // cancels a running wait, joins the timer, restores the terminal
    HostMachine(const HostMachine&) = delete;
    HostMachine& operator=(const HostMachine&) = delete;

    // The command tail DOS would build from these arguments.  False (and the
    // tail left empty) when it is longer than DOS allows.
    bool set_arguments(const std::vector<std::string>& arguments);
    // Names the stream in the window title.
    void set_document_name(const std::string& name) { document_name_ = name; }

    SvgaCard& card() { return card_; }
    const DosNameCache& names() const { return names_; }
    bool window_open() const { return window_ != nullptr; }

    uint16_t flags_round_trip(uint16_t value) override;
    void write_string(const char* text) override;
    void write_error_line(std::string_view line) override;
    DosResult create_file(const char* name) override;
    DosResult open_file(const char* name) override;
    void close_file(uint16_t handle) override;
    DosResult read_file(uint16_t handle, void* buffer, uint16_t count) override;
    DosResult write_file(uint16_t handle, const void* buffer, uint16_t count) override;
    DosResult seek_file(uint16_t handle, uint32_t offset) override;
    [[noreturn]] void terminate(uint8_t exit_code) override;
    const uint8_t* program_segment_prefix() override;
    bool key_available() override;
    BiosKey read_key() override;
    uint32_t tick_count() override;
    bool start_event_wait(uint32_t microseconds, std::atomic<uint8_t>* semaphore) override;
    void cancel_event_wait() override;
    FarPointer font_vector() override;
    const uint8_t* far_bytes(FarPointer where) override;
    void set_text_mode() override;
    uint16_t vesa_mode_info(uint16_t mode, ModeInfoBlock& info) override;
    uint16_t vesa_set_mode(uint16_t mode) override;
    uint16_t vesa_set_window(uint16_t window, uint16_t position) override;
    uint16_t vesa_set_line_length(uint16_t pixels, uint16_t& bytes_per_line, uint16_t& pixels_per_line,
                                  uint16_t& max_lines) override;
    uint16_t vesa_set_display_start(uint16_t first_pixel, uint16_t first_line) override;
    void load_dac(const uint8_t* colours) override;
    uint8_t* video_window(uint16_t segment) override;

private:
    // The one pending event wait, shared with the timer thread under `mutex`.
    struct EventTimer {
        std::mutex mutex;
        std::condition_variable changed;
        std::thread thread;
        bool running = false;  // a wait is pending
        bool stopping = false;
        std::chrono::steady_clock::time_point deadline;
        std::atomic<uint8_t>* semaphore = nullptr;
        uint64_t fired = 0;  // waits that have elapsed so far
        int wake_fd = -1;    // an eventfd the thread signals on every elapsed wait
    };

    // The polls since the program last did anything else, to tell a program
    // that waits (going round polls that find nothing new) from one at work.
    enum class Poll : uint8_t { tick, key };
    struct PollState {
        bool tick_polled = false;  // polled in the current run of polls that found nothing new
        bool key_polled = false;
        uint32_t quiet_tick = 0;   // the tick count and elapsed waits at the last of them
        uint64_t quiet_fired = 0;
        std::chrono::steady_clock::time_point quiet_at{};
        bool tick_answered = false;
        uint32_t last_tick = 0;    // the last answer of tick_count
    };

    DosResult host_failure(int error);  // the DOS code for errno, with the system's words for it
    bool holds_open(const std::filesystem::path& path) const;  // the file behind one of the handles
    void timer_loop();
    uint64_t waits_fired();
    // Every service but the two polls: the program is at work.
    void note_busy() { polls_.tick_polled = polls_.key_polled = false; }
    void note_poll(Poll poll, bool found_nothing_new);
    // At the start of a poll: when this poll already found nothing new in the
    // current run, right before, and nothing has changed since, sleeps until
    // something does.
    void idle_if_nothing_changed(Poll poll);
    void idle_until_change(uint32_t tick, uint64_t fired);
    void pump_keys(bool block);  // moves keys from the terminal and the window into the queue
    bool open_window();          // for a graphics mode; false (cause on stderr) when none can be had
    HostFile* file_for(uint16_t handle);  // null for a handle not open
    void forget_reads_of(const HostFile& written);
    bool reaches_visible_page(uint16_t segment) const;  // video_window(segment) may change the picture

    HostOptions options_;
    SvgaCard card_;
    ProgramSegmentPrefix psp_{};
    std::map<uint16_t, int> handles_;  // DOS handle -> file descriptor
    std::map<uint16_t, HostFile> files_;  // its position and read buffer, from the first call on it
    DosNameCache names_;
    std::deque<BiosKey> keys_;
    EventTimer timer_;
    PollState polls_;
    std::string document_name_;
    TerminalKeyboard terminal_;
    std::unique_ptr<SdlWindow> window_;
    bool window_failed_ = false;  // no window could be opened: graphics modes fail
    std::string cause_;           // the words of the last failed call
};

// The entry of a host program: the command tail from argv (a tail longer than
// DOS allows is refused with a message on standard error and exit code 1),
// then the program on a HostMachine; returns the exit code for main.
int run_host_program(int argc, char** argv, const ProgramFunction& program, const HostOptions& options = {});

}  // namespace kaz::platform
