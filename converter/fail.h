// The converter's one error exit and the fixed messages it prints.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/machine.h"

namespace kaz::converter {

// A DOS run of the converter ends with the AL that the print call left
// behind: 24h, the "$" of the string service.
inline constexpr uint8_t fail_exit_code = 0x24;

namespace message {
inline constexpr const char* needs_386 = "This program needs a 386 or better.";
inline constexpr const char* input_is_stream =
    "Extension of input file is .KAZ (probably already compressed).";
inline constexpr const char* input_unreadable = "Problem reading input file.";
inline constexpr const char* list_too_big =
    "List file with bitmap frames is too big (split file in blocks < 64K).";
inline constexpr const char* bitmap_unreadable = "Problem reading bitmap file.";
inline constexpr const char* bitmap_too_big = "Bitmap is too big (max 1024*1024 pixels).";
inline constexpr const char* bad_depth = "Bitmap frame must have 8, 16 or 24 bit per pixel.";
inline constexpr const char* compressed = "Compressed bitmaps are not supported.";
inline constexpr const char* colour_table = "Bitmaps with color tables are not supported.";
inline constexpr const char* frame_overflow = "Frame buffer overflow, try lesser quality level.";
inline constexpr const char* write_failed = "Problem writing KAZ file to harddisk.";
}  // namespace message

// The program's name in its lines on standard error.
inline constexpr const char* program_name = "kazmake";

// Prints an empty line, the message and CR LF, and ends the program.  Open
// files are left to DOS, so the records written so far stay in the output.
[[noreturn]] void fail(platform::Machine& machine, const char* message);

// The same, and then one line on standard error that names the file and the
// cause: "kazmake: FRAME7.BMP: No such file or directory".
[[noreturn]] void fail(platform::Machine& machine, const char* message, std::string_view file,
                       std::string_view cause);

// Writes `text` through the "$"-terminated string service.  That service
// cannot show a "$" itself, so the text goes out in pieces around each "$"
// it holds (a bitmap name may contain one) and the rest is never cut off.
void print(platform::Machine& machine, std::string_view text);

}  // namespace kaz::converter
