// Values that DOS and the BIOS hand back, shared by both machines.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kaz::platform {

// DOS error codes in AX when the carry flag is set.
inline constexpr uint16_t dos_file_not_found = 2;
inline constexpr uint16_t dos_path_not_found = 3;
inline constexpr uint16_t dos_too_many_open_files = 4;
inline constexpr uint16_t dos_access_denied = 5;
inline constexpr uint16_t dos_invalid_handle = 6;
// A file the program holds open is not emptied by a create.
inline constexpr uint16_t dos_sharing_violation = 0x20;

// Handles 0 to 4 are the standard devices; a program gets 5 and up, and DOS
// gives each program 20 handles in all.
inline constexpr uint16_t first_file_handle = 5;
inline constexpr uint16_t max_file_handles = 20;

// A "$"-terminated string longer than a segment means the "$" is missing.
inline constexpr std::size_t max_dos_string = 65536;

// AX of a VESA function that is supported but failed.
inline constexpr uint16_t vesa_mode_failed = 0x014F;

}  // namespace kaz::platform
