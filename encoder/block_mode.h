// Block modes, shared by the luma and the chroma coder: how a block's 4 by 4
// samples are cut into regions before they are sent.
#pragma once

#include <cstdint>

#include "stream/block_grammar.h"

namespace kaz::encoder {

// The grammar's modes (stream/block_grammar.h) under the encoder's names.
enum class BlockMode : uint8_t {
    whole = stream::mode_whole,            // one region of sixteen pixels
    top_bottom = stream::mode_halves_tb,   // pixels 0..7, then 8..15
    left_right = stream::mode_halves_lr,   // columns 0-1, then columns 2-3
    quadrants = stream::mode_quadrants,    // TL, BL, BR, TR
    values = stream::mode_sixteen,         // sixteen single values in serpentine order
};

}  // namespace kaz::encoder
