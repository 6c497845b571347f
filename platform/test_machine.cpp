/*
 * Runs a program against a simulated DOS and BIOS machine with a scripted keyboard, files held in
 * memory, an SvgaCard and a clock that moves only when services are called. Each service starts
 * with begin_call, which moves the clock, and then takes a trace entry from record and fills it
 * in. run calls the program, catches the exception that terminate throws, and writes files still
 * open for writing to the host. Handles refer to stored files by key, so handles to one file share
 * its bytes but keep their own positions. Keys, files and faults must be set up before the calls
 * they are meant to affect.
 */
#include "platform/test_machine.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/dos_codes.h"
#include "platform/dos_names.h"
#include "platform/font8x8.h"
#include "platform/keys.h"

namespace kaz::platform {

namespace {

// Ticks of the BIOS time of day: 1193182 / 65536 per second.
constexpr uint64_t pit_hz = 1193182;
// The clock counts microseconds, so the million joins the 65536 here. The product is about 6.6e10,
// beyond 32 bits, hence the ull suffixes.
constexpr uint64_t ticks_divisor = 65536ull * 1000000ull;

// Several segment and offset pairs name the same byte: F000h:FA6Eh and FFA6h:000Eh both give
// FFA6Eh. Addresses are therefore compared in this form.
uint32_t linear_address(FarPointer where) { return (uint32_t{where.segment} << 4) + where.offset; }

// How many of an entry's args to_string prints. A service that fills args but falls to the default
// shows none of them in the trace text.
int argument_count(Service service) {
    switch (service) {
        case Service::flags_round_trip:
        case Service::close_file:
        case Service::terminate:
        case Service::vesa_mode_info:
        case Service::vesa_set_mode:
        case Service::vesa_set_line_length:  // the pixels asked for; args 1 and 2 hold what came back
        case Service::video_window:
            return 1;
        case Service::read_file:
        case Service::write_file:
        case Service::seek_file:
        case Service::start_event_wait:
        case Service::vesa_set_window:
        case Service::vesa_set_display_start:
        case Service::far_bytes:
            return 2;
        default:
            return 0;
    }
}

}  // namespace

// The switch has no default, so a compiler that checks enum switches can report a service added
// without a name.
const char* service_name(Service service) {
    switch (service) {
        case Service::flags_round_trip: return "flags_round_trip";
        case Service::write_string: return "write_string";
        case Service::create_file: return "create_file";
        case Service::open_file: return "open_file";
        case Service::close_file: return "close_file";
        case Service::read_file: return "read_file";
        case Service::write_file: return "write_file";
        case Service::seek_file: return "seek_file";
        case Service::terminate: return "terminate";
        case Service::program_segment_prefix: return "program_segment_prefix";
        case Service::key_available: return "key_available";
        case Service::read_key: return "read_key";
        case Service::tick_count: return "tick_count";
        case Service::start_event_wait: return "start_event_wait";
        case Service::cancel_event_wait: return "cancel_event_wait";
        case Service::font_vector: return "font_vector";
        case Service::far_bytes: return "far_bytes";
        case Service::set_text_mode: return "set_text_mode";
        case Service::vesa_mode_info: return "vesa_mode_info";
        case Service::vesa_set_mode: return "vesa_set_mode";
        case Service::vesa_set_window: return "vesa_set_window";
        case Service::vesa_set_line_length: return "vesa_set_line_length";
        case Service::vesa_set_display_start: return "vesa_set_display_start";
        case Service::load_dac: return "load_dac";
        case Service::video_window: return "video_window";
        case Service::write_error_line: return "write_error_line";
    }
    return "?";
}

// The name comes first, then the arguments. A read of 100 bytes from handle 5 at 30 us reads
// "read_file(A.DAT, 5, 100) -> ok 100 @30us".
std::string TraceEntry::to_string() const {
    std::ostringstream text;
    text << service_name(service) << '(';
    bool first = true;
    if (!name.empty()) {
        text << name;
        first = false;
    }
    for (int i = 0; i < argument_count(service); ++i) {
        text << (first ? "" : ", ") << args[i];
        first = false;
    }
    text << ") -> " << (ok ? "ok " : "failed ") << result << " @" << at_us << "us";
    return text.str();
}

// The prefix gets an empty command tail at once, so a program can read it even when the test sets
// no arguments.
TestMachine::TestMachine(const TestMachineConfig& config) : config_(config), card_(config.card) {
    fill_command_tail("", psp_);
}

TestMachine::~TestMachine() {
    try {
        // Files still open for writing reach the host here too. An exception leaving a destructor
        // would end the process, so it is swallowed.
        flush_all();
    } catch (...) {
    }
}

// --- running -------------------------------------------------------------------

RunResult TestMachine::run(const ProgramFunction& program) {
    RunResult result;
    // console_ and errors_ keep growing from run to run; the sizes at the start let the result
    // hold only what this run adds.
    const size_t console_start = console_.size();
    const size_t errors_start = errors_.size();
    terminated_ = false;
    try {
        // Only ProgramExit is handled below. A stall or a misuse of a service passes straight on
        // to the test, without the steps that follow.
        program(*this);
    } catch (const ProgramExit& exit) {
        result.exit_code = exit.exit_code;
        result.terminated = true;
    }
    // After a terminate the flag would make begin_call throw, so it is cleared for service calls
    // the test itself makes between runs.
    terminated_ = false;
    // Handles the program left open stay open, but what was written through them is now on the
    // host.
    flush_all();
    result.console = console_.substr(console_start);
    result.errors = errors_.substr(errors_start);
    // A wait neither elapsed nor cancelled outlives the program, and a later advance would still
    // write to its semaphore. The flag lets a test notice that.
    result.wait_left_running = wait_running_;
    return result;
}

// The first step of each service. Because the clock moves before the service looks at it, a
// program that polls for a key or a tick sees time pass.
void TestMachine::begin_call() {
    if (terminated_) throw std::logic_error("service call after terminate");
    // The count is not reset by run, so the limit covers the runs of one machine together. With a
    // limit of 3 the fourth call throws.
    if (++calls_ > config_.call_limit) {
        throw MachineStalled("service call limit reached: the program polls without end");
    }
    advance(config_.microseconds_per_call);
}

// The only place where the clock moves and where an event wait can elapse. Moving past the end
// counts as reaching it: a wait ending at 600 us fires when the clock jumps from 100 to 700.
void TestMachine::advance(uint64_t microseconds) {
    now_us_ += microseconds;
    if (wait_running_ && now_us_ >= wait_end_us_) {
        wait_running_ = false;
        // Only the high bit is set, as the BIOS does; the other bits of the semaphore stay. The
        // pointer is then dropped, so the semaphore is not touched again after its wait.
        if (wait_semaphore_ != nullptr) wait_semaphore_->fetch_or(0x80);
        wait_semaphore_ = nullptr;
    }
}

// Rounds down: 1000000 us gives 18 ticks, from 18.2. The product is formed in 128 bits because 64
// would overflow after about 179 simulated days.
uint32_t TestMachine::ticks_now() const {
    return static_cast<uint32_t>(static_cast<unsigned __int128>(now_us_) * pit_hz / ticks_divisor);
}

// With tracing off, services fill the one spare entry, so none of them has to ask whether a trace
// is kept. The reference is meant for the current call only, since the next call to record may
// reuse or move the entry.
TraceEntry& TestMachine::record(Service service) {
    TraceEntry* entry = &untraced_;
    if (config_.trace) {
        trace_.emplace_back();
        entry = &trace_.back();
    }
    *entry = TraceEntry{};
    entry->service = service;
    // begin_call has already moved the clock, so the time includes the cost of the call itself.
    entry->at_us = now_us_;
    return *entry;
}

// --- command tail -----------------------------------------------------------------

void TestMachine::set_arguments(const std::vector<std::string>& arguments) {
    set_command_tail(join_command_tail(arguments));
}

void TestMachine::set_command_tail(std::string_view tail) {
    // A tail that does not fit stops the test instead of running the program with other arguments
    // than the test asked for.
    if (!fill_command_tail(tail, psp_)) {
        throw std::invalid_argument("command tail longer than 126 bytes");
    }
}

// --- files --------------------------------------------------------------------------

void TestMachine::add_file(std::string_view name, std::vector<uint8_t> bytes) {
    // Names with the same dos_key share one entry, so adding a file again replaces its bytes. Open
    // handles find files by key and see the new bytes.
    StoredFile& file = files_[dos_key(name)];
    file.name = std::string(name);
    file.bytes = std::move(bytes);
    // Cuts the tie to a host file the entry may have been loaded from; later writes then stay in
    // memory.
    file.disk.reset();
}

void TestMachine::add_file(std::string_view name, std::string_view bytes) {
    add_file(name, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

// Looks only at files already in memory; the directory is left to load_from_directory.
TestMachine::StoredFile* TestMachine::find_stored(std::string_view name) {
    auto it = files_.find(dos_key(name));
    return it == files_.end() ? nullptr : &it->second;
}

const TestMachine::StoredFile* TestMachine::find_stored(std::string_view name) const {
    auto it = files_.find(dos_key(name));
    return it == files_.end() ? nullptr : &it->second;
}

bool TestMachine::has_file(std::string_view name) const {
    if (find_stored(name) != nullptr) return true;
    // The file is only looked up on the host, not loaded, so a true answer here does not mean that
    // file() will find it.
    return directory_ && resolve_dos_name(*directory_, name, false).has_value();
}

// A file of the directory is found here only after the program has opened or created it. The
// reference shows the live bytes, so later writes change what it refers to.
const std::vector<uint8_t>& TestMachine::file(std::string_view name) const {
    const StoredFile* stored = find_stored(name);
    if (stored == nullptr) throw std::out_of_range("no file " + std::string(name));
    return stored->bytes;
}

std::string TestMachine::file_text(std::string_view name) const {
    const std::vector<uint8_t>& bytes = file(name);
    return std::string(bytes.begin(), bytes.end());
}

// Handles to the file stay in the table, but reads and writes through them then answer
// dos_invalid_handle. A host file is not deleted.
void TestMachine::remove_file(std::string_view name) { files_.erase(dos_key(name)); }

void TestMachine::use_directory(const std::filesystem::path& directory) { directory_ = directory; }

// The zero is the number of matching calls seen so far; match_fault counts it up.
void TestMachine::inject_fault(const FileFault& fault) { file_faults_.push_back({fault, 0}); }

// A budget for the bytes written over the machine's life, not for the size of its files: emptying
// a file gives nothing back. With 1000 set and 400 already written, 600 remain.
void TestMachine::set_disk_space(uint64_t bytes) { disk_space_ = bytes; }

uint32_t TestMachine::open_handles() const { return static_cast<uint32_t>(handles_.size()); }

// Reads the whole host file into memory. open_file comes here only when the name is not stored
// yet, so later changes to the file on the host are not seen.
TestMachine::StoredFile* TestMachine::load_from_directory(std::string_view name) {
    if (!directory_) return nullptr;
    auto path = resolve_dos_name(*directory_, name, false);
    if (!path || !std::filesystem::is_regular_file(*path)) return nullptr;
    std::ifstream in(*path, std::ios::binary);
    if (!in) return nullptr;
    StoredFile& file = files_[dos_key(name)];
    file.name = std::string(name);
    file.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Remembering the path is what makes a later create_file and its writes go back to the same
    // host file.
    file.disk = *path;
    return &file;
}

// Rewrites the whole host file from memory. Files without a path live in memory only and are
// skipped.
void TestMachine::flush_to_disk(const StoredFile& file) {
    if (!file.disk) return;
    std::ofstream out(*file.disk, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.bytes.data()), static_cast<std::streamsize>(file.bytes.size()));
}

void TestMachine::flush_all() {
    for (const auto& [key, open] : handles_) {
        if (!open.writable) continue;
        auto it = files_.find(open.key);
        // The entry may be gone, since remove_file does not close handles.
        if (it != files_.end()) flush_to_disk(it->second);
    }
}

// Null for a handle that is not open. The pointer must not be used after close_file has erased the
// handle.
TestMachine::OpenFile* TestMachine::handle_file(uint16_t handle) {
    auto it = handles_.find(handle);
    return it == handles_.end() ? nullptr : &it->second;
}

// A file counts as open under the same key, or under another name that leads to the same host
// file.
bool TestMachine::holds_open(const std::string& key, const std::optional<std::filesystem::path>& disk) const {
    for (const auto& [handle, open] : handles_) {
        if (open.key == key) return true;
        const StoredFile* stored = find_stored(open.key);
        std::error_code error;
        // The form with an error code gives false for paths that cannot be compared, for instance
        // when the host file does not exist yet, where the other form would throw.
        if (disk && stored != nullptr && stored->disk && std::filesystem::equivalent(*disk, *stored->disk, error)) {
            return true;
        }
    }
    return false;
}

// Finds the fault due for this call, or null. An empty fault name matches every file, and nth 0
// hits on each matching call; with nth 2 the first call passes, the second fails and the third
// passes again.
const FileFault* TestMachine::match_fault(Service service, std::string_view name) {
    const std::string key = dos_key(name);
    const FileFault* hit = nullptr;
    for (FaultState& state : file_faults_) {
        if (state.fault.service != service) continue;
        if (!state.fault.name.empty() && dos_key(state.fault.name) != key) continue;
        ++state.seen;
        // The earliest injected fault wins, but the loop goes on so that the counters of the later
        // ones stay right.
        if (hit == nullptr && (state.fault.nth == 0 || state.seen == state.fault.nth)) hit = &state.fault;
    }
    return hit;
}

DosResult TestMachine::create_file(const char* name) {
    begin_call();
    TraceEntry& entry = record(Service::create_file);
    entry.name = name;
    cause_.clear();
    auto fail = [&](uint16_t code) {
        entry.ok = false;
        entry.result = code;
        // The result points into the member cause_, so the text outlives this call but only until
        // cause_ next changes. Without a cause the pointer is null.
        return DosResult{false, code, cause_.empty() ? nullptr : cause_.c_str()};
    };
    if (const FileFault* fault = match_fault(Service::create_file, name); fault && fault->kind == FaultKind::error) {
        cause_ = fault->cause;
        return fail(fault->error_code);
    }
    if (*name == 0) return fail(dos_path_not_found);
    // Checked before anything is emptied or added, so a refused create leaves the files as they
    // were. It also ensures that the search for a handle below ends under max_file_handles.
    if (handles_.size() >= max_file_handles - first_file_handle) return fail(dos_too_many_open_files);

    const std::string key = dos_key(name);
    StoredFile* stored = find_stored(name);
    // The host path is settled before the sharing check, so that a second name for an open host
    // file is caught as well.
    std::optional<std::filesystem::path> target = stored ? stored->disk : std::nullopt;
    if (stored == nullptr && directory_) target = resolve_dos_name(*directory_, name, true);
    // This must come before the bytes are cleared, or a create would empty a file that another
    // handle is using.
    if (holds_open(key, target)) return fail(dos_sharing_violation);
    if (stored == nullptr && directory_) {
        auto path = target;
        // An unusable name fails before files_ gets an entry for it.
        if (!path) return fail(dos_path_not_found);
        stored = &files_[key];
        stored->name = name;
        stored->disk = *path;
    } else if (stored == nullptr) {
        stored = &files_[key];
        stored->name = name;
    }
    stored->bytes.clear();  // an existing file is emptied
    // The host file exists, empty, from this moment, not only once the handle is closed.
    flush_to_disk(*stored);

    // The lowest free number is taken, as in DOS, so a closed handle's number is the first to be
    // given out again when no lower one is free.
    uint16_t handle = first_file_handle;
    while (handles_.count(handle) != 0) ++handle;
    handles_[handle] = OpenFile{key, 0, true};
    entry.result = handle;
    return DosResult{true, handle};
}

DosResult TestMachine::open_file(const char* name) {
    begin_call();
    TraceEntry& entry = record(Service::open_file);
    entry.name = name;
    cause_.clear();
    auto fail = [&](uint16_t code) {
        entry.ok = false;
        entry.result = code;
        return DosResult{false, code, cause_.empty() ? nullptr : cause_.c_str()};
    };
    if (const FileFault* fault = match_fault(Service::open_file, name); fault && fault->kind == FaultKind::error) {
        cause_ = fault->cause;
        return fail(fault->error_code);
    }
    if (handles_.size() >= max_file_handles - first_file_handle) return fail(dos_too_many_open_files);
    // Files in memory come first, so one added by the test hides a file of the same name in the
    // directory.
    StoredFile* stored = find_stored(name);
    if (stored == nullptr) stored = load_from_directory(name);
    if (stored == nullptr) return fail(dos_file_not_found);

    uint16_t handle = first_file_handle;
    while (handles_.count(handle) != 0) ++handle;
    // Handles from open_file are read-only, and write_file refuses them. There is no sharing check
    // here: a file being written can be opened too, and the reader sees the bytes as they are
    // written.
    handles_[handle] = OpenFile{dos_key(name), 0, false};
    entry.result = handle;
    return DosResult{true, handle};
}

void TestMachine::close_file(uint16_t handle) {
    begin_call();
    TraceEntry& entry = record(Service::close_file);
    entry.args[0] = handle;
    OpenFile* open = handle_file(handle);
    if (open == nullptr) {
        entry.ok = false;
        entry.result = dos_invalid_handle;
        return;
    }
    entry.name = open->key;
    // The caller gets no result from a close, so an injected error shows only in the trace; the
    // handle is released all the same.
    if (const FileFault* fault = match_fault(Service::close_file, open->key); fault && fault->kind == FaultKind::error) {
        entry.ok = false;
        entry.result = fault->error_code;
    }
    // The host copy is written before the handle is erased, because open points into the erased
    // entry.
    if (open->writable) {
        if (StoredFile* stored = find_stored(open->key)) flush_to_disk(*stored);
    }
    handles_.erase(handle);
}

DosResult TestMachine::read_file(uint16_t handle, void* buffer, uint16_t count) {
    begin_call();
    TraceEntry& entry = record(Service::read_file);
    entry.args[0] = handle;
    entry.args[1] = count;
    OpenFile* open = handle_file(handle);
    // Two steps, from handle to key to stored bytes. Either one missing gives the same invalid
    // handle answer.
    StoredFile* stored = open ? find_stored(open->key) : nullptr;
    if (stored == nullptr) {
        entry.ok = false;
        entry.result = dos_invalid_handle;
        return DosResult{false, dos_invalid_handle};
    }
    entry.name = open->key;
    uint16_t wanted = count;
    if (const FileFault* fault = match_fault(Service::read_file, open->key)) {
        if (fault->kind == FaultKind::error) {
            entry.ok = false;
            entry.result = fault->error_code;
            cause_ = fault->cause;
        return DosResult{false, fault->error_code, cause_.empty() ? nullptr : cause_.c_str()};
        }
        // A short read still succeeds: with 512 asked for and a short count of 100, at most 100
        // bytes come back.
        wanted = std::min(wanted, fault->short_count);
    }
    const size_t size = stored->bytes.size();
    // A seek may have put the position past the end, where the subtraction would wrap around. End
    // of file is a success with 0 bytes: in a 1000-byte file at position 900, a read of 512 gives
    // 100 and the next gives 0.
    const size_t available = open->position < size ? size - open->position : 0;
    const uint16_t done = static_cast<uint16_t>(std::min<size_t>(wanted, available));
    if (done > 0) std::memcpy(buffer, stored->bytes.data() + open->position, done);
    open->position += done;
    entry.result = done;
    return DosResult{true, done};
}

DosResult TestMachine::write_file(uint16_t handle, const void* buffer, uint16_t count) {
    begin_call();
    TraceEntry& entry = record(Service::write_file);
    entry.args[0] = handle;
    entry.args[1] = count;
    OpenFile* open = handle_file(handle);
    StoredFile* stored = open ? find_stored(open->key) : nullptr;
    if (stored == nullptr) {
        entry.ok = false;
        entry.result = dos_invalid_handle;
        return DosResult{false, dos_invalid_handle};
    }
    entry.name = open->key;
    if (!open->writable) {
        entry.ok = false;
        entry.result = dos_access_denied;
        return DosResult{false, dos_access_denied};
    }
    if (const FileFault* fault = match_fault(Service::write_file, open->key); fault && fault->kind == FaultKind::error) {
        entry.ok = false;
        entry.result = fault->error_code;
        cause_ = fault->cause;
        return DosResult{false, fault->error_code, cause_.empty() ? nullptr : cause_.c_str()};
    }
    auto& bytes = stored->bytes;
    // The disk space limit plays no part here. The length can also grow: at position 10 a 4-byte
    // file becomes 10 bytes long, the new ones zero.
    if (count == 0) {
        // DOS: a write of 0 bytes sets the file's length to the position.
        bytes.resize(open->position);
        entry.result = 0;
        return DosResult{true, 0};
    }
    uint16_t done = count;
    if (disk_space_) {
        // A full disk is a success with a smaller count, as in DOS, so the program has to compare
        // the counts. With room for 1000 and 900 written, a write of 512 stores 100. The
        // comparison keeps the difference from wrapping when the limit was set below what is
        // already written.
        const uint64_t room = *disk_space_ > bytes_written_ ? *disk_space_ - bytes_written_ : 0;
        done = static_cast<uint16_t>(std::min<uint64_t>(done, room));
    }
    if (done > 0) {
        // The file only grows here, so overwriting its middle keeps the rest. A gap left by a seek
        // past the end is filled with zeros.
        if (bytes.size() < open->position + done) bytes.resize(open->position + done);
        std::memcpy(bytes.data() + open->position, buffer, done);
        open->position += done;
        bytes_written_ += done;
    }
    entry.result = done;
    return DosResult{true, done};
}

DosResult TestMachine::seek_file(uint16_t handle, uint32_t offset) {
    begin_call();
    TraceEntry& entry = record(Service::seek_file);
    entry.args[0] = handle;
    entry.args[1] = offset;
    OpenFile* open = handle_file(handle);
    if (open == nullptr) {
        entry.ok = false;
        entry.result = dos_invalid_handle;
        return DosResult{false, dos_invalid_handle};
    }
    entry.name = open->key;
    if (const FileFault* fault = match_fault(Service::seek_file, open->key); fault && fault->kind == FaultKind::error) {
        entry.ok = false;
        entry.result = fault->error_code;
        cause_ = fault->cause;
        return DosResult{false, fault->error_code, cause_.empty() ? nullptr : cause_.c_str()};
    }
    // Offsets count from the start of the file and may lie past its end; the file changes only
    // when something is written there.
    open->position = offset;
    entry.result = offset;
    // The result has room for the low 16 bits only: offset 12345h returns 2345h, while the trace
    // keeps the whole value.
    return DosResult{true, static_cast<uint16_t>(offset & 0xFFFF)};
}

// --- console, exit, prefix ------------------------------------------------------------

void TestMachine::write_string(const char* text) {
    begin_call();
    TraceEntry& entry = record(Service::write_string);
    size_t length = 0;
    while (text[length] != '$') {
        // DOS prints every byte up to the "$", NUL included; a string that
        // runs on for a whole segment has lost its "$" and stops the test.
        if (++length >= max_dos_string) throw std::logic_error("write_string: no \"$\"");
    }
    // The length is passed along because the text may hold NUL bytes. The "$" is left out, so
    // "Hi$" adds two characters.
    console_.append(text, length);
    entry.name.assign(text, length);
    entry.result = static_cast<uint32_t>(length);
}

void TestMachine::write_error_line(std::string_view line) {
    begin_call();
    TraceEntry& entry = record(Service::write_error_line);
    errors_.append(line);
    errors_ += '\n';
    entry.name.assign(line);
    // The length in the trace leaves out the newline added above.
    entry.result = static_cast<uint32_t>(line.size());
}

void TestMachine::terminate(uint8_t exit_code) {
    begin_call();
    TraceEntry& entry = record(Service::terminate);
    entry.args[0] = exit_code;
    // Set before the throw, so that a service called while the program unwinds, or after it has
    // caught the exception, is refused by begin_call.
    terminated_ = true;
    throw ProgramExit{exit_code};
}

const uint8_t* TestMachine::program_segment_prefix() {
    begin_call();
    record(Service::program_segment_prefix);
    // The pointer leads to the machine's own copy, which a later set_command_tail changes in
    // place.
    return psp_.data();
}

uint16_t TestMachine::flags_round_trip(uint16_t value) {
    begin_call();
    TraceEntry& entry = record(Service::flags_round_trip);
    entry.args[0] = value;
    // The answer depends on the configured processor, so a test can play different processors to a
    // program that probes the flags.
    entry.result = flags_after_round_trip(config_.processor, value);
    return static_cast<uint16_t>(entry.result);
}

// --- keys ------------------------------------------------------------------------------

void TestMachine::add_key(uint64_t at_us, BiosKey key) {
    // Keeps the keys sorted by time, which key_available and read_key rely on when they look only
    // at the front. A key with the same time as others goes behind them, so such keys arrive in
    // the order they were added.
    auto it = std::upper_bound(keys_.begin(), keys_.end(), at_us,
                               [](uint64_t time, const ScriptedKey& k) { return time < k.at_us; });
    keys_.insert(it, ScriptedKey{at_us, key});
}

void TestMachine::add_key(uint64_t at_us, char character) { add_key(at_us, key_for(character)); }

bool TestMachine::key_available() {
    begin_call();
    TraceEntry& entry = record(Service::key_available);
    // The trace shows the waiting key as scan code * 256 + character.
    const bool waiting = !keys_.empty() && keys_.front().at_us <= now_us_;
    // The key stays in the queue; only read_key takes it out. Scan code 1 with character 27 shows
    // as 283.
    if (waiting) entry.result = uint32_t{keys_.front().key.scan_code} << 8 | keys_.front().key.character;
    entry.ok = waiting;
    return waiting;
}

BiosKey TestMachine::read_key() {
    begin_call();
    // With an empty script the wait could not end, so the test is stopped instead.
    if (keys_.empty()) throw MachineStalled("read_key with no key left to come");
    // The BIOS waits for the next key; the clock moves on to it.
    if (keys_.front().at_us > now_us_) advance(keys_.front().at_us - now_us_);
    // Recorded after the clock has moved, so the trace shows when the key arrived, not when the
    // program began to wait.
    TraceEntry& entry = record(Service::read_key);
    const BiosKey key = keys_.front().key;
    keys_.pop_front();
    entry.result = uint32_t{key.scan_code} << 8 | key.character;
    return key;
}

// --- time ------------------------------------------------------------------------------

uint32_t TestMachine::tick_count() {
    begin_call();
    TraceEntry& entry = record(Service::tick_count);
    entry.result = ticks_now();
    return entry.result;
}

bool TestMachine::start_event_wait(uint32_t microseconds, std::atomic<uint8_t>* semaphore) {
    begin_call();
    TraceEntry& entry = record(Service::start_event_wait);
    entry.args[0] = microseconds;
    // Like the BIOS: refused while another wait runs.
    if (wait_refused_ || wait_running_ || semaphore == nullptr) {
        // The semaphore is left alone on a refusal, so a program that ignores the result would
        // wait for a bit that this call does not set.
        entry.ok = false;
        return false;
    }
    wait_running_ = true;
    wait_end_us_ = now_us_ + microseconds;
    // Only the pointer is kept: the semaphore must live until the wait elapses or is cancelled.
    wait_semaphore_ = semaphore;
    entry.result = 1;
    return true;
}

void TestMachine::cancel_event_wait() {
    begin_call();
    TraceEntry& entry = record(Service::cancel_event_wait);
    // The trace shows 1 when a wait was running and 0 when there was nothing to cancel. Cancelling
    // does not set the semaphore's bit.
    entry.result = wait_running_;
    wait_running_ = false;
    wait_semaphore_ = nullptr;
}

// --- font ------------------------------------------------------------------------------

FarPointer TestMachine::font_vector() {
    begin_call();
    TraceEntry& entry = record(Service::font_vector);
    // Segment in the high half and offset in the low half, as a far pointer lies in a 32-bit
    // value.
    entry.result = uint32_t{font_vector_.segment} << 16 | font_vector_.offset;
    return font_vector_;
}

const uint8_t* TestMachine::far_bytes(FarPointer where) {
    begin_call();
    TraceEntry& entry = record(Service::far_bytes);
    entry.args[0] = where.segment;
    entry.args[1] = where.offset;
    const uint32_t font_start = linear_address(font_vector_);
    const uint32_t address = linear_address(where);
    // Linear addresses let the program write the pointer in another form: with the font at
    // F000h:0100h, F010h:0008h is its byte 8. Only the first byte is checked, so the caller may
    // read no further than the end of the font. Segment 0 means there is no font.
    if (font_vector_.segment == 0 || address < font_start || address >= font_start + font_8x8.size()) {
        entry.ok = false;
        throw std::logic_error("far_bytes: address outside the font");
    }
    return font_8x8.data() + (address - font_start);
}

// --- video -----------------------------------------------------------------------------

void TestMachine::inject_fault(const VesaFault& fault) { vesa_faults_.push_back({fault, 0}); }

// Works like match_fault but without names: the first due fault gives the AX value, and the
// counters of the others still move on. An empty result means that no fault is due.
std::optional<uint16_t> TestMachine::match_vesa_fault(Service service) {
    std::optional<uint16_t> hit;
    for (VesaFaultState& state : vesa_faults_) {
        if (state.fault.service != service) continue;
        ++state.seen;
        if (!hit && (state.fault.nth == 0 || state.seen == state.fault.nth)) hit = state.fault.ax;
    }
    return hit;
}

void TestMachine::set_text_mode() {
    begin_call();
    record(Service::set_text_mode);
    // Stays set until a VESA mode is set successfully, so a test can tell whether the program went
    // back to text mode.
    text_mode_set_ = true;
    card_.set_text_mode();
}

uint16_t TestMachine::vesa_mode_info(uint16_t mode, ModeInfoBlock& info) {
    begin_call();
    TraceEntry& entry = record(Service::vesa_mode_info);
    entry.args[0] = mode;
    return answer_vesa(Service::vesa_mode_info, entry, [&] {
        const uint16_t ax = card_.mode_info(mode, info);
        // The field counts the pages beyond the first. A 4 MB card reports 12 for 640 x 480 at 8
        // bits; 0 makes it look like a card with a single page.
        if (ax == vesa_ok && no_image_pages_) info.NumberOfImagePages = 0;
        return ax;
    });
}

uint16_t TestMachine::vesa_set_mode(uint16_t mode) {
    begin_call();
    TraceEntry& entry = record(Service::vesa_set_mode);
    entry.args[0] = mode;
    const uint16_t ax = answer_vesa(Service::vesa_set_mode, entry, [&] { return card_.set_mode(mode); });
    // A refused mode leaves the card as it was, so the flag must stay as well.
    if (ax == vesa_ok) text_mode_set_ = false;
    return ax;
}

uint16_t TestMachine::vesa_set_window(uint16_t window, uint16_t position) {
    begin_call();
    TraceEntry& entry = record(Service::vesa_set_window);
    entry.args[0] = window;
    entry.args[1] = position;
    return answer_vesa(Service::vesa_set_window, entry, [&] { return card_.set_window(window, position); });
}

uint16_t TestMachine::vesa_set_line_length(uint16_t pixels, uint16_t& bytes_per_line, uint16_t& pixels_per_line,
                                           uint16_t& max_lines) {
    begin_call();
    TraceEntry& entry = record(Service::vesa_set_line_length);
    entry.args[0] = pixels;
    const uint16_t ax = answer_vesa(Service::vesa_set_line_length, entry, [&] {
        const uint16_t card_ax = card_.set_line_length(pixels, bytes_per_line, pixels_per_line, max_lines);
        // Only the reported values change; the card keeps the line length it was asked for. The
        // bits are rounded up to whole bytes: an override of 1024 pixels at 15 bits reports 2048
        // bytes.
        if (card_ax == vesa_ok && line_length_override_) {
            pixels_per_line = *line_length_override_;
            bytes_per_line = static_cast<uint16_t>(pixels_per_line * ((card_.bits_per_pixel() + 7) / 8));
        }
        return card_ax;
    });
    // Filled in after the call because these are its outputs. The card does not write them when it
    // refuses.
    entry.args[1] = pixels_per_line;
    entry.args[2] = bytes_per_line;
    return ax;
}

uint16_t TestMachine::vesa_set_display_start(uint16_t first_pixel, uint16_t first_line) {
    begin_call();
    TraceEntry& entry = record(Service::vesa_set_display_start);
    entry.args[0] = first_pixel;
    entry.args[1] = first_line;
    return answer_vesa(Service::vesa_set_display_start, entry,
                       [&] { return card_.set_display_start(first_pixel, first_line); });
}

void TestMachine::load_dac(const uint8_t* colours) {
    begin_call();
    record(Service::load_dac);
    // The card reads 768 bytes, three for each of 256 colours, and keeps the low six bits of each.
    card_.load_dac(colours);
}

uint8_t* TestMachine::video_window(uint16_t segment) {
    begin_call();
    TraceEntry& entry = record(Service::video_window);
    entry.args[0] = segment;
    // Worked out from the window position at this moment, so a program must ask again after
    // vesa_set_window. With 64 KB granularity and position 2, segment A000h leads to byte 131072
    // of video memory.
    uint8_t* window = card_.video_window(segment);
    entry.ok = window != nullptr;
    return window;
}

// --- trace -----------------------------------------------------------------------------

std::vector<TraceEntry> TestMachine::trace_of(Service service) const {
    // The entries are copies in call order, and there are none when tracing is off.
    std::vector<TraceEntry> entries;
    std::copy_if(trace_.begin(), trace_.end(), std::back_inserter(entries),
                 [service](const TraceEntry& entry) { return entry.service == service; });
    return entries;
}

// Counts trace entries, refused calls included, so with tracing off it gives 0 however often the
// service was called.
size_t TestMachine::count(Service service) const {
    return static_cast<size_t>(std::count_if(trace_.begin(), trace_.end(),
                                             [service](const TraceEntry& entry) { return entry.service == service; }));
}

// One line per entry in call order, so that the calls of a whole run can be compared as text.
std::string TestMachine::trace_text() const {
    std::string text;
    for (const TraceEntry& entry : trace_) {
        text += entry.to_string();
        text += '\n';
    }
    return text;
}

}  // namespace kaz::platform
