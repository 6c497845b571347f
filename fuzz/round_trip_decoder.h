// The player's decoder that the round-trip fuzz targets check the encoders
// against, shared by them.
#pragma once

#include <cstdlib>

#include "decoder/frame_decode.h"
#include "stream/code_tables.h"

namespace kaz::fuzz {

// Lives for the whole process: building its tables is the slow part, and a
// record leaves nothing in it that the next could see.
inline kaz::decoder::FrameDecoder& shared_decoder() {
    static kaz::decoder::FrameDecoder decoder;
    if (decoder.version() != kaz::stream::version_3_0 && !decoder.set_version(kaz::stream::version_3_0)) {
        std::abort();
    }
    return decoder;
}

}  // namespace kaz::fuzz
