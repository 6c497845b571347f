// BIOS keyboard codes (INT 16h): the scan codes of the keys the programs act on,
// and the key a plain character produces on a US keyboard.
#pragma once

#include <cstdint>

#include "platform/machine.h"

namespace kaz::platform {

inline constexpr uint8_t scan_escape = 0x01;
inline constexpr uint8_t scan_enter = 0x1C;
inline constexpr uint8_t scan_space = 0x39;
inline constexpr uint8_t scan_up = 0x48;
inline constexpr uint8_t scan_down = 0x50;
inline constexpr uint8_t scan_left = 0x4B;
inline constexpr uint8_t scan_right = 0x4D;

inline constexpr BiosKey key_escape{scan_escape, 0x1B};
inline constexpr BiosKey key_up{scan_up, 0};
inline constexpr BiosKey key_down{scan_down, 0};
inline constexpr BiosKey key_left{scan_left, 0};
inline constexpr BiosKey key_right{scan_right, 0};

// The scan code of the key that types `character` (letters either case,
// digits, space, Enter); 0 for characters this table does not know.
uint8_t scan_code_for(char character);

// The BIOS key for a typed character: its scan code and the character itself.
BiosKey key_for(char character);

}  // namespace kaz::platform
