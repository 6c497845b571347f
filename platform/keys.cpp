#include "platform/keys.h"

namespace kaz::platform {

namespace {

// Scan codes of the letter keys, A to Z, on the PC keyboard.
constexpr uint8_t letter_scan[26] = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,
};

// Scan codes of the digit row, 1 to 9 then 0.
constexpr uint8_t digit_scan[10] = {0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A};

// Scan codes of the punctuation keys of the US layout, with the key's shifted
// characters on the same key.  A key without a scan code would read as "no
// scan code", which the player's key table takes for a character-only row.
struct PunctuationKey {
    char plain, shifted;
    uint8_t scan;
};
constexpr PunctuationKey punctuation_scan[] = {
    {'-', '_', 0x0C}, {'=', '+', 0x0D}, {'[', '{', 0x1A}, {']', '}', 0x1B}, {';', ':', 0x27},
    {'\'', '"', 0x28}, {'`', '~', 0x29}, {'\\', '|', 0x2B}, {',', '<', 0x33}, {'.', '>', 0x34},
    {'/', '?', 0x35},
};

// The shifted characters of the digit row, 1 to 9 then 0.
constexpr char shifted_digits[] = "!@#$%^&*()";

}  // namespace

uint8_t scan_code_for(char character) {
    if (character >= 'a' && character <= 'z') return letter_scan[character - 'a'];
    if (character >= 'A' && character <= 'Z') return letter_scan[character - 'A'];
    if (character >= '0' && character <= '9') return digit_scan[character - '0'];
    if (character == ' ') return scan_space;
    if (character == '\r') return scan_enter;
    if (character == 0x1B) return scan_escape;
    for (unsigned i = 0; i < 10; ++i) {
        if (character == shifted_digits[i]) return digit_scan[(i + 1) % 10];
    }
    for (const PunctuationKey& key : punctuation_scan) {
        if (character == key.plain || character == key.shifted) return key.scan;
    }
    return 0;
}

BiosKey key_for(char character) {
    return BiosKey{scan_code_for(character), static_cast<uint8_t>(character)};
}

}  // namespace kaz::platform
