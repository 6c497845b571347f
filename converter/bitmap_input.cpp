#include "converter/bitmap_input.h"

#include <cstring>
#include <string_view>

#include "converter/fail.h"

namespace kaz::converter {

namespace {

// TGA header, 18 bytes:
//   0  1  image ID length: that many bytes follow the header before the pixels
//   1  1  colour map type: 0 none
//   2  1  image type: 9, 10 and 11 are run-length coded
//   12 2  width
//   14 2  height
//   16 1  bits per pixel
//   17 1  descriptor: bit 5 set when rows are stored top to bottom
constexpr std::size_t tga_id_length = 0;
constexpr std::size_t tga_colour_map_type = 1;
constexpr std::size_t tga_image_type = 2;
constexpr std::size_t tga_width = 12;
constexpr std::size_t tga_height = 14;
constexpr std::size_t tga_depth = 16;
constexpr std::size_t tga_descriptor = 17;
constexpr uint8_t tga_top_down_bit = 0x20;

// BMP/DIB file and information headers, 54 bytes; of each 32-bit field only
// the low 16 bits are read, of the compression field the low byte:
//   10 4  offset of the pixel data
//   18 4  width
//   22 4  height (negative for rows stored top to bottom: refused as too big)
//   28 2  bits per pixel
//   30 4  compression: 0 none, 3 bit fields (taken as 5-6-5 without reading
//         the masks)
constexpr std::size_t bmp_data_offset = 10;
constexpr std::size_t bmp_width = 18;
constexpr std::size_t bmp_height = 22;
constexpr std::size_t bmp_depth = 28;
constexpr std::size_t bmp_compression = 30;
constexpr uint8_t bmp_uncompressed = 0;
constexpr uint8_t bmp_bit_fields = 3;
// Pixel data starting this far in leaves room for a colour table of 256
// entries, which an 8-bit bitmap must not have.
constexpr uint16_t colour_table_data_offset = 0x300;

constexpr char carriage_return = 0x0D;

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

bool is_run_length_tga(uint8_t image_type) { return image_type >= 9 && image_type <= 11; }

// A read that fails or comes back short means the bitmap is damaged or ends
// before its header says it does.
void read_bitmap_bytes(platform::Machine& machine, uint16_t handle, void* buffer, uint16_t count) {
    const platform::DosResult r = machine.read_file(handle, buffer, count);
    if (!r.ok || r.value != count) fail(machine, message::bitmap_unreadable);
}

}  // namespace

void open_input(platform::Machine& machine, const char* name, ConverterOptions& options,
                BitmapInput& input) {
    const platform::DosResult opened = machine.open_file(name);
    if (!opened.ok) fail(machine, message::input_unreadable);
    if (!options.list_mode) {
        input.bitmap_handle = opened.value;
        return;
    }

    ListFile& list = input.list;
    list.handle = opened.value;
    const platform::DosResult r =
        machine.read_file(list.handle, list.text.data(), static_cast<uint16_t>(list_buffer_size));
    if (!r.ok) fail(machine, message::input_unreadable);
    if (r.value >= list_buffer_size) fail(machine, message::list_too_big);
    list.length = r.value;
    list.position = 0;

    // The list's first "." decides the layout, in the case the list is written
    // in: the list is not upper-cased.
    const std::string_view text(list.text.data(), list.length);
    const std::size_t dot = text.find('.');
    if (dot != std::string_view::npos) {
        const std::string_view extension = text.substr(dot, 4);
        if (extension == ".DIB" || extension == ".BMP") options.bmp_layout = true;
    }
}

bool next_list_entry(platform::Machine& machine, BitmapInput& input) {
    ListFile& list = input.list;
    // The search starts one byte after the read position, so an empty line's
    // CR LF becomes the start of the next name.
    uint32_t cr = list.position + 1;
    while (cr < list.length && list.text[cr] != carriage_return) ++cr;
    if (cr >= list.length) return false;

    char* name = list.text.data() + list.position;
    print(machine, std::string_view(name, cr - list.position));
    list.text[cr] = 0;
    list.position = cr + 2;  // past the CR LF

    const platform::DosResult opened = machine.open_file(name);
    if (!opened.ok) fail(machine, message::bitmap_unreadable);
    input.bitmap_handle = opened.value;
    return true;
}

void read_bitmap_header(platform::Machine& machine, const ConverterOptions& options,
                        BitmapInput& input) {
    const uint8_t* h = input.header.data();
    BitmapFrame& f = input.frame;
    uint16_t width = 0;
    uint16_t height = 0;
    uint8_t depth = 0;
    bool colour_table = false;
    bool five_six_five = false;

    if (options.bmp_layout) {
        read_bitmap_bytes(machine, input.bitmap_handle, input.header.data(), bmp_header_size);
        f.data_start = le16(h + bmp_data_offset);
        colour_table = f.data_start >= colour_table_data_offset;
        const uint8_t compression = h[bmp_compression];
        if (compression == bmp_bit_fields) {
            five_six_five = true;
        } else if (compression != bmp_uncompressed) {
            fail(machine, message::compressed);
        }
        width = le16(h + bmp_width);
        height = le16(h + bmp_height);
        depth = h[bmp_depth];
        f.order = RowOrder::bottom_up;
    } else {
        read_bitmap_bytes(machine, input.bitmap_handle, input.header.data(), tga_header_size);
        if (is_run_length_tga(h[tga_image_type])) fail(machine, message::compressed);
        // Any colour map stands between the header and the pixels; an 8-bit
        // picture would be its indices, not grey levels.
        colour_table = h[tga_colour_map_type] != 0;
        f.data_start = tga_header_size + h[tga_id_length];
        width = le16(h + tga_width);
        height = le16(h + tga_height);
        depth = h[tga_depth];
        f.order = (h[tga_descriptor] & tga_top_down_bit) ? RowOrder::top_down : RowOrder::bottom_up;
    }

    if (width > max_bitmap_side || height > max_bitmap_side) fail(machine, message::bitmap_too_big);
    switch (depth) {
        case 8:
            f.format = PixelFormat::grey8;
            break;
        case 16:
            f.format = five_six_five ? PixelFormat::rgb565 : PixelFormat::rgb555;
            break;
        case 24:
            f.format = PixelFormat::bgr24;
            break;
        default:
            fail(machine, message::bad_depth);
    }
    if (colour_table && (depth == 8 || !options.bmp_layout)) fail(machine, message::colour_table);

    f.width = width;
    f.height = height;
    f.grey = options.black_and_white == 1 || f.format == PixelFormat::grey8;
    f.row_bytes = static_cast<uint16_t>(bytes_per_pixel(f.format) * width);
    if (options.bmp_layout) f.row_bytes = static_cast<uint16_t>((f.row_bytes + 3) & ~3u);
    f.strips = height / 4;
    f.blocks_per_strip = width / 4;

    // Rows stored top to bottom are read straight on from here; the image ID
    // of a TGA is passed over first.
    if (f.order == RowOrder::top_down && f.data_start != tga_header_size) {
        if (!machine.seek_file(input.bitmap_handle, f.data_start).ok) {
            fail(machine, message::bitmap_unreadable);
        }
    }
}

void read_strip(platform::Machine& machine, BitmapInput& input, uint16_t strip) {
    const BitmapFrame& f = input.frame;
    if (f.order == RowOrder::top_down) {
        for (unsigned row = 0; row < strip_rows; ++row) {
            read_bitmap_bytes(machine, input.bitmap_handle, input.strip.rows[row].data(), f.row_bytes);
        }
        return;
    }
    // Stored from the bottom: the strip's four rows start this far in, and the
    // first one stored is the strip's lowest.
    const uint32_t offset =
        f.data_start + uint32_t{static_cast<uint16_t>(f.strips - 1 - strip)} * strip_rows * f.row_bytes;
    if (!machine.seek_file(input.bitmap_handle, offset).ok) fail(machine, message::bitmap_unreadable);
    for (unsigned row = strip_rows; row-- > 0;) {
        read_bitmap_bytes(machine, input.bitmap_handle, input.strip.rows[row].data(), f.row_bytes);
    }
}

void close_bitmap(platform::Machine& machine, BitmapInput& input) {
    machine.close_file(input.bitmap_handle);
}

}  // namespace kaz::converter
