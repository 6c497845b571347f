#include "converter/stream_output.h"

#include <array>
#include <cstring>
#include <string>

#include "converter/fail.h"
#include "platform/dos_codes.h"
#include "platform/failure_cause.h"
#include "stream/record.h"

namespace kaz::converter {

namespace {
constexpr const char output_extension[] = ".KAZ";
// Ticks per ten seconds of the BIOS clock, for speeds in tenths.
constexpr uint32_t ticks_per_ten_seconds = 182;
}  // namespace

void name_output(platform::Machine& machine, CommandLine& line, StreamOutput& output) {
    char* name = line.name();
    // The extension is cut from the file name itself, never from a folder on
    // the way ("./X.BMP", "SUB.D/X.BMP").  The name is zero-ended within the
    // tail buffer, so the extension and its 0 always land inside the room kept
    // behind it.
    char* file_name = name;
    for (char* c = name; *c != 0; ++c) {
        if (*c == '\\' || *c == '/') file_name = c + 1;
    }
    char* dot = std::strchr(file_name, '.');
    if (dot == nullptr) dot = file_name + std::strlen(file_name);
    std::memcpy(dot, output_extension, sizeof output_extension);
    output.name = name;

    print(machine, "creating file: ");
    print(machine, name);
    print(machine, "\r\n");
}

namespace {

void create_stream(platform::Machine& machine, StreamOutput& output) {
    const platform::DosResult created = machine.create_file(output.name);
    if (!created.ok) {
        const std::string cause = created.value == platform::dos_sharing_violation
                                      ? "is a file this run reads (the input under another name or a link to "
                                        "it); it is left as it is"
                                      : platform::failure_cause(created);
        fail(machine, message::write_failed, output.name, cause);
    }
    output.handle = created.value;
    output.created = true;
}

// A failed write leaves at most a part of its record behind the whole ones:
// a write of 0 bytes at their end cuts it off, as DOS sets a file's length.
[[noreturn]] void fail_writing(platform::Machine& machine, const StreamOutput& output, std::string_view cause) {
    if (machine.seek_file(output.handle, output.whole_bytes).ok) machine.write_file(output.handle, "", 0);
    fail(machine, message::write_failed, output.name, cause);
}

}  // namespace

void write_frame(platform::Machine& machine, StreamOutput& output, const uint8_t* record) {
    if (!output.created) create_stream(machine, output);
    const uint32_t length = stream::read_le32(
        std::span<const uint8_t, 4>(record + stream::record_length_offset, 4));
    uint32_t left = length;
    const uint8_t* next = record;
    while (left > 0) {
        const uint16_t count = left > write_piece ? write_piece : static_cast<uint16_t>(left);
        const platform::DosResult r = machine.write_file(output.handle, next, count);
        if (!r.ok) fail_writing(machine, output, platform::failure_cause(r));
        // A short write is a full disk.
        if (r.value != count) fail_writing(machine, output, "No space left on device (the disk is full)");
        next += count;
        left -= count;
    }
    output.whole_bytes += length;
}

void close_output(platform::Machine& machine, StreamOutput& output) {
    if (!output.created) {
        // No record: an earlier stream of this name stays; else an empty one.
        const platform::DosResult existing = machine.open_file(output.name);
        if (existing.ok) {
            machine.close_file(existing.value);
            return;
        }
        create_stream(machine, output);
    }
    machine.close_file(output.handle);
}

void show_speed(platform::Machine& machine, uint16_t ticks, uint16_t frames) {
    // Less than one tick is counted as one: the speed shown is then the least
    // the run can have reached, and nothing is divided by zero.
    const uint32_t t = ticks == 0 ? 1 : ticks;
    const uint32_t tenths = (uint32_t{frames} * ticks_per_ten_seconds + t / 2) / t;
    // At least two digits before the point, and as many more as the speed has.
    std::string line = std::to_string(tenths / 10);
    if (line.size() < 2) line.insert(0, 1, '0');
    line += '.';
    line += static_cast<char>('0' + tenths % 10);
    line += " frames per second.\r\n";
    print(machine, line);
}

}  // namespace kaz::converter
