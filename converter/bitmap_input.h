// Bitmap input: one TGA or BMP/DIB bitmap, or a list file naming many, read
// header by header and delivered four pixel rows (one strip) at a time from
// the top of the picture down.  A bitmap is never held whole.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "converter/options.h"
#include "converter/strip_rows.h"
#include "platform/machine.h"

namespace kaz::converter {

// A list file is read whole into one buffer; 65,535 bytes or more are refused.
inline constexpr std::size_t list_buffer_size = 65535;
// The two header layouts: 18 bytes of TGA, 54 of BMP/DIB; a BMP/DIB with bit
// fields has its three colour masks in the 12 bytes after those 54.
inline constexpr std::size_t tga_header_size = 18;
inline constexpr std::size_t bmp_header_size = 54;
inline constexpr std::size_t bmp_masks_size = 12;

enum class RowOrder : uint8_t {
    bottom_up,  // BMP/DIB always; TGA with bit 5 of the descriptor clear
    top_down,   // TGA with bit 5 set
};

// What one bitmap's header says, checked and derived anew for every frame.
struct BitmapFrame {
    uint16_t width = 0;
    uint16_t height = 0;
    PixelFormat format = PixelFormat::bgr24;
    bool grey = false;
    uint16_t row_bytes = 0;  // stored bytes of one row, padding included
    uint16_t strips = 0;     // height / 4: a part strip is never coded
    uint16_t blocks_per_strip = 0;
    RowOrder order = RowOrder::bottom_up;
    uint32_t data_start = 0;  // file offset of the first stored row
};

// The list file as read, and where the next name starts.  A name is ended in
// place: its CR becomes the 0 that the open call needs.
struct ListFile {
    std::array<char, list_buffer_size> text{};
    uint16_t length = 0;
    uint32_t position = 0;
    uint16_t handle = 0;
};

struct BitmapInput {
    uint16_t bitmap_handle = 0;  // the open bitmap, until its frame is done
    const char* bitmap_name = "";  // its name, as given (for the cause of a failure)
    // The input's name kept apart: the output name is formed where it stood.
    std::array<char, command_line_size> input_name{};
    ListFile list;
    std::array<uint8_t, bmp_header_size + bmp_masks_size> header{};
    BitmapFrame frame;
    StripRows strip;
};

// Opens the bitmap, or reads the list file whole and takes the layout from its
// first name (the list stays open to the end of the run).  `typed_name` is the
// name as the user typed it, for the cause of a failure (empty: `name`).
void open_input(platform::Machine& machine, const char* name, ConverterOptions& options,
                BitmapInput& input, std::string_view typed_name = {});

// Prints the next name of the list and opens that bitmap; false when the list
// holds no further name ended by a line end (CR LF, or LF alone).
bool next_list_entry(platform::Machine& machine, BitmapInput& input);

// Reads and checks the open bitmap's header and fills input.frame.
void read_bitmap_header(platform::Machine& machine, const ConverterOptions& options,
                        BitmapInput& input);

// Fills input.strip with strip `strip` (0 = top of the picture).
void read_strip(platform::Machine& machine, BitmapInput& input, uint16_t strip);

// Closes the bitmap once its frame is done.
void close_bitmap(platform::Machine& machine, BitmapInput& input);

}  // namespace kaz::converter
