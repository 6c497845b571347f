/*
 * Builds complete BMP and TGA files as byte vectors, header first, then any gap, ID or colour map,
 * then the pixel rows. The shape supplies the header fields and a generator supplies each pixel by
 * picture position, with row 0 at the top; the builders turn that into the stored row order.
 * Shapes are not validated, so a test can describe a file that contradicts itself.
 */
#include "bitmap_fixtures.h"

namespace kaz::converter::testing {

namespace {

void put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, static_cast<uint16_t>(v));
    put16(out, static_cast<uint16_t>(v >> 16));
}

}  // namespace

// Depth 15 takes two bytes like 16, and 32 adds a zero fourth byte. Any depth not listed falls to
// the default and is stored as three bytes, blue first.
void append_pixel(std::vector<uint8_t>& out, uint16_t depth, Colour c) {
    switch (depth) {
        case 8:
            out.push_back(c.r);
            break;
        case 15:
        case 16:
            out.push_back(c.r);
            out.push_back(c.g);
            break;
        case 32:
            out.insert(out.end(), {c.b, c.g, c.r, 0});
            break;
        default:
            out.insert(out.end(), {c.b, c.g, c.r});
            break;
    }
}

std::vector<uint8_t> make_bmp(const BmpShape& s, const PixelAt& pixel) {
    // 15 / 8 would give 1, but a 15-bit pixel takes two bytes.
    const uint32_t bytes = s.depth == 15 ? 2 : s.depth / 8;
    // BMP rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits take 15, and (15 + 3) & ~3
    // gives 16.
    const uint32_t row = (bytes * s.width + 3) & ~3u;
    std::vector<uint8_t> out;
    out.push_back('B');
    out.push_back('M');
    put32(out, s.data_offset + row * s.height);
    put32(out, 0);
    put32(out, s.data_offset);
    put32(out, 40);
    put32(out, s.width);
    // Only the header field changes; s.height rows still follow, bottom row first, even when the
    // field is negative.
    put32(out, s.height_field != 0 ? static_cast<uint32_t>(s.height_field) : s.height);
    put16(out, 1);
    put16(out, s.depth);
    put32(out, s.compression);
    put32(out, row * s.height);
    put32(out, 2835);
    put32(out, 2835);
    put32(out, 0);
    put32(out, 0);
    // The headers written so far take 54 bytes. A smaller data_offset adds nothing, and the pixels
    // then start at 54 whatever the field says.
    if (out.size() < s.data_offset) out.insert(out.end(), s.data_offset - out.size(), uint8_t{0});
    const uint32_t padding = row - bytes * s.width;
    for (uint32_t stored = 0; stored < s.height; ++stored) {
        const uint32_t y = s.height - 1 - stored;  // bottom row first
        for (uint32_t x = 0; x < s.width; ++x) append_pixel(out, s.depth, pixel(x, y));
        out.insert(out.end(), padding, uint8_t{0});
    }
    // The size fields above keep their uncut values, so the header promises more than the file
    // holds. cut_bytes must not exceed the file's size.
    out.erase(out.end() - s.cut_bytes, out.end());
    return out;
}

std::vector<uint8_t> make_tga(const TgaShape& s, const PixelAt& pixel) {
    std::vector<uint8_t> out;
    // The length field is one byte, so an ID may have at most 255 characters.
    out.push_back(static_cast<uint8_t>(s.image_id.size()));
    out.push_back(s.colour_map_type);
    out.push_back(s.image_type);
    put16(out, 0);                    // first colour map entry
    put16(out, s.colour_map_length);  // colour map length
    out.push_back(s.colour_map_length ? 24 : 0);
    put16(out, 0);  // x origin
    put16(out, 0);  // y origin
    put16(out, s.width);
    put16(out, s.height);
    out.push_back(s.depth);
    out.push_back(s.descriptor);
    out.insert(out.end(), s.image_id.begin(), s.image_id.end());
    for (unsigned i = 0; i < s.colour_map_length; ++i) out.insert(out.end(), {0x11, 0x22, 0x33});
    const bool top_down = (s.descriptor & 0x20) != 0;
    for (unsigned stored = 0; stored < s.height; ++stored) {
        const unsigned y = top_down ? stored : s.height - 1 - stored;
        for (unsigned x = 0; x < s.width; ++x) append_pixel(out, s.depth, pixel(x, y));
    }
    return out;
}

// Each channel wraps modulo 256. Pixel (1, 2) gives r = 69, g = 59 and b = 216.
Colour pattern_pixel(unsigned x, unsigned y) {
    return {static_cast<uint8_t>(x * 7 + y * 31), static_cast<uint8_t>(x * 13 + y * 3 + 40),
            static_cast<uint8_t>(255 - x * 5 - y * 17)};
}

PixelAt flat(Colour c) {
    return [c](unsigned, unsigned) { return c; };
}

}  // namespace kaz::converter::testing
