/*
 * Holds the table of video outputs and the lookups over it: by name, by a file's extension, and as
 * text for --help and messages. The texts are built from the same table that the lookups search,
 * so a new row appears in them by itself. Lookups return pointers into that constant table, valid
 * for the whole run and not to be freed.
 */
#include "tools/kazframes/video_formats.h"

#include <array>
#include <cctype>

namespace kaz::tools {

namespace {

// GIF takes the player's own 256-colour palette in modes 101h-105h (and is
// lossless there); in the 65,536-colour modes it is cut to 3-3-2 colour.
constexpr std::array<VideoFormat, 9> formats{{
    {"mkv", "matroska", "ffv1", AV_PIX_FMT_BGR0, false, true, false,
     "Matroska, FFV1 RGB: lossless, each frame's own time"},
    {"mp4", "mp4", "libx264", AV_PIX_FMT_YUV420P, false, false, false,
     "MPEG-4, H.264 (CRF 18, 4:2:0): for players and editors, each frame's own time"},
    {"webm", "webm", "libvpx-vp9", AV_PIX_FMT_YUV420P, false, false, false,
     "WebM, VP9 (CRF 30, 4:2:0): for browsers, each frame's own time"},
    {"avi", "avi", "utvideo", AV_PIX_FMT_GBRP, true, true, false,
     "AVI, Ut Video RGB: lossless, frames repeated to --fps"},
    {"gif", "gif", "gif", AV_PIX_FMT_PAL8, false, true, false,
     "animated GIF, the player's palette: lossless in 256 colours, frame times in 10 ms"},
    {"apng", "apng", "apng", AV_PIX_FMT_RGB24, false, true, false,
     "animated PNG, RGB: lossless, each frame's own time"},
    {"y4m", "yuv4mpegpipe", "wrapped_avframe", AV_PIX_FMT_YUV444P, true, false, true,
     "YUV4MPEG2, 4:4:4 (BT.601, limited range): frames repeated to --fps"},
    {"rawvideo", "rawvideo", "rawvideo", AV_PIX_FMT_RGB24, true, true, true,
     "raw RGB24 pictures back to back, no header: frames repeated to --fps"},
    {"nut", "nut", "rawvideo", AV_PIX_FMT_RGB24, false, true, true,
     "NUT, raw RGB24: lossless, each frame's own time"},
}};

// Ignores case, so "clip.MP4" finds mp4. The casts matter because tolower is undefined for a
// negative char.
bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

}  // namespace

const VideoFormat* video_format_named(std::string_view name) {
    for (const VideoFormat& f : formats) {
        if (same_name(f.name, name)) return &f;
    }
    return nullptr;
}

const VideoFormat* video_format_for_file(std::string_view path) {
    const std::size_t dot = path.rfind('.');
    const std::size_t slash = path.rfind('/');
    // A dot before the last slash belongs to a directory: in "out.d/clip" the dot is at 3 and the
    // slash at 5, so there is no extension.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return nullptr;
    const std::string_view extension = path.substr(dot + 1);
    // Raw pictures and NUT are for pipes; as files they would be named by --format.
    const VideoFormat* f = video_format_named(extension);
    return f != nullptr && !same_name(extension, "rawvideo") && !same_name(extension, "nut") ? f : nullptr;
}

std::string video_format_help() {
    std::string text;
    for (const VideoFormat& f : formats) {
        // Asked of the lookup itself, so that the help offers as files only what an extension can
        // choose: y4m gets both forms, nut just the pipe form.
        const bool file = video_format_for_file("." + std::string(f.name)) != nullptr;
        std::string label = file ? "." + std::string(f.name) : "";
        if (f.pipe) label += std::string(file ? ", " : "") + "- --format " + f.name;
        // Pads to a 26-character column, and would cut a longer label; ".y4m, - --format y4m"
        // takes 20.
        label.resize(26, ' ');
        text += "  " + label + f.about + "\n";
    }
    return text;
}

std::string pipe_format_names() {
    std::string names;
    std::size_t count = 0, seen = 0;
    // Counted first, so that the last name can be told from the others: with three, the second is
    // preceded by ", " and the third by " or ".
    for (const VideoFormat& f : formats) count += f.pipe ? 1 : 0;
    for (const VideoFormat& f : formats) {
        if (!f.pipe) continue;
        ++seen;
        if (!names.empty()) names += seen == count ? " or " : ", ";
        names += f.name;
    }
    return names;
}

}  // namespace kaz::tools
