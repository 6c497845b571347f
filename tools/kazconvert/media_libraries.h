// FFmpeg's demuxers and decoders (libavformat, libavcodec), loaded when the
// first INPUT that needs them is opened.  With their own dependencies they are
// some 130 shared libraries, and loading them at start-up took about 50 ms of
// every run, also of runs that read YUV4MPEG2 alone (our own reader) and need
// only libswscale and libavutil.
#pragma once

#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace kaz::kazconvert {

// The calls of the two libraries that the media source makes.  Loaded once
// per run (the handles stay open until the object goes); throws InputError,
// naming `for_file`, when the libraries cannot be loaded.
struct MediaLibraries {
    explicit MediaLibraries(const std::string& for_file);
    ~MediaLibraries();
    MediaLibraries(const MediaLibraries&) = delete;
    MediaLibraries& operator=(const MediaLibraries&) = delete;

    decltype(&::av_find_input_format) find_input_format = nullptr;
    decltype(&::avformat_open_input) open_input = nullptr;
    decltype(&::avformat_find_stream_info) find_stream_info = nullptr;
    decltype(&::av_find_best_stream) find_best_stream = nullptr;
    decltype(&::av_read_frame) read_frame = nullptr;
    decltype(&::avformat_close_input) close_input = nullptr;
    decltype(&::avcodec_alloc_context3) alloc_context = nullptr;
    decltype(&::avcodec_parameters_to_context) parameters_to_context = nullptr;
    decltype(&::avcodec_open2) open_codec = nullptr;
    decltype(&::avcodec_send_packet) send_packet = nullptr;
    decltype(&::avcodec_receive_frame) receive_frame = nullptr;
    decltype(&::avcodec_free_context) free_context = nullptr;
    decltype(&::av_packet_alloc) packet_alloc = nullptr;
    decltype(&::av_packet_unref) packet_unref = nullptr;
    decltype(&::av_packet_free) packet_free = nullptr;

private:
    void* format_library_ = nullptr;
    void* codec_library_ = nullptr;
};

}  // namespace kaz::kazconvert
