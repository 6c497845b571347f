// The cause of a failed DOS call in words, and the one line on standard
// error that names it: "kazmake: FRAME7.BMP: No such file or directory".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/machine.h"

namespace kaz::platform {

// Today's words for a DOS error code, for a failed call that brought none of
// its own.
const char* dos_error_text(uint16_t code);

// Why the call failed: the machine's words, else the code's.
std::string failure_cause(const DosResult& result);

// "program: text" on standard error, as one line: control bytes of the text
// (a name may hold any) are shown as \n, \r or \xHH.
void write_cause(Machine& machine, std::string_view program, std::string_view text);

// "program: file: cause" on standard error.
void write_file_cause(Machine& machine, std::string_view program, std::string_view file, std::string_view cause);

}  // namespace kaz::platform
