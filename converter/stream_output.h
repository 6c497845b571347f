// The output stream file: named after the input and announced before the
// first frame, created when the first record is finished, every finished
// record appended whole, closed at the end; and the speed report.
#pragma once

#include <cstdint>

#include "converter/options.h"
#include "platform/machine.h"

namespace kaz::converter {

// The most one DOS write call is given (0FE00h bytes).
inline constexpr uint16_t write_piece = 0xFE00;

struct StreamOutput {
    const char* name = "";     // in the command-line buffer, once named
    uint16_t handle = 0;
    bool created = false;      // a run that writes no record creates nothing before its end
    uint32_t whole_bytes = 0;  // the stream's length in whole records
};

// Forms the output name in the command-line buffer (the input name up to the
// first "." of its file name, the part after the last "\" or "/", then
// ".KAZ"; ".KAZ" appended to a file name without any "."), and prints
// "creating file: " and the name.
void name_output(platform::Machine& machine, CommandLine& line, StreamOutput& output);

// Appends the complete record at `record`, whose record_length field gives
// its size; the first record creates the file.  A write that fails or comes
// back short (a full disk) cuts the stream back to its last whole record
// before the program fails.
void write_frame(platform::Machine& machine, StreamOutput& output, const uint8_t* record);

// Closes the stream.  A run that wrote no record leaves an existing file of
// the name as it was and creates an empty one where there is none.
void close_output(platform::Machine& machine, StreamOutput& output);

// The speed report line for `frames` converted in `ticks` of the BIOS clock
// (about 18.2 a second): tenths of frames per second, rounded to the nearest.
void show_speed(platform::Machine& machine, uint16_t ticks, uint16_t frames);

}  // namespace kaz::converter
