#include "tools/kazframes/png_picture.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstring>

namespace kaz::tools {

bool write_png(std::FILE* file, const Image& picture, std::string& error) {
    errno = 0;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    bool ok = png != nullptr && info != nullptr;
    if (ok) {
        if (setjmp(png_jmpbuf(png))) {
            ok = false;
        } else {
            png_init_io(png, file);
            png_set_compression_level(png, 3);
            png_set_IHDR(png, info, picture.width, picture.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                         PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
            png_write_info(png, info);
            for (uint32_t row = 0; row < picture.height; ++row) {
                png_write_row(png, const_cast<png_bytep>(picture.bytes.data() + std::size_t{row} * picture.width * 3));
            }
            png_write_end(png, nullptr);
        }
    }
    png_destroy_write_struct(&png, &info);
    if (ok && (std::fflush(file) != 0 || std::ferror(file))) ok = false;
    if (!ok) error = errno != 0 ? std::strerror(errno) : "PNG writing failed";
    return ok;
}

}  // namespace kaz::tools
