#include "converter/bitmap_input.h"

#include <cstring>
#include <string>
#include <string_view>

#include "converter/fail.h"
#include "platform/failure_cause.h"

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
//   30 4  compression: 0 none, 3 bit fields
//   54 12 with bit fields: the red, green and blue masks (after a 40-byte
//         information header, and at the same place inside the larger ones)
constexpr std::size_t bmp_data_offset = 10;
constexpr std::size_t bmp_width = 18;
constexpr std::size_t bmp_height = 22;
constexpr std::size_t bmp_depth = 28;
constexpr std::size_t bmp_compression = 30;
constexpr uint8_t bmp_uncompressed = 0;
constexpr uint8_t bmp_bit_fields = 3;
constexpr std::size_t bmp_masks = 54;
// The masks of the two 16-bit layouts; any others are read as 5-6-5.
constexpr uint32_t rgb555_masks[3] = {0x7C00, 0x03E0, 0x001F};
// Pixel data starting this far in leaves room for a colour table of 256
// entries, which an 8-bit bitmap must not have.
constexpr uint16_t colour_table_data_offset = 0x300;

constexpr char carriage_return = 0x0D;
constexpr char line_feed = 0x0A;

// A list's lines end in CR LF as DOS writes them, or in LF alone as today's
// tools (ls, find) write them: a line ends at a CR, or at a LF that is not
// the second byte of a CR LF.
bool is_line_end(const ListFile& list, uint32_t at) {
    const char c = list.text[at];
    return c == carriage_return || (c == line_feed && (at == 0 || list.text[at - 1] != carriage_return));
}

// The first name of the list as it is opened: up to its line end, or to a
// NUL within it.
std::string_view first_list_name(const ListFile& list) {
    const std::string_view text(list.text.data(), list.length);
    return text.substr(0, text.find_first_of(std::string_view("\r\n\0", 3)));
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 0x20) : c; };
        if (upper(a[i]) != upper(b[i])) return false;
    }
    return true;
}

// Whether a bitmap name ends in ".BMP" or ".DIB", in any case.
bool names_bitmap_layout(std::string_view name) {
    if (name.size() < 4) return false;
    const std::string_view extension = name.substr(name.size() - 4);
    return same_ignoring_case(extension, ".BMP") || same_ignoring_case(extension, ".DIB");
}

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p) { return uint32_t{le16(p)} | uint32_t{le16(p + 2)} << 16; }

bool is_run_length_tga(uint8_t image_type) { return image_type >= 9 && image_type <= 11; }

// A read that fails or comes back short means the bitmap is damaged or ends
// before its header says it does.
void read_bitmap_bytes(platform::Machine& machine, const BitmapInput& input, void* buffer, uint16_t count) {
    const platform::DosResult r = machine.read_file(input.bitmap_handle, buffer, count);
    if (!r.ok) fail(machine, message::bitmap_unreadable, input.bitmap_name, platform::failure_cause(r));
    if (r.value != count) {
        fail(machine, message::bitmap_unreadable, input.bitmap_name,
             "the file ends before the picture its header describes");
    }
}

void seek_bitmap(platform::Machine& machine, const BitmapInput& input, uint32_t offset) {
    const platform::DosResult r = machine.seek_file(input.bitmap_handle, offset);
    if (!r.ok) fail(machine, message::bitmap_unreadable, input.bitmap_name, platform::failure_cause(r));
}

[[noreturn]] void refuse(platform::Machine& machine, const BitmapInput& input, const char* message,
                         const std::string& cause) {
    fail(machine, message, input.bitmap_name, cause);
}

// Bit fields are 5-6-5 unless the masks that follow the header say 5-5-5.
bool masks_say_rgb555(platform::Machine& machine, BitmapInput& input) {
    uint8_t* masks = input.header.data() + bmp_masks;
    read_bitmap_bytes(machine, input, masks, bmp_masks_size);
    return le32(masks) == rgb555_masks[0] && le32(masks + 4) == rgb555_masks[1] && le32(masks + 8) == rgb555_masks[2];
}

}  // namespace

void open_input(platform::Machine& machine, const char* name, ConverterOptions& options,
                BitmapInput& input, std::string_view typed_name) {
    if (typed_name.empty()) typed_name = name;
    input.input_name.fill(0);
    typed_name.copy(input.input_name.data(), input.input_name.size() - 1);
    input.bitmap_name = input.input_name.data();
    const platform::DosResult opened = machine.open_file(name);
    if (!opened.ok) fail(machine, message::input_unreadable, input.bitmap_name, platform::failure_cause(opened));
    if (!options.list_mode) {
        input.bitmap_handle = opened.value;
        return;
    }

    ListFile& list = input.list;
    list.handle = opened.value;
    const platform::DosResult r =
        machine.read_file(list.handle, list.text.data(), static_cast<uint16_t>(list_buffer_size));
    if (!r.ok) fail(machine, message::input_unreadable, input.bitmap_name, platform::failure_cause(r));
    if (r.value >= list_buffer_size) {
        fail(machine, message::list_too_big, input.bitmap_name,
             "a list holds at most 65,534 bytes; split it into several");
    }
    list.length = r.value;
    list.position = 0;

    // The first name's own extension decides the layout, in whatever case the
    // list is written.
    if (names_bitmap_layout(first_list_name(list))) options.bmp_layout = true;
}

