// FFmpeg's text for one of its error codes, for the tools that run its
// libraries (each links libavutil itself).
#pragma once

#include <string>

extern "C" {
#include <libavutil/error.h>
}

namespace kaz::tools {

inline std::string av_error_text(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

}  // namespace kaz::tools
