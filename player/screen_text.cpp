// Text on the graphics screen, in the BIOS 8 x 8 font with every row doubled.
#include "player/player.h"
#include "player/rate_text.h"

namespace kaz::player {

namespace {

constexpr unsigned glyph_rows = 8;
constexpr unsigned glyph_columns = 8;
constexpr uint8_t font_characters_mask = 0x7F;  // the font holds the first 128 characters

// Low byte first, the high byte only for two-byte pixels; with one byte per pixel the upper half
// of the value is dropped.
void put_pixel(uint8_t* at, uint16_t bytes_per_pixel, uint16_t value) {
    at[0] = static_cast<uint8_t>(value);
    if (bytes_per_pixel == 2) at[1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace

// The text must contain text_end, the loop's only stop. The segment is worked out once, so all
// characters of the line share it and only the byte offset moves.
void Player::draw_text_line(const uint8_t* text, uint16_t line, uint16_t byte_offset) {
    // Into the page on the screen, whichever page is being drawn.
    const uint16_t segment = display::address_card_line(machine, geometry, uint32_t{line} + geometry.shown_first_line);
    const uint16_t cell_bytes = static_cast<uint16_t>(glyph_columns * geometry.bytes_per_pixel);
    for (; *text != text_end; ++text) {
        draw_char(*text, segment, byte_offset);
        byte_offset = static_cast<uint16_t>(byte_offset + cell_bytes);
    }
}

void Player::draw_char(uint8_t character, uint16_t segment, uint16_t byte_offset) {
    // Eight bytes per glyph: 0x41 lies 0x208 bytes into the font, and 0xC1 is masked to the same
    // glyph.
    const platform::FarPointer glyph_address{
        static_cast<uint16_t>(font.font_pointer.offset + (character & font_characters_mask) * glyph_rows),
        font.font_pointer.segment};
    const uint8_t* glyph = machine.far_bytes(glyph_address);
    const uint16_t bytes_per_pixel = geometry.bytes_per_pixel;
    const uint16_t pitch = geometry.pitch;

    uint8_t* row_start = machine.video_window(segment) + byte_offset;
    for (unsigned row = 0; row < glyph_rows; ++row) {
        uint8_t* upper = row_start;
        uint8_t* lower = row_start + pitch;
        // The highest bit is the leftmost pixel; after eight shifts the bit falls out and ends the
        // loop.
        for (uint8_t bit = 0x80; bit != 0; bit >>= 1) {
            // Clear bits write 0 instead of being skipped, so new text fully replaces what the
            // cell showed.
            const uint16_t value = (glyph[row] & bit) != 0 ? options.text_colour : 0;
            put_pixel(upper, bytes_per_pixel, value);
            put_pixel(lower, bytes_per_pixel, value);
            upper += bytes_per_pixel;
            lower += bytes_per_pixel;
        }
        // Two screen lines per font row make a character 16 lines tall.
        row_start += 2 * pitch;
    }
}

}  // namespace kaz::player
