// The block the coders read, and the shape in which the encoder reports its own
// reconstruction: the stream's shared BlockPlanes.
#pragma once

#include "stream/block_planes.h"

namespace kaz::encoder {

using stream::block_pixels;
using stream::BlockPlanes;

}  // namespace kaz::encoder
