/*
 * Defines the 1024-byte font table; the header's extern declaration gives it external linkage.
 */
#include "platform/font8x8.h"

namespace kaz::platform {

const std::array<uint8_t, font_characters * font_bytes_per_character> font_8x8 = {};

}  // namespace kaz::platform
