#include "converter/convert_frame.h"

#include <array>
#include <string>

#include "converter/fail.h"

namespace kaz::converter {

void convert_frame(platform::Machine& machine, const ConverterOptions& options,
                   const encoder::QualitySettings& quality, const ColourTables& colours,
                   BitmapInput& input, encoder::FrameEncoder& encoder) {
    read_bitmap_header(machine, options, input);
    const BitmapFrame& f = input.frame;

    // A side below 4 pixels gives a frame without blocks: the loops below are
    // not entered and the record is header, padding and trailer.
    encoder.begin_frame(f.width, f.height, f.grey, options.frame_time, quality);
    std::array<encoder::BlockPlanes, max_bitmap_side / 4> planes;  // one strip's blocks
    for (uint16_t strip = 0; strip < f.strips; ++strip) {
        read_strip(machine, input, strip);
        encoder.begin_strip();
        convert_strip(colours, input.strip, f.blocks_per_strip, f.format, planes.data());
        for (uint16_t block = 0; block < f.blocks_per_strip; ++block) encoder.encode_block(planes[block]);
        if (encoder.end_strip() != encoder::StripCheck::ok) {
            fail(machine, message::frame_overflow, input.bitmap_name,
                 "its frame outgrows the frame buffer at this quality (strip " + std::to_string(strip + 1) + " of " +
                     std::to_string(f.strips) + ")");
        }
    }
    encoder.finish_frame();
}

}  // namespace kaz::converter
