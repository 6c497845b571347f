/*
 * Builds the cause texts as plain strings; file_cause gives the file ones their common form, and
 * an empty result from mode_cause makes Player::fail leave out the cause line.
 */
#include "player/fail_causes.h"

#include <cstdio>

namespace kaz::player {

namespace {
constexpr uint16_t played_modes[] = {0x101, 0x103, 0x105, 0x111, 0x114, 0x117};
constexpr std::size_t magic_size = 4;
}  // namespace

std::string mode_cause(uint16_t mode_number) {
    for (uint16_t mode : played_modes) {
        if (mode == mode_number) return {};
    }
    // The digits were read as hexadecimal ones, so the mode shows as typed.
    char number[8];
    // 0x102 gives "102"; 16 bits need at most four hex digits, so the terminator fits too.
    std::snprintf(number, sizeof number, "%X", mode_number);
    return std::string("mode ") + number +
           " is not one of 101, 103, 105 (256 colours), 111, 114, 117 (65,536 colours)";
}

std::string file_cause(std::string_view file, std::string_view why) {
    std::string text(file);
    text += ": ";
    text += why;
    return text;
}

std::string magic_cause(std::string_view file, std::span<const uint8_t> first, uint16_t got) {
    // Both length checks come before any byte is looked at, so `first` must hold four bytes only
    // when `got` is 4 or more.
    if (got == 0) return file_cause(file, "the file is empty");
    if (got < magic_size) return file_cause(file, "the file is too short for a KAZ record");
    // With the letters right, the fourth byte is reported unchecked: 4B 41 5A 12 gives "version
    // byte 12h".
    if (first[0] == 'K' && first[1] == 'A' && first[2] == 'Z') {
        char version[64];
        std::snprintf(version, sizeof version, "version byte %02Xh; 11h, 20h and 30h (1.1, 2.0, 3.0) are played",
                      first[3]);
        return file_cause(file, version);
    }
    char bytes[64];
    std::snprintf(bytes, sizeof bytes, "not a KAZ stream: it begins with %02X %02X %02X %02X, not \"KAZ\"",
                  first[0], first[1], first[2], first[3]);
    return file_cause(file, bytes);
}

}  // namespace kaz::player
