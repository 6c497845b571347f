// The text of the frame-rate report.
#pragma once

#include <array>
#include <cstdint>

namespace kaz::player {

// Ends every text handed to draw_text_line; it is not drawn.
inline constexpr uint8_t text_end = 0x40;

// Timer ticks per ten seconds, to the nearest tick (18.2 ticks per second).
inline constexpr uint32_t ticks_per_ten_seconds = 182;

// The longest rate text: ten digits of a 32-bit rate, point, tenth, the words
// and the end byte.
inline constexpr int rate_text_size = 10 + 2 + 19 + 1;

struct RateText {
    std::array<uint8_t, rate_text_size> bytes{};
};

// Frames per second in tenths, rounded to the nearest tenth.  A play shorter
// than one tick is rated as if it took one tick: the tick count cannot show
// less, so the report gives the lowest rate the play may have had.
uint32_t rate_in_tenths(uint16_t frames, uint16_t ticks);

// "dd.d frames per second." with at least two integer digits, then the end byte.
RateText format_rate(uint32_t tenths);

}  // namespace kaz::player
