// One RGB picture as a PNG file.
#pragma once

#include <cstdio>
#include <string>

#include "tools/kazframes/frame_render.h"

namespace kaz::tools {

// Writes the picture to an open file; false and why on failure.  Compressed
// at a low zlib level: the pictures are for looking at and for other tools,
// and the default level costs several times the time for a few per cent.
bool write_png(std::FILE* file, const Image& picture, std::string& error);  // rgb24

}  // namespace kaz::tools
