// The test machine: every DOS, BIOS and VESA service of Machine, made
// observable and steerable for tests.
//
// - Files live in memory (add_file, then read back what the program created),
//   or on disk under a directory (use_directory).  Names are compared without
//   regard to case, as on a DOS drive.  Failures can be injected into any file
//   call (at the Nth call, on a named file), reads can be cut short and the disk
//   can fill up after a number of bytes.  As under DOS: handles start at 5 and
//   at most 15 files are open at once, a file opened with open_file is read
//   only, and a write of 0 bytes sets the file's length to the position.  As
//   on the host, a create of a file the program holds open (also through a
//   link in the directory) fails as a sharing violation.
// - Everything written through write_string is captured as bytes, the lines
//   for standard error apart from them.
// - terminate throws ProgramExit; run() catches it and returns the exit code
//   and what the program printed.
// - A virtual clock in microseconds advances a little on every service call, so
//   polling loops move forward in virtual time and waits end at once in real
//   time.  Scripted keys appear when the clock reaches their time (read_key
//   with none waiting moves the clock on to the next one); an event wait sets
//   bit 7 of its byte once the clock passes its end (checked on every call)
//   and, as the BIOS, refuses to start while another one runs.
// - The processor can be made to answer like an 8086 or an 80286; the font
//   vector can be given segment 0.
// - The VESA calls go to a real SvgaCard; any of them can be made to fail, the
//   line length call can report a length that is not a multiple of 1024, and
//   the mode information can report no further image page.
// - Every service call is traced (call, key arguments, result, virtual time).
//
// The machine is single-threaded and owns all its state; a test can run many.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/command_tail.h"
#include "platform/machine.h"
#include "platform/processor.h"
#include "platform/run_program.h"
#include "platform/svga_card.h"

namespace kaz::platform {

// Every service of Machine, for the trace and for fault injection.
enum class Service : uint8_t {
    flags_round_trip,
    write_string,
    create_file,
    open_file,
    close_file,
    read_file,
    write_file,
    seek_file,
    terminate,
    program_segment_prefix,
    key_available,
    read_key,
    tick_count,
    start_event_wait,
    cancel_event_wait,
    font_vector,
    far_bytes,
    set_text_mode,
    vesa_mode_info,
    vesa_set_mode,
    vesa_set_window,
    vesa_set_line_length,
    vesa_set_display_start,
    load_dac,
    video_window,
    write_error_line,
};

const char* service_name(Service service);

// One service call as the trace keeps it.  `args` holds the call's key numbers
// (handle, count, offset, mode, microseconds...), `name` the file name of
// open/create, `result` the returned value (AX, a handle, a byte count, a tick
// count, a key as scan*256+character), `ok` the carry-clear / success flag.
struct TraceEntry {
    Service service = Service::flags_round_trip;
    uint32_t args[3] = {0, 0, 0};
    std::string name;
    uint32_t result = 0;
    bool ok = true;
    uint64_t at_us = 0;  // virtual time of the call

