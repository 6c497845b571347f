// One bitmap into one frame record: the bitmap reader, the colour conversion
// and the frame encoder taking turns strip by strip.
#pragma once

#include "converter/bitmap_input.h"
#include "converter/colour_conversion.h"
#include "converter/options.h"
#include "encoder/frame_encoder.h"
#include "platform/machine.h"

namespace kaz::converter {

// Reads the open bitmap and codes it into the encoder's frame buffer; the
// finished record is encoder.record().  The bitmap stays open until its
// record is written, so that the first record's create sees it as a file the
// run reads.
void convert_frame(platform::Machine& machine, const ConverterOptions& options,
                   const encoder::QualitySettings& quality, const ColourTables& colours,
                   BitmapInput& input, encoder::FrameEncoder& encoder);

}  // namespace kaz::converter
