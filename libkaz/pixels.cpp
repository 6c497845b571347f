// The player's pixel variants, its palettes, and pixels as the screen shows them.
#include <cstring>

#include "decoder/strip_decoder.h"
#include "display/palette.h"
#include "libkaz/library_internal.h"

namespace kaz {

using library::failure;

// The public variants are the decoder's, in the same order.
static_assert(static_cast<int>(PixelVariant::palette_colour) == static_cast<int>(decoder::OutputVariant::palette_colour));
// decode(), variant_for_mode and others cast between the two enums by number. Without these checks
// a reordering of either would compile and silently select another variant.
static_assert(static_cast<int>(PixelVariant::grey) == static_cast<int>(decoder::OutputVariant::grey));
static_assert(static_cast<int>(PixelVariant::high_colour) == static_cast<int>(decoder::OutputVariant::high_colour));
static_assert(static_cast<int>(PixelVariant::palette_colour_doubled) ==
              static_cast<int>(decoder::OutputVariant::palette_colour_doubled));
static_assert(static_cast<int>(PixelVariant::grey_doubled) == static_cast<int>(decoder::OutputVariant::grey_doubled));
static_assert(static_cast<int>(PixelVariant::high_colour_doubled) ==
              static_cast<int>(decoder::OutputVariant::high_colour_doubled));

// The cast is sound only while the assertions above hold.
PixelVariant variant_for_mode(uint16_t vesa_mode, bool black_and_white, bool xpand) {
    return static_cast<PixelVariant>(decoder::choose_variant(vesa_mode, black_and_white, xpand));
}

namespace {

Palette build_public_palette(bool grey) {
    display::PaletteTable table;
    display::build_palette(grey, table);
    Palette palette;
    // Copies raw bytes from the start of the table, so dac must have the same byte layout as
    // display::PaletteTable and be no larger.
    std::memcpy(palette.dac.data(), table.data(), palette.dac.size());
    // Packs each colour as 0xRRGGBB: red 255, green 128 and blue 0 give 0xFF8000. Each part is
    // widened to 32 bits before it is shifted.
    for (unsigned i = 0; i < palette.rgb.size(); ++i) {
        palette.rgb[i] = uint32_t{dac_to_8bit(table.red(i))} << 16 | uint32_t{dac_to_8bit(table.green(i))} << 8 |
                         dac_to_8bit(table.blue(i));
    }
    return palette;
}

// The two palettes are fixed: built once, read by every frame and thread.
const Palette& palette_of(PixelVariant variant) {
    // C++ initialises a local static once even when several threads arrive together. Both palettes
    // are built on the first call, whichever is asked for, and the returned reference stays valid.
    static const Palette colour = build_public_palette(false);
    static const Palette grey = build_public_palette(true);
    return is_grey(variant) ? grey : colour;
}

}  // namespace

// Hands the caller a copy; pixels_to_image uses palette_of directly and avoids copying for each
// frame.
Palette palette_for(PixelVariant variant) { return palette_of(variant); }

namespace {

template <RgbLayout Layout>
inline void put_colour(uint8_t* out, uint32_t rgb) {
    // Takes the 0xRRGGBB form apart again. 0xFF8000 becomes the bytes FF 80 00 with red first and
    // 00 80 FF with blue first.
    const auto r = static_cast<uint8_t>(rgb >> 16), g = static_cast<uint8_t>(rgb >> 8), b = static_cast<uint8_t>(rgb);
    constexpr bool red_first = Layout == RgbLayout::rgb24 || Layout == RgbLayout::rgba32;
    out[0] = red_first ? r : b;
    out[1] = g;
    out[2] = red_first ? b : r;
    // The fourth byte makes the pixel opaque. For the 3-byte layouts this line is compiled out, as
    // it would write into the next pixel or past the end of the image.
    if constexpr (bytes_per_pixel(Layout) == 4) out[3] = 255;
}

// One loop per pixel size and layout, so that nothing is decided per pixel.
template <unsigned PixelBytes, RgbLayout Layout>
void convert_rows(const Pixels& pixels, const std::array<uint32_t, 256>& colours, uint8_t* out) {
    constexpr unsigned out_bpp = bytes_per_pixel(Layout);
    for (uint32_t row = 0; row < pixels.height; ++row) {
        // Input rows are found through the pitch, so padding is skipped, while out runs on without
        // a break: the image's rows are packed.
        const uint8_t* in = pixels.bytes.data() + std::size_t{row} * pixels.pitch;
        for (uint32_t x = 0; x < pixels.width; ++x, out += out_bpp) {
            if constexpr (PixelBytes == 1) {
                // The index is one byte and the table has 256 entries, so it cannot run past the
                // end.
                put_colour<Layout>(out, colours[in[x]]);
            } else {
                // The 16-bit pixel is stored low byte first: bytes 34 12 (hex) make 0x1234.
                put_colour<Layout>(out, high_colour_to_rgb(static_cast<uint16_t>(in[2 * x] | in[2 * x + 1] << 8)));
            }
        }
    }
}

template <unsigned PixelBytes>
void convert_rows(const Pixels& pixels, const std::array<uint32_t, 256>& colours, RgbLayout layout, uint8_t* out) {
    // Turns the run-time layout into a template argument once per picture. An unlisted layout
    // would write nothing, so pixels_to_image refuses it beforehand.
    switch (layout) {
    case RgbLayout::rgb24: convert_rows<PixelBytes, RgbLayout::rgb24>(pixels, colours, out); break;
    case RgbLayout::bgr24: convert_rows<PixelBytes, RgbLayout::bgr24>(pixels, colours, out); break;
    case RgbLayout::rgba32: convert_rows<PixelBytes, RgbLayout::rgba32>(pixels, colours, out); break;
    case RgbLayout::bgra32: convert_rows<PixelBytes, RgbLayout::bgra32>(pixels, colours, out); break;
    }
}

bool known_layout(RgbLayout layout) { return static_cast<unsigned>(layout) <= static_cast<unsigned>(RgbLayout::bgra32); }
bool known_variant(PixelVariant v) {
    return static_cast<unsigned>(v) <= static_cast<unsigned>(PixelVariant::high_colour_doubled);
}

}  // namespace

Result pixels_to_image(const Pixels& pixels, PixelVariant variant, RgbLayout layout, Image& image) {
    return library::guarded([&]() -> Result {
        if (!known_variant(variant) || !known_layout(layout)) {
            return failure(Status::invalid_argument, "unknown pixel variant or layout");
        }
        // The variant must be known before its pixel size is asked for, which is why the check
        // above comes first.
        const unsigned bpp = bytes_per_pixel(variant);
        // These three tests keep convert_rows inside the buffer. At two bytes a pixel, 320 x 200
        // pixels need a pitch of at least 640 and, at that pitch, 128000 bytes.
        if (pixels.bytes_per_pixel != bpp || pixels.pitch < std::size_t{pixels.width} * bpp ||
            pixels.bytes.size() < std::size_t{pixels.pitch} * pixels.height) {
            return failure(Status::invalid_argument, "the pixels do not have the shape of the variant");
        }
        const unsigned out_bpp = bytes_per_pixel(layout);
        // The image is changed only from here on, so refused arguments leave it as it was.
        image.width = pixels.width;
        image.height = pixels.height;
        image.layout = layout;
        image.bytes.resize(std::size_t{pixels.width} * pixels.height * out_bpp);
        const std::array<uint32_t, 256>& colours = palette_of(variant).rgb;
        if (bpp == 1) {
            convert_rows<1>(pixels, colours, layout, image.bytes.data());
        } else {
            convert_rows<2>(pixels, colours, layout, image.bytes.data());
        }
        return Result{};
    });
}

}  // namespace kaz
