// One frame as a PNG file.
#pragma once

#include <cstdio>
#include <string>

#include "kaz/kaz.h"

namespace kaz::tools {

// Writes the frame to an open file; false and why on failure.  In the
// 256-colour variants the picture is the player's palette indices with the
// palette (a third of the data to compress, the same colours); otherwise
// RGB.  Compressed at zlib level 2: the pictures are for looking at and for
// other tools, and the default level costs about twice the time for a
// third less.
bool write_png(std::FILE* file, const Pixels& pixels, const Image& rgb, const Palette& palette, std::string& error);

}  // namespace kaz::tools
