#include "platform/host_machine.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/dos_codes.h"
#include "platform/dos_names.h"
#include "platform/font8x8.h"
#include "platform/host_clock.h"
#include "platform/processor.h"

namespace kaz::platform {

namespace {

// Where the font sits in the BIOS ROM of the emulated PC.
constexpr FarPointer font_address{0xFA6E, 0xF000};

// The timer thread sleeps until this long before the deadline and then
// watches the clock, so that a wait ends well within a millisecond of its
// time.  Its sleeps are not stretched by the kernel's usual timer slack
// (50 microseconds), so the watching can be short.
constexpr auto timer_spin = std::chrono::microseconds(100);

// Why a file that is there cannot be opened as one.
const char* not_regular_cause(mode_t mode) {
    if (S_ISDIR(mode)) return "Is a directory";
    if (S_ISFIFO(mode)) return "is a named pipe (FIFO), not a regular file";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device, not a regular file";
    if (S_ISSOCK(mode)) return "is a socket, not a regular file";
    return "is not a regular file";
}

uint16_t dos_error_for(int error) {
    switch (error) {
        case ENOENT: return dos_file_not_found;
        case ENOTDIR: return dos_path_not_found;
        case EMFILE: case ENFILE: return dos_too_many_open_files;
        default: return dos_access_denied;
    }
}

}  // namespace

HostMachine::HostMachine(const HostOptions& options) : options_(options) {
    fill_command_tail("", psp_);
    timer_.wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    timer_.thread = std::thread([this] { timer_loop(); });
}

HostMachine::~HostMachine() {
    {
        std::lock_guard<std::mutex> lock(timer_.mutex);
        timer_.running = false;
        timer_.semaphore = nullptr;
        timer_.stopping = true;
    }
    timer_.changed.notify_all();
    timer_.thread.join();
    if (timer_.wake_fd >= 0) ::close(timer_.wake_fd);
    for (const auto& [handle, fd] : handles_) ::close(fd);
}

bool HostMachine::set_arguments(const std::vector<std::string>& arguments) {
    if (fill_command_tail(join_command_tail(arguments), psp_)) return true;
    fill_command_tail("", psp_);
    return false;
}

// --- processor -------------------------------------------------------------------

uint16_t HostMachine::flags_round_trip(uint16_t value) {
    note_busy();
    return flags_after_round_trip(Processor::i386, value);
}

// --- DOS ---------------------------------------------------------------------------

void HostMachine::write_error_line(std::string_view line) {
    note_busy();
    std::fflush(stdout);  // what the program printed before comes first on a shared terminal
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

DosResult HostMachine::host_failure(int error) {
    cause_ = std::strerror(error);
    return {false, dos_error_for(error), cause_.c_str()};
}

bool HostMachine::holds_open(const std::filesystem::path& path) const {
    struct stat target {};
    if (::stat(path.c_str(), &target) != 0) return false;
    for (const auto& [handle, fd] : handles_) {
        struct stat open {};
        if (::fstat(fd, &open) == 0 && open.st_dev == target.st_dev && open.st_ino == target.st_ino) return true;
    }
    return false;
}

void HostMachine::write_string(const char* text) {
    note_busy();
    // Every byte up to the "$", NUL included, as DOS prints it.  A string
    // that runs on for a whole segment has lost its "$": then only its C
    // string is printed.
    size_t length = 0;
    while (length < max_dos_string && text[length] != '$') ++length;
    if (length == max_dos_string) length = std::strlen(text);
    std::fwrite(text, 1, length, stdout);
    std::fflush(stdout);
}

DosResult HostMachine::create_file(const char* name) {
    note_busy();
    if (handles_.size() >= max_file_handles - first_file_handle) return {false, dos_too_many_open_files};
    auto path = names_.resolve(std::filesystem::current_path(), name, true);
    if (!path) return {false, dos_path_not_found};
    // Emptying a file the program reads (the same file under another name, a
    // link) would destroy its input.
    if (holds_open(*path)) return {false, dos_sharing_violation};
    const int fd = ::open(path->c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return host_failure(errno);
    names_.forget_directory_of(*path);  // it may hold a new name now
    uint16_t handle = first_file_handle;
    while (handles_.count(handle) != 0) ++handle;
    handles_[handle] = fd;
    return {true, handle};
}

DosResult HostMachine::open_file(const char* name) {
    note_busy();
    if (handles_.size() >= max_file_handles - first_file_handle) return {false, dos_too_many_open_files};
    auto path = names_.resolve(std::filesystem::current_path(), name, false);
    if (!path) return {false, dos_file_not_found};
    // Only regular files are opened, as DOS opens files: a FIFO, a device or
    // a socket would block the open or the reads for ever.  Without
    // O_NONBLOCK the open of a FIFO with no writer would not even return.
    const int fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return host_failure(errno);
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        const int error = errno;
        ::close(fd);
        return host_failure(error);
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(fd);
        cause_ = not_regular_cause(status.st_mode);
        return {false, dos_access_denied, cause_.c_str()};
    }
    // Reads of a regular file wait for the disk, as DOS reads do.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    uint16_t handle = first_file_handle;
    while (handles_.count(handle) != 0) ++handle;
    handles_[handle] = fd;
    return {true, handle};
}

void HostMachine::close_file(uint16_t handle) {
    note_busy();
    auto it = handles_.find(handle);
    if (it == handles_.end()) return;
    files_.erase(handle);
    ::close(it->second);
    handles_.erase(it);
}

HostFile* HostMachine::file_for(uint16_t handle) {
    auto it = handles_.find(handle);
    if (it == handles_.end()) return nullptr;
    auto file = files_.find(handle);
    if (file == files_.end() || file->second.fd() != it->second) {
        files_.erase(handle);
        file = files_.emplace(handle, HostFile(it->second)).first;
    }
    return &file->second;
}

void HostMachine::forget_reads_of(const HostFile& written) {
    // Another handle on the same file must not answer from what it held before.
    for (auto& [handle, file] : files_) {
        if (&file != &written && file.same_file_as(written)) file.buffer().drop();
    }
}

DosResult HostMachine::read_file(uint16_t handle, void* buffer, uint16_t count) {
    note_busy();
    HostFile* file = file_for(handle);
    if (file == nullptr) return {false, dos_invalid_handle};
    // DOS returns fewer bytes than asked only at the end of the file.
    uint16_t done = 0;
    if (!file->read(buffer, count, done)) return host_failure(errno);
    return {true, done};
}

DosResult HostMachine::write_file(uint16_t handle, const void* buffer, uint16_t count) {
    note_busy();
    HostFile* file = file_for(handle);
    if (file == nullptr) return {false, dos_invalid_handle};
    forget_reads_of(*file);
    if (count == 0) {
        // DOS: a write of 0 bytes sets the file's length to the position.
        if (!file->cut_at_position()) return {false, dos_access_denied};
        return {true, 0};
    }
    uint16_t done = 0;
    if (!file->write(buffer, count, done)) return host_failure(errno);
    return {true, done};
}

DosResult HostMachine::seek_file(uint16_t handle, uint32_t offset) {
    note_busy();
    HostFile* file = file_for(handle);
    if (file == nullptr) return {false, dos_invalid_handle};
    if (!file->seek(offset)) return {false, dos_access_denied};
    return {true, static_cast<uint16_t>(offset & 0xFFFF)};
}

void HostMachine::terminate(uint8_t exit_code) {
    note_busy();
    std::fflush(stdout);
    throw ProgramExit{exit_code};
}

const uint8_t* HostMachine::program_segment_prefix() {
    note_busy();
    return psp_.data();
}

// --- keyboard ------------------------------------------------------------------------

void HostMachine::pump_keys(bool block) {
    if (window_) {
        window_->pump(keys_);
        window_->refresh(card_);
    }
    const bool terminal = terminal_.poll(keys_, block && !window_);
    if (!block || !keys_.empty() || !window_) return;
    // Waiting for a key with the window open: watch both keyboards, keep
    // showing the card.
    while (keys_.empty()) {
        window_->pump(keys_, 5);
        window_->refresh(card_);
        if (terminal) terminal_.poll(keys_, false);
    }
}

bool HostMachine::key_available() {
    idle_if_nothing_changed(Poll::key);
    pump_keys(false);
    note_poll(Poll::key, keys_.empty());
    return !keys_.empty();
}

BiosKey HostMachine::read_key() {
    note_busy();
    if (keys_.empty()) pump_keys(true);
    // With no keyboard at all the BIOS would wait for ever; give the empty key.
    if (keys_.empty()) return BiosKey{};
    const BiosKey key = keys_.front();
    keys_.pop_front();
    return key;
}

// --- time ----------------------------------------------------------------------------

uint32_t HostMachine::tick_count() {
    idle_if_nothing_changed(Poll::tick);
    if (window_) {
        // Programs read the clock while they wait: the window stays alive.
        window_->pump(keys_);
        window_->refresh(card_);
    }
    const uint32_t ticks = static_cast<uint32_t>(host_ticks_at(HostClock::now()));
    const bool same = polls_.tick_answered && ticks == polls_.last_tick;
    polls_.tick_answered = true;
    polls_.last_tick = ticks;
    note_poll(Poll::tick, same);
    return ticks;
}

bool HostMachine::start_event_wait(uint32_t microseconds, std::atomic<uint8_t>* semaphore) {
    note_busy();
    {
        std::lock_guard<std::mutex> lock(timer_.mutex);
        if (timer_.running || semaphore == nullptr) return false;  // like the BIOS: one wait at a time
        timer_.running = true;
        timer_.deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(microseconds);
        timer_.semaphore = semaphore;
    }
    timer_.changed.notify_all();
    return true;
}

void HostMachine::cancel_event_wait() {
    note_busy();
    std::lock_guard<std::mutex> lock(timer_.mutex);
    timer_.running = false;
    timer_.semaphore = nullptr;
}

void HostMachine::timer_loop() {
    (void)::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);  // this thread only
    std::unique_lock<std::mutex> lock(timer_.mutex);
    for (;;) {
        timer_.changed.wait(lock, [this] { return timer_.stopping || timer_.running; });
        if (timer_.stopping) return;
        const auto deadline = timer_.deadline;
        if (std::chrono::steady_clock::now() + timer_spin < deadline) {
            timer_.changed.wait_until(lock, deadline - timer_spin);
            continue;  // woken early, cancelled or restarted: look again
        }
        // The last stretch: give the lock back between looks so that a cancel
        // is never held up.
        while (timer_.running && !timer_.stopping && timer_.deadline == deadline &&
               std::chrono::steady_clock::now() < deadline) {
            lock.unlock();
            std::this_thread::yield();
            lock.lock();
        }
        if (timer_.running && !timer_.stopping && timer_.deadline == deadline) {
            timer_.semaphore->fetch_or(0x80);
            timer_.running = false;
            timer_.semaphore = nullptr;
            ++timer_.fired;
            if (timer_.wake_fd >= 0) (void)::eventfd_write(timer_.wake_fd, 1);  // a program asleep in a poll
        }
    }
}

// --- font ----------------------------------------------------------------------------

FarPointer HostMachine::font_vector() {
    note_busy();
    return font_address;
}

const uint8_t* HostMachine::far_bytes(FarPointer where) {
    note_busy();
    const uint32_t start = (uint32_t{font_address.segment} << 4) + font_address.offset;
    const uint32_t address = (uint32_t{where.segment} << 4) + where.offset;
    if (address < start || address >= start + font_8x8.size()) return nullptr;  // only the font is mapped
    return font_8x8.data() + (address - start);
}

// --- video ---------------------------------------------------------------------------

void HostMachine::set_text_mode() {
    note_busy();
    card_.set_text_mode();
    window_.reset();  // text mode 3 is the terminal's again
}

uint16_t HostMachine::vesa_mode_info(uint16_t mode, ModeInfoBlock& info) {
    note_busy();
    return card_.mode_info(mode, info);
}

bool HostMachine::open_window() {
    if (window_failed_) return false;
    std::string error;
    if (window_) {
        if (window_->fit_mode(card_, error)) return true;
    } else {
        std::string title = options_.program_name.empty() ? "KAZ" : options_.program_name;
        if (!document_name_.empty()) title += " - " + document_name_;
        window_ = SdlWindow::open(title, card_, error);
        if (window_) return true;
    }
    window_.reset();
    window_failed_ = true;
    std::fprintf(stderr, "%s: cannot open a window to show the screen: %s\n",
                 options_.program_name.empty() ? "kaz" : options_.program_name.c_str(), error.c_str());
    return false;
}

uint16_t HostMachine::vesa_set_mode(uint16_t mode) {
    note_busy();
    if (options_.window && window_failed_) return vesa_mode_failed;
    const uint16_t result = card_.set_mode(mode);
    if (result != vesa_ok || !options_.window) return result;
    if (!open_window()) {
        card_.set_text_mode();
        return vesa_mode_failed;
    }
    return result;
}

uint16_t HostMachine::vesa_set_window(uint16_t window, uint16_t position) {
    note_busy();
    return card_.set_window(window, position);
}

uint16_t HostMachine::vesa_set_line_length(uint16_t pixels, uint16_t& bytes_per_line, uint16_t& pixels_per_line,
                                           uint16_t& max_lines) {
    note_busy();
    return card_.set_line_length(pixels, bytes_per_line, pixels_per_line, max_lines);
}

uint16_t HostMachine::vesa_set_display_start(uint16_t first_pixel, uint16_t first_line) {
    note_busy();
    const uint16_t result = card_.set_display_start(first_pixel, first_line);
    if (window_) window_->mark_changed(card_);
    return result;
}

void HostMachine::load_dac(const uint8_t* colours) {
    note_busy();
    if (window_) window_->note_drawing();
    card_.load_dac(colours);
}

uint8_t* HostMachine::video_window(uint16_t segment) {
    note_busy();
    if (window_ && reaches_visible_page(segment)) window_->note_drawing();
    return card_.video_window(segment);
}

bool HostMachine::reaches_visible_page(uint16_t segment) const {
    // A segment of window A reaches the 64 KB from its start; drawing into the
    // page not shown changes nothing on the screen.
    const SvgaCardConfig& config = card_.config();
    if (segment < config.window_segment) return true;  // outside the window: be safe
    const uint64_t start = uint64_t{card_.window_base()} + (uint64_t{segment} - config.window_segment) * 16;
    const uint64_t end = start + 65536;
    const uint64_t shown = card_.display_start_offset();
    const uint64_t shown_end = shown + uint64_t{card_.bytes_per_line()} * card_.screen_height();
    return start < shown_end && shown < end;
}

// --- entry ---------------------------------------------------------------------------

int run_host_program(int argc, char** argv, const ProgramFunction& program, const HostOptions& options) {
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
    const std::string tail = join_command_tail(arguments);
    if (tail.size() > static_cast<size_t>(max_command_tail)) {
        std::fprintf(stderr, "%s: command line too long (%zu bytes; DOS holds at most %d)\n",
                     argc > 0 ? argv[0] : "program", tail.size(), max_command_tail);
        return 1;
    }
    HostMachine machine(options);
    machine.set_arguments(arguments);
    if (!arguments.empty()) machine.set_document_name(arguments.front());
    return run_program(machine, program);
}

}  // namespace kaz::platform