    // "open_file(CLIP.KAZ) -> ok 5" and the like, for failure messages.
    std::string to_string() const;
};

// A failure to inject into the file services.
enum class FaultKind : uint8_t {
    error,       // the call fails (carry set, AX = error_code)
    short_read,  // a read returns at most short_count bytes, without error
};

struct FileFault {
    Service service = Service::read_file;  // create, open, close, read, write or seek
    FaultKind kind = FaultKind::error;
    uint32_t nth = 0;         // the Nth matching call (1 = first); 0 = every matching call
    std::string name;         // only calls on this file (any case); empty = any file
    uint16_t error_code = 5;  // DOS error in AX: 2 file not found, 5 access denied, 6 bad handle
    uint16_t short_count = 0;
    std::string cause{};      // the machine's words for the failure; empty: none
};

// A fault of a VESA service: the call does nothing on the card and returns `ax`.
struct VesaFault {
    Service service = Service::vesa_set_mode;
    uint32_t nth = 0;  // the Nth call (1 = first); 0 = every call
    uint16_t ax = 0x014F;
};

// A scripted key: read_key and key_available see it once the clock reaches `at_us`.
struct ScriptedKey {
    uint64_t at_us = 0;
    BiosKey key;
};

// Raised when a program on the test machine cannot go on: read_key with no
// key left to come, or the service-call limit reached (a program that polls
// forever).  A test failure, not a program exit.
struct MachineStalled : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// What a program left behind on the test machine.
struct RunResult {
    int exit_code = 0;          // from terminate; 0 when the program returned
    bool terminated = false;    // it ended through terminate
    std::string console;        // the bytes written during this run
    std::string errors;         // the lines written to standard error during this run, each ended by LF
    bool wait_left_running = false;  // an event wait was still running at the end
};

struct TestMachineConfig {
    SvgaCardConfig card{};
    Processor processor = Processor::i386;
    uint32_t microseconds_per_call = 50;      // virtual time each service call takes
    uint64_t call_limit = 5'000'000;          // MachineStalled beyond this many calls
    bool trace = true;                        // keep the trace (it grows with every call: off for long runs)
};

class TestMachine final : public Machine {
public:
    explicit TestMachine(const TestMachineConfig& config = {});
    ~TestMachine() override;

    // --- running a program ----------------------------------------------------
    RunResult run(const ProgramFunction& program);

    // --- command tail ---------------------------------------------------------
    // The tail as DOS would build it from these arguments; throws
    // std::invalid_argument when it is longer than DOS allows.
    void set_arguments(const std::vector<std::string>& arguments);
    // The raw tail bytes (usually starting with a space), without the CR.
    void set_command_tail(std::string_view tail);
    // The whole prefix, for damaged tails.
    ProgramSegmentPrefix& psp() { return psp_; }

    // --- files ----------------------------------------------------------------
    void add_file(std::string_view name, std::vector<uint8_t> bytes);
    void add_file(std::string_view name, std::string_view bytes);
    bool has_file(std::string_view name) const;
    // The file's bytes; throws std::out_of_range when there is none.
    const std::vector<uint8_t>& file(std::string_view name) const;
    std::string file_text(std::string_view name) const;
    void remove_file(std::string_view name);
    // Files not found in memory are opened from, and created in, this host
    // directory (names resolved without regard to case).
    void use_directory(const std::filesystem::path& directory);
    void inject_fault(const FileFault& fault);
    // Writes beyond this many bytes in total are cut short, as on a full disk.
    void set_disk_space(uint64_t bytes);
    uint32_t open_handles() const;  // files opened or created and not yet closed

    // --- console --------------------------------------------------------------
    const std::string& console() const { return console_; }
    void clear_console() { console_.clear(); }
    const std::string& errors() const { return errors_; }

    // --- keys -----------------------------------------------------------------
    void add_key(uint64_t at_us, BiosKey key);
    void add_key(uint64_t at_us, char character);  // key_for(character)
    size_t keys_left() const { return keys_.size(); }

    // --- clock ----------------------------------------------------------------
    uint64_t now_us() const { return now_us_; }
    void advance(uint64_t microseconds);
    void set_microseconds_per_call(uint32_t microseconds) { config_.microseconds_per_call = microseconds; }
    // The tick count that the clock gives now (1193182 / 65536 per second).
    uint32_t ticks_now() const;

    // --- event wait -----------------------------------------------------------
    bool event_wait_running() const { return wait_running_; }
    uint64_t event_wait_end_us() const { return wait_end_us_; }
    // A BIOS without the event wait: every start is refused (carry set).
    void set_event_wait_refused(bool refused) { wait_refused_ = refused; }

    // --- processor and font ---------------------------------------------------
    void set_processor(Processor processor) { config_.processor = processor; }
    void set_font_vector(FarPointer where) { font_vector_ = where; }
    void set_font_segment_zero() { font_vector_.segment = 0; }

