// A whole kazframes run: the stream read record by record, frames decoded
// on every core and written in order to PNG files or a video.
#pragma once

#include "tools/kazframes/frames_options.h"

namespace kaz::tools {

// Returns the exit status: 0, or 1 on bad input, damage or a failed write.
int run_frames(const FramesOptions& options);

}  // namespace kaz::tools
