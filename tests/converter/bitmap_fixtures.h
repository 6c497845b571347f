// Small bitmap files built in memory for the converter tests.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kaz::converter::testing {

// A pixel as red, green, blue.
struct Colour {
    uint8_t r = 0, g = 0, b = 0;
};

// Picture row 0 is the top row.  The generator gives the pixel's stored value:
// for 24 bits the colour, for 16 bits the word in r (low byte) and g (high
// byte), for 8 bits the grey level in r.
using PixelAt = std::function<Colour(unsigned x, unsigned y)>;

struct BmpShape {
    uint32_t width = 4;
    uint32_t height = 4;
    uint16_t depth = 24;
    uint32_t compression = 0;
    int32_t height_field = 0;      // 0: the height; else written as given (negative: top-down)
    uint32_t data_offset = 54;     // pixel data starts here; the gap is filled with zeros
    uint32_t cut_bytes = 0;        // leaves this many bytes off the end of the file
};

struct TgaShape {
    uint16_t width = 4;
    uint16_t height = 4;
    uint8_t depth = 24;
    uint8_t image_type = 2;
    uint8_t colour_map_type = 0;
    uint8_t descriptor = 0;        // 20h: rows stored top to bottom
    std::string image_id{};        // stored between header and pixels
    uint16_t colour_map_length = 0;  // entries of 3 bytes stored after the ID
};

std::vector<uint8_t> make_bmp(const BmpShape& shape, const PixelAt& pixel);
std::vector<uint8_t> make_tga(const TgaShape& shape, const PixelAt& pixel);

// The stored bytes of one pixel for a depth (1, 2 or 3 bytes).
void append_pixel(std::vector<uint8_t>& out, uint16_t depth, Colour c);

// Every pixel distinct enough to tell rows and columns apart.
Colour pattern_pixel(unsigned x, unsigned y);
// A flat picture.
PixelAt flat(Colour c);

// A 16-bit word as the generator gives it.
constexpr Colour word_pixel(uint16_t word) {
    return {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8), 0};
}

}  // namespace kaz::converter::testing
