// The command line of kazframes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/kazframes/command_line.h"
#include "tools/kazframes/frame_render.h"
#include "tools/kazframes/video_formats.h"

namespace kaz::tools {

struct FramesOptions {
    std::string stream;
    std::string out;
    ViewChoice view;
    bool planes = false;
    bool raw = false;
    const VideoFormat* format = nullptr;  // nullptr: PNG files in the folder OUT
    bool to_stdout = false;               // OUT is "-"
    int fps_num = 0;                      // 0: not given
    int fps_den = 1;
    bool keep_going = false;
    unsigned threads = 0;  // 0: every core
};

// Reads the arguments (without the program name).  On `bad`, `message`
// holds the complaint, without the program's name or the usage line.
ParseOutcome parse_frames_options(const std::vector<std::string>& args, FramesOptions& options,
                                  std::string& message);

extern const char* const frames_usage;
std::string frames_help();

}  // namespace kaz::tools
