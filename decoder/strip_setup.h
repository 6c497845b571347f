// What decode_strip and decode_strip_pair both work out at a strip's start:
// where its blocks go, whether it is drawn at all, and the predictors the
// next strip starts from.
#pragma once

#include <algorithm>
#include <cstdint>

#include "decoder/strip_decoder.h"
#include "decoder/strip_output.h"

namespace kaz::decoder {

// The bytes of each line that may be written; blocks never pass its end.
inline StripTarget strip_target(const StripContext& context) {
    StripTarget target;
    target.strip = context.strip;
    target.pitch = context.pitch;
    target.x = context.left_offset;
    target.line_limit = std::min<uint32_t>({context.line_bytes, context.pitch, max_line_bytes});
    target.first_strip = context.first_strip_flag;
    return target;
}

// A strip above the screen, or one whose first block does not fit its
// line, is parsed and not drawn.
inline bool strip_drawn(const StripDecoder& decoder, const StripContext& context, const StripTarget& target) {
    return context.current_line >= 0 && context.strip != nullptr &&
           uint32_t{context.left_offset} + drawn_block_bytes(decoder.variant) <= target.line_limit;
}

// The strip's first block starts the next strip: its first luma value and
// the chroma predictors as its chroma left them.
inline void keep_strip_start(Predictors& p) { p.strip_start = {p.first_luma, p.u, p.v}; }

}  // namespace kaz::decoder
