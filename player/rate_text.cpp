#include "player/rate_text.h"

#include <cstring>

namespace kaz::player {

uint32_t rate_in_tenths(uint16_t frames, uint16_t ticks) {
    const uint32_t k = ticks == 0 ? 1 : ticks;
    // 65,535 frames at 182 fit easily in 32 bits; the quotient may not fit 16.
    return (uint32_t{frames} * ticks_per_ten_seconds + k / 2) / k;
}

RateText format_rate(uint32_t tenths) {
    static constexpr char words[] = " frames per second.";
    RateText text;
    uint32_t whole = tenths / 10;

    // Integer digits, at least two (7.5 shows as "07.5").
    char digits[10];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + whole % 10);
        whole /= 10;
    } while (whole != 0);
    if (count < 2) digits[count++] = '0';

    int at = 0;
    while (count > 0) text.bytes[at++] = static_cast<uint8_t>(digits[--count]);
    text.bytes[at++] = '.';
    text.bytes[at++] = static_cast<uint8_t>('0' + tenths % 10);
    std::memcpy(text.bytes.data() + at, words, sizeof words - 1);
    at += sizeof words - 1;
    text.bytes[at] = text_end;
    return text;
}

}  // namespace kaz::player
