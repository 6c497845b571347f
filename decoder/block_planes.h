// One rebuilt block: the stream's shared BlockPlanes.
#pragma once

#include "stream/block_planes.h"

namespace kaz::decoder {

using stream::block_pixels;
using stream::block_side;
using stream::BlockPlanes;

}  // namespace kaz::decoder
