#include "converter/colour_conversion.h"

namespace kaz::converter {

namespace {

// Red, green and blue as 8-bit values, each 5- or 6-bit field shifted up.
struct Rgb {
    uint8_t r, g, b;
};

inline Rgb from_bgr24(const uint8_t* p) { return {p[2], p[1], p[0]}; }

inline Rgb from_rgb555(const uint8_t* p) {
    const unsigned w = p[0] | (p[1] << 8);
    return {static_cast<uint8_t>((w >> 7) & 0xF8), static_cast<uint8_t>((w >> 2) & 0xF8),
            static_cast<uint8_t>((w << 3) & 0xF8)};
}

inline Rgb from_rgb565(const uint8_t* p) {
    const unsigned w = p[0] | (p[1] << 8);
    return {static_cast<uint8_t>((w >> 8) & 0xF8), static_cast<uint8_t>((w >> 3) & 0xFC),
            static_cast<uint8_t>((w << 3) & 0xF8)};
}

// The high byte of a 16-bit two's-complement difference of two scaled values
// is floor(difference / 256); adding 128 centres it.
inline uint8_t difference_byte(uint16_t scaled_colour, uint16_t scaled_luma) {
    const uint16_t difference = static_cast<uint16_t>(scaled_colour - scaled_luma);
    return static_cast<uint8_t>((difference >> 8) + 128);
}

inline void convert_pixel(const ColourTables& t, Rgb c, encoder::BlockPlanes& planes, unsigned i) {
    const uint8_t y = static_cast<uint8_t>(
        (t.red_weight[c.r] + t.green_weight[c.g] + t.blue_weight[c.b]) >> 8);
    planes.y[i] = y;
    planes.u[i] = difference_byte(t.u_scale[c.b], t.u_scale[y]);
    planes.v[i] = difference_byte(t.v_scale[c.r], t.v_scale[y]);
}

template <Rgb (*Read)(const uint8_t*), unsigned Bytes>
void convert_colour_block(const ColourTables& t, const StripRows& strip, std::size_t offset,
                          encoder::BlockPlanes& planes) {
    for (unsigned row = 0; row < strip_rows; ++row) {
        const uint8_t* p = strip.rows[row].data() + offset;
        for (unsigned column = 0; column < 4; ++column, p += Bytes) {
            convert_pixel(t, Read(p), planes, row * 4 + column);
        }
    }
}

}  // namespace

void build_colour_tables(ColourTables& t) {
    for (unsigned i = 0; i < 256; ++i) {
        t.blue_weight[i] = static_cast<uint16_t>(29 * i);
        t.red_weight[i] = static_cast<uint16_t>(77 * i);
        t.green_weight[i] = static_cast<uint16_t>(150 * i);
        t.u_scale[i] = static_cast<uint16_t>(144 * i);
        t.v_scale[i] = static_cast<uint16_t>(183 * i);
    }
}

void convert_block(const ColourTables& t, const StripRows& strip, uint16_t block,
                   PixelFormat format, encoder::BlockPlanes& planes) {
    const std::size_t pixel = std::size_t{block} * 4;
    switch (format) {
        case PixelFormat::grey8:
            for (unsigned row = 0; row < strip_rows; ++row) {
                const uint8_t* p = strip.rows[row].data() + pixel;
                for (unsigned column = 0; column < 4; ++column) planes.y[row * 4 + column] = p[column];
            }
            break;
        case PixelFormat::rgb555:
            convert_colour_block<from_rgb555, 2>(t, strip, pixel * 2, planes);
            break;
        case PixelFormat::rgb565:
            convert_colour_block<from_rgb565, 2>(t, strip, pixel * 2, planes);
            break;
        case PixelFormat::bgr24:
            convert_colour_block<from_bgr24, 3>(t, strip, pixel * 3, planes);
            break;
    }
}

}  // namespace kaz::converter
