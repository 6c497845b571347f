// The converter's options and its command line.
//
// The command tail is copied from the program segment prefix into one buffer,
// upper-cased there, and from then on holds the input name as a zero-ended
// string from its second byte (the tail starts with the blank after the program
// name).  The output name is later formed in the same buffer.
#pragma once

#include <array>
#include <cstdint>

#include "encoder/quality_settings.h"

namespace kaz::converter {

// frame_time before any digit was given; 65535 typed in counts as not given.
inline constexpr uint16_t frame_time_not_given = 0xFFFF;
// Frame times used when the command line gives none.
inline constexpr uint16_t single_frame_time = 5000;
inline constexpr uint16_t list_frame_time = 80;

struct ConverterOptions {
    uint16_t frame_time = frame_time_not_given;
    bool list_mode = false;
    bool bmp_layout = false;
    uint16_t black_and_white = 0;
    bool rate_report = false;
};

// The tail buffer is 128 bytes (at most 126 tail bytes and the CR).  Behind it
// is room for ".KAZ" and its 0, appended to a name without any "." that fills
// the whole tail.
inline constexpr std::size_t command_line_size = 128;
inline constexpr std::size_t output_name_room = 5;
// The input name starts at the second byte, after the blank DOS puts first.
inline constexpr std::size_t name_start = 1;

struct CommandLine {
    std::array<char, command_line_size + output_name_room> bytes{};
    // The input name in the case it was typed in, for the lines on standard error.
    std::array<char, command_line_size> typed_name{};
    const char* name() const { return bytes.data() + name_start; }
    char* name() { return bytes.data() + name_start; }
};

enum class CommandLineResult {
    no_arguments,     // the tail is empty: title, usage, pause, exit 0
    help,             // "/?" or "--help" as the name: the same as no arguments
    input_is_stream,  // the input name ends in ".KAZ"
    parsed,
};

// Copies the tail out of the program segment prefix and reads it into the
// options and quality steps.
CommandLineResult parse_command_line(const uint8_t* program_segment_prefix, CommandLine& line,
                                     ConverterOptions& options, encoder::QualitySettings& quality);

}  // namespace kaz::converter
