/*
 * Encodes one frame through libpng onto a FILE the caller has opened, which stays open. Frames of
 * one byte a pixel go out as palette indices, others from the RGB picture. A libpng error lands in
 * png_failed, which stores the message and jumps back into write_png, so clean-up and the choice
 * of the reported reason happen in one place.
 */
#include "tools/kazframes/png_picture.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstring>

namespace kaz::tools {

namespace {

// libpng's complaint, kept for the caller's message instead of printed.
void png_failed(png_structp png, png_const_charp message) {
    // The pointer is write_png's `complaint`, handed over when the write struct was made; only the
    // first message is kept. libpng requires an error handler not to return, hence the jump.
    auto* where = static_cast<std::string*>(png_get_error_ptr(png));
    if (where != nullptr && where->empty()) *where = message;
    png_longjmp(png, 1);
}
void png_warned(png_structp, png_const_charp) {}

}  // namespace

bool write_png(std::FILE* file, const Pixels& pixels, const Image& rgb, const Palette& palette, std::string& error) {
    errno = 0;
    const bool indexed = pixels.bytes_per_pixel == 1;
    const uint32_t width = indexed ? pixels.width : rgb.width;
    const uint32_t height = indexed ? pixels.height : rgb.height;
    std::string complaint;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &complaint, png_failed, png_warned);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    volatile bool ok = png != nullptr && info != nullptr;  // kept across libpng's longjmp
    if (ok) {
        // Gives 0 when first called; a later libpng error arrives here with 1 and skips the
        // remaining writes.
        if (setjmp(png_jmpbuf(png))) {
            ok = false;
        } else {
            png_init_io(png, file);
            png_set_compression_level(png, 2);
            // The player's dithered 5-6-5 pictures: the "sub" filter alone
            // gives smaller files than trying every filter on every row, in
            // half the time.  (Palette pictures are not filtered.)
            if (!indexed) png_set_filter(png, 0, PNG_FILTER_SUB);
            png_set_IHDR(png, info, width, height, 8, indexed ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB,
                         PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
            png_color colours[256];
            if (indexed) {
                for (unsigned i = 0; i < 256; ++i) {
                    // 0x123456 gives red 0x12, green 0x34 and blue 0x56; the casts keep the low
                    // byte.
                    colours[i] = {static_cast<png_byte>(palette.rgb[i] >> 16), static_cast<png_byte>(palette.rgb[i] >> 8),
                                  static_cast<png_byte>(palette.rgb[i])};
                }
                png_set_PLTE(png, info, colours, 256);
            }
            png_write_info(png, info);
            const uint8_t* rows = indexed ? pixels.bytes.data() : rgb.bytes.data();
            // Palette rows are `pitch` bytes apart, though only `width` bytes of each are written;
            // RGB rows are packed, 1920 bytes apart at width 640.
            const std::size_t stride = indexed ? pixels.pitch : std::size_t{width} * 3;
            for (uint32_t row = 0; row < height; ++row) {
                png_write_row(png, const_cast<png_bytep>(rows + row * stride));
            }
            png_write_end(png, nullptr);
        }
    }
    png_destroy_write_struct(&png, &info);
    // stdio may hold the last bytes back, so a full disk can show only at this flush.
    if (ok && (std::fflush(file) != 0 || std::ferror(file))) ok = false;
    if (!ok) error = errno != 0 ? std::strerror(errno) : complaint.empty() ? "PNG writing failed" : complaint;
    return ok;
}

}  // namespace kaz::tools
