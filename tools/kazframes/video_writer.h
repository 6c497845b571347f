// Writes pictures into a video file or onto standard output through
// libavformat and libavcodec, in process.
//
// The writer takes frames already in its pixel format (a FrameConverter per
// worker thread makes them) and their times: milliseconds from the start for
// a variable-rate container, frame ticks of the --fps rate for a constant
// one.  Pictures are encoded and written in the order given.
#pragma once

#include <array>
#include <map>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/rational.h>
}

#include "tools/kazframes/frame_render.h"
#include "tools/kazframes/video_formats.h"

struct AVFormatContext;
struct AVCodecContext;
struct AVStream;
struct AVPacket;
struct SwsContext;

namespace kaz::tools {

struct VideoSettings {
    const VideoFormat* format = nullptr;
    std::string path;              // "-" for standard output
    uint32_t width = 0;            // the picture every frame is placed on
    uint32_t height = 0;
    AVRational frame_rate{25, 1};  // constant-rate containers only
    bool palette_pixels = false;   // 256-colour mode: pal8 pictures carry the player's palette
    std::array<uint32_t, 256> palette{};  // 0xAARRGGBB, for pal8
};

class VideoWriter {
public:
    VideoWriter();
    ~VideoWriter();
    VideoWriter(const VideoWriter&) = delete;
    VideoWriter& operator=(const VideoWriter&) = delete;

    bool open(const VideoSettings& settings, std::string& error);
    AVPixelFormat pixel_format() const { return pixels_; }
    // What `write`'s times count: 1/1000 s, or 1/fps for a constant rate.
    AVRational time_base() const { return time_base_; }

    // `duration` in the same units.  Times must increase.
    bool write(AVFrame* frame, int64_t time, int64_t duration, std::string& error);
    // Drains the encoder, writes the trailer and closes the output.
    bool finish(std::string& error);

private:
    // Writes every packet the encoder has ready.
    bool drain(std::string& error);

    AVFormatContext* format_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    AVStream* stream_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVPixelFormat pixels_ = AV_PIX_FMT_NONE;
    AVRational time_base_{1, 1000};
    bool opened_io_ = false;
    bool to_stdout_ = false;
    bool header_written_ = false;
    // Each picture's duration by its time, for the packets of encoders that
    // do not carry it over (a container needs the last one's).
    std::map<int64_t, int64_t> durations_;
};

// Places a frame's picture on the writer's picture size (centred, black
// around, cut where it is larger, as the player centres a frame) and turns
// it into the writer's pixel format.  One per worker thread.
class FrameConverter {
public:
    FrameConverter(const VideoSettings& settings, AVPixelFormat pixels);
    ~FrameConverter();
    FrameConverter(const FrameConverter&) = delete;
    FrameConverter& operator=(const FrameConverter&) = delete;

    // The returned frame stays valid until the next call.
    AVFrame* convert(const FrameRenderer& frame, std::string& error);

private:
    const VideoSettings& settings_;
    AVPixelFormat pixels_;
    AVFrame* frame_ = nullptr;
    SwsContext* scale_ = nullptr;
    std::vector<uint8_t> canvas_;  // RGB, or palette indices, at the picture size
    uint8_t black_index_ = 0;
};

// The player's palette as 0xAARRGGBB entries.
std::array<uint32_t, 256> palette_argb(const Palette& palette);

}  // namespace kaz::tools
