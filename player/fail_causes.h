// What the player's fixed messages cannot say, for its line on standard
// error: which file or mode, and why.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kaz::player {

// The program's name in its lines on standard error.
inline constexpr const char* program_name = "kazshow";

// "mode 102 is not one of 101, 103, 105 (256 colours), 111, 114, 117 (65,536
// colours)"; empty for one of those six (its failure lies with the card).
std::string mode_cause(uint16_t mode_number);

// "FILE: why".
std::string file_cause(std::string_view file, std::string_view why);

// Why the first bytes of a stream (`first`, of which `got` were read) are no
// record that the player plays: no KAZ letters, or an unknown version.
std::string magic_cause(std::string_view file, std::span<const uint8_t> first, uint16_t got);

}  // namespace kaz::player
