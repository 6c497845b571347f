// A folder of pictures as INPUT: its picture files in natural order, where
// runs of digits compare by their value (frame2 before frame10) and letters
// without regard to case.
#pragma once

#include <string>
#include <vector>

namespace kaz::kazconvert {

// True when `a` sorts before `b` in natural order.
bool natural_less(const std::string& a, const std::string& b);

// Whether the file name has a picture extension (png, bmp, dib, tga, jpg,
// jpeg, gif, webp, tif, tiff, ppm, pgm, pnm, pcx, sgi, qoi, exr, ...).
bool is_picture_name(const std::string& name);

// The folder's picture files (not its subfolders), in natural order, as paths.
// Throws InputError when it cannot be read or holds no picture.
std::vector<std::string> list_picture_folder(const std::string& folder);

}  // namespace kaz::kazconvert