bool next_list_entry(platform::Machine& machine, BitmapInput& input) {
    ListFile& list = input.list;
    // The search starts one byte after the read position, so an empty line's
    // line end becomes the start of the next name.
    uint32_t end = list.position + 1;
    while (end < list.length && !is_line_end(list, end)) ++end;
    if (end >= list.length) return false;

    char* name = list.text.data() + list.position;
    print(machine, std::string_view(name, end - list.position));
    // A CR is taken with the byte after it (its LF), a LF alone by itself.
    list.position = list.text[end] == carriage_return ? end + 2 : end + 1;
    list.text[end] = 0;

    input.bitmap_name = name;
    const platform::DosResult opened = machine.open_file(name);
    if (!opened.ok) fail(machine, message::bitmap_unreadable, name, platform::failure_cause(opened));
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
        read_bitmap_bytes(machine, input, input.header.data(), bmp_header_size);
        f.data_start = le16(h + bmp_data_offset);
        colour_table = f.data_start >= colour_table_data_offset;
        const uint8_t compression = h[bmp_compression];
        if (compression == bmp_bit_fields) {
            five_six_five = !masks_say_rgb555(machine, input);
        } else if (compression != bmp_uncompressed) {
            refuse(machine, input, message::compressed,
                   "compression " + std::to_string(compression) +
                       "; uncompressed bitmaps (0) and bit fields (3) are read");
        }
        width = le16(h + bmp_width);
        height = le16(h + bmp_height);
        depth = h[bmp_depth];
        f.order = RowOrder::bottom_up;
    } else {
        read_bitmap_bytes(machine, input, input.header.data(), tga_header_size);
        if (is_run_length_tga(h[tga_image_type])) {
            refuse(machine, input, message::compressed,
                   "a run-length coded TGA (image type " + std::to_string(h[tga_image_type]) +
                       "); write it uncompressed (ffmpeg: -rle 0)");
        }
        // Any colour map stands between the header and the pixels; an 8-bit
        // picture would be its indices, not grey levels.
        colour_table = h[tga_colour_map_type] != 0;
        f.data_start = tga_header_size + h[tga_id_length];
        width = le16(h + tga_width);
        height = le16(h + tga_height);
        depth = h[tga_depth];
        f.order = (h[tga_descriptor] & tga_top_down_bit) ? RowOrder::top_down : RowOrder::bottom_up;
    }

    if (width > max_bitmap_side || height > max_bitmap_side) {
        const bool top_down_bmp = options.bmp_layout && (h[bmp_height + 3] & 0x80) != 0;
        refuse(machine, input, message::bitmap_too_big,
               top_down_bmp ? std::string("rows stored top to bottom (a negative height) are not read; "
                                          "store them bottom to top")
                            : std::to_string(width) + " x " + std::to_string(height) +
                                  " pixels; at most 1024 x 1024 are read");
    }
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
            refuse(machine, input, message::bad_depth,
                   std::to_string(depth) + " bits per pixel; 8, 16 and 24 are read");
    }
    if (colour_table && (depth == 8 || !options.bmp_layout)) {
        refuse(machine, input, message::colour_table,
               "a colour table (palette) before the pixels; 8-bit pixels are read as grey levels without one");
    }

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
        seek_bitmap(machine, input, f.data_start);
    }
}

void read_strip(platform::Machine& machine, BitmapInput& input, uint16_t strip) {
    const BitmapFrame& f = input.frame;
    if (f.order == RowOrder::top_down) {
        for (unsigned row = 0; row < strip_rows; ++row) {
            read_bitmap_bytes(machine, input, input.strip.rows[row].data(), f.row_bytes);
        }
        return;
    }
    // Stored from the bottom: the strip's four rows start this far in, and the
    // first one stored is the strip's lowest.
    const uint32_t offset =
        f.data_start + uint32_t{static_cast<uint16_t>(f.strips - 1 - strip)} * strip_rows * f.row_bytes;
    seek_bitmap(machine, input, offset);
    for (unsigned row = strip_rows; row-- > 0;) {
        read_bitmap_bytes(machine, input, input.strip.rows[row].data(), f.row_bytes);
    }
}

void close_bitmap(platform::Machine& machine, BitmapInput& input) {
    machine.close_file(input.bitmap_handle);
}

}  // namespace kaz::converter