    // --- video ----------------------------------------------------------------
    SvgaCard& card() { return card_; }
    const SvgaCard& card() const { return card_; }
    void inject_fault(const VesaFault& fault);
    // 4F06h reports this many pixels per line instead of the card's answer.
    void set_line_length_result(uint16_t pixels_per_line) { line_length_override_ = pixels_per_line; }
    // 4F01h reports NumberOfImagePages 0 (no page beyond the first).
    void set_no_image_pages(bool none) { no_image_pages_ = none; }
    bool text_mode_set() const { return text_mode_set_; }  // AX=0003h was called

    // --- trace ----------------------------------------------------------------
    const std::vector<TraceEntry>& trace() const { return trace_; }
    std::vector<TraceEntry> trace_of(Service service) const;
    size_t count(Service service) const;
    uint64_t calls() const { return calls_; }
    void clear_trace() { trace_.clear(); }
    std::string trace_text() const;  // one line per entry

    // --- Machine --------------------------------------------------------------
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
    struct StoredFile {
        std::string name;  // as created
        std::vector<uint8_t> bytes;
        std::optional<std::filesystem::path> disk;  // backed by this host file
    };
    struct OpenFile {
        std::string key;  // upper-case name of the stored file
        uint32_t position = 0;
        bool writable = false;
    };
    struct FaultState {
        FileFault fault;
        uint32_t seen = 0;
    };
    struct VesaFaultState {
        VesaFault fault;
        uint32_t seen = 0;
    };

    void begin_call();  // advances the clock, fires the wait, counts the call
    TraceEntry& record(Service service);
    const FileFault* match_fault(Service service, std::string_view name);
    std::optional<uint16_t> match_vesa_fault(Service service);
    // A VESA call as this machine answers it: the AX of an injected fault, or
    // the card's own; either goes into the call's trace entry.
    template <class CardCall>
    uint16_t answer_vesa(Service service, TraceEntry& entry, CardCall&& card_call) {
        const std::optional<uint16_t> fault = match_vesa_fault(service);
        const uint16_t ax = fault ? *fault : card_call();
        entry.result = ax;
        entry.ok = ax == vesa_ok;
        return ax;
    }
    StoredFile* find_stored(std::string_view name);
    const StoredFile* find_stored(std::string_view name) const;
    StoredFile* load_from_directory(std::string_view name);
    void flush_to_disk(const StoredFile& file);
    void flush_all();
    OpenFile* handle_file(uint16_t handle);
    bool holds_open(const std::string& key, const std::optional<std::filesystem::path>& disk) const;

    TestMachineConfig config_;
    SvgaCard card_;
    ProgramSegmentPrefix psp_{};
    std::map<std::string, StoredFile> files_;  // by upper-case name
    std::map<uint16_t, OpenFile> handles_;
    std::vector<FaultState> file_faults_;
    std::vector<VesaFaultState> vesa_faults_;
    std::optional<std::filesystem::path> directory_;
    std::optional<uint64_t> disk_space_;
    uint64_t bytes_written_ = 0;
    std::string console_;
    std::string errors_;
    std::string cause_;  // the words of the last failed call
    std::deque<ScriptedKey> keys_;  // in time order
    uint64_t now_us_ = 0;
    uint64_t calls_ = 0;
    bool wait_running_ = false;
    bool wait_refused_ = false;
    uint64_t wait_end_us_ = 0;
    std::atomic<uint8_t>* wait_semaphore_ = nullptr;
    FarPointer font_vector_{0xFA6E, 0xF000};
    std::optional<uint16_t> line_length_override_;
    bool no_image_pages_ = false;
    bool text_mode_set_ = false;
    bool terminated_ = false;
    std::vector<TraceEntry> trace_;
    TraceEntry untraced_;  // where record() writes when the trace is off
};

}  // namespace kaz::platform
