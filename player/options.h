// KAZSHOW's options and the reading of its command tail.
#pragma once

#include <array>
#include <cstdint>

namespace kaz::player {

// The command tail is copied into a buffer of this size; DOS keeps at most
// 127 bytes of tail (126 characters and the carriage return) in the prefix.
inline constexpr int command_line_size = 128;
inline constexpr uint8_t carriage_return = 0x0D;

// A mode number that no digit has touched yet; it stands for the default.
inline constexpr uint16_t mode_not_given = 0xFFFF;
inline constexpr uint16_t default_mode = 0x101;
// Microseconds of wait per millisecond of stored frame time.
inline constexpr uint16_t paced_wait_scale = 1000;
inline constexpr uint16_t default_text_colour = 63;
inline constexpr uint16_t bright_text_colour = 255;

struct PlayerOptions {
    uint16_t mode_number = default_mode;
    uint16_t wait_scale = paced_wait_scale;  // 0: frames are not paced
    bool play_once = false;
    bool rate_report = false;
    bool single_page = false;
    bool xpand = false;  // the X key toggles it while playing
    bool black_and_white = false;
    uint16_t text_colour = default_text_colour;
};

// The command tail as the player keeps it: upper-cased, with the file name as a
// zero-terminated string from index 1.
struct CommandLine {
    std::array<uint8_t, command_line_size> buffer{};
    // The file name in the case it was typed in, for the lines on standard error.
    std::array<char, command_line_size> typed_name{};

    bool has_arguments() const { return buffer[0] != carriage_return; }
    const char* file_name() const { return reinterpret_cast<const char*>(buffer.data() + 1); }
};

// Copies the tail (length byte at 80h, bytes from 81h) into `line`.  A damaged
// length byte is limited so that the copy, and the carriage return that ends
// it, stay inside the buffer.
void copy_command_tail(const uint8_t* program_segment_prefix, CommandLine& line);

// Whether the tail asks for the title and usage lines: "/?" (the DOS habit)
// or "--help" in place of the file name, in any case.
bool asks_for_help(const CommandLine& line);

// Upper-cases the buffer, cuts the file name out of it and applies the
// options that follow it, in order.  `line` must hold a tail with arguments.
PlayerOptions parse_command_line(CommandLine& line);

}  // namespace kaz::player
