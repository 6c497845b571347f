// The output stream file: named after the input, created before the first
// frame, every finished record appended whole, closed at the end; and the
// speed report.
#pragma once

#include <cstdint>

#include "converter/options.h"
#include "platform/machine.h"

namespace kaz::converter {

// The most one DOS write call is given (0FE00h bytes).
inline constexpr uint16_t write_piece = 0xFE00;

struct StreamOutput {
    uint16_t handle = 0;
};

// Forms the output name in the command-line buffer (the input name up to its
// first "." and ".KAZ"; ".KAZ" appended to a name without any "."), prints
// "creating file: " and the name, and creates the file.
void create_output(platform::Machine& machine, CommandLine& line, StreamOutput& output);

// Appends the complete record at `record`; its record_length field gives its
// size.
void write_frame(platform::Machine& machine, const StreamOutput& output, const uint8_t* record);

void close_output(platform::Machine& machine, const StreamOutput& output);

// The speed report line for `frames` converted in `ticks` of the BIOS clock
// (about 18.2 a second): tenths of frames per second, rounded to the nearest.
void show_speed(platform::Machine& machine, uint16_t ticks, uint16_t frames);

}  // namespace kaz::converter
