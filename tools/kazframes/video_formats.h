// The video outputs kazframes writes through FFmpeg's libraries: one
// container, encoder and pixel format per kind, chosen by OUT's extension
// or by --format.
#pragma once

#include <string>
#include <string_view>

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace kaz::tools {

struct VideoFormat {
    const char* name;       // --format value, and the extension without its dot
    const char* muxer;      // libavformat's name for the container
    const char* encoder;    // libavcodec's name for the codec
    AVPixelFormat pixels;   // what the encoder is given
    bool constant_rate;     // frames are repeated to --fps
    bool lossless;          // every pixel as the player shows it
    bool pipe;              // may be written to standard output
    const char* about;      // one line for --help
};

// By --format name (also "mkv", "mp4", ... for files); nullptr if unknown.
const VideoFormat* video_format_named(std::string_view name);
// By the extension of a file name (".mp4" ...); nullptr if it has none of ours.
const VideoFormat* video_format_for_file(std::string_view path);
// The --help lines that list every kind, one per line.
std::string video_format_help();
// The names --format takes on a pipe, for messages: "y4m, rawvideo or nut".
std::string pipe_format_names();

}  // namespace kaz::tools
