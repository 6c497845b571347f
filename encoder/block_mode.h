// Block modes, shared by the luma and the chroma coder: how a block's 4 by 4
// samples are cut into regions before they are sent.
#pragma once

#include <cstdint>

namespace kaz::encoder {

enum class BlockMode : uint8_t {
    whole = 0,       // one region of sixteen pixels
    top_bottom = 1,  // pixels 0..7, then 8..15
    left_right = 2,  // columns 0-1, then columns 2-3
    quadrants = 3,   // TL, BL, BR, TR
    values = 4,      // sixteen single values in serpentine order
};

}  // namespace kaz::encoder
