// The command tail as DOS keeps it in the program segment prefix: at 80h the
// length, from 81h the bytes (a leading space, the arguments joined by single
// spaces), then a carriage return.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine.h"

namespace kaz::platform {

// DOS holds at most 126 tail bytes: 127 bytes from 81h to FFh with the CR.
inline constexpr int max_command_tail = 126;

using ProgramSegmentPrefix = std::array<uint8_t, psp_size>;

// The tail DOS would build from the program's arguments: "" for none,
// " A B" for {"A", "B"}.  The result may exceed max_command_tail.
std::string join_command_tail(const std::vector<std::string>& arguments);

// Fills `psp` with the tail (length byte, bytes, CR; the rest zero).  Returns
// false and leaves `psp` untouched when the tail is longer than
// max_command_tail: it is refused, never cut short.
bool fill_command_tail(std::string_view tail, ProgramSegmentPrefix& psp);

}  // namespace kaz::platform
