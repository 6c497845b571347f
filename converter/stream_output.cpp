#include "converter/stream_output.h"

#include <array>
#include <cstring>
#include <string>

#include "converter/fail.h"
#include "stream/record.h"

namespace kaz::converter {

namespace {
constexpr const char output_extension[] = ".KAZ";
// Ticks per ten seconds of the BIOS clock, for speeds in tenths.
constexpr uint32_t ticks_per_ten_seconds = 182;
}  // namespace

void create_output(platform::Machine& machine, CommandLine& line, StreamOutput& output) {
    char* name = line.name();
    // The name is zero-ended within the tail buffer, so the extension and its
    // 0 always land inside the room kept behind it.
    char* dot = std::strchr(name, '.');
    if (dot == nullptr) dot = name + std::strlen(name);
    std::memcpy(dot, output_extension, sizeof output_extension);

    print(machine, "creating file: ");
    print(machine, name);
    print(machine, "\r\n");

    const platform::DosResult created = machine.create_file(name);
    if (!created.ok) fail(machine, message::write_failed);
    output.handle = created.value;
}

void write_frame(platform::Machine& machine, const StreamOutput& output, const uint8_t* record) {
    uint32_t left = stream::read_le32(
        std::span<const uint8_t, 4>(record + stream::record_length_offset, 4));
    const uint8_t* next = record;
    while (left > 0) {
        const uint16_t count = left > write_piece ? write_piece : static_cast<uint16_t>(left);
        const platform::DosResult r = machine.write_file(output.handle, next, count);
        // A short write is a full disk.
        if (!r.ok || r.value != count) fail(machine, message::write_failed);
        next += count;
        left -= count;
    }
}

void close_output(platform::Machine& machine, const StreamOutput& output) {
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
