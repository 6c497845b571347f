// Frames of anything FFmpeg's libraries read, decoded in process: videos,
// animated pictures, single pictures and image sequence patterns.
#pragma once

#include <string>

#include "tools/kazconvert/input_source.h"
#include "tools/kazconvert/media_libraries.h"

struct AVFormatContext;
struct AVCodecContext;
struct AVPacket;

namespace kaz::kazconvert {

enum class MediaKind : uint8_t {
    automatic,  // whatever the file is; still pictures are told apart by their demuxer
    picture,    // one picture file (from a folder or a list): always still
    sequence,   // an image sequence pattern such as frame%04d.png: still pictures
};

class MediaSource final : public InputSource {
public:
    // Opens and probes the file; throws InputError.  decoder_threads 0 lets
    // the decoder choose.  `libraries` must outlive the source.
    MediaSource(const MediaLibraries& libraries, const std::string& path, MediaKind kind, unsigned decoder_threads);
    ~MediaSource() override;
    MediaSource(const MediaSource&) = delete;
    MediaSource& operator=(const MediaSource&) = delete;

    bool next(SourceFrame& out) override;
    std::optional<uint64_t> frame_count() const override { return frame_count_; }

private:
    [[noreturn]] void fail(const std::string& cause) const;

    const MediaLibraries& lib_;
    std::string path_;
    AVFormatContext* format_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    AVPacket* packet_ = nullptr;
    int stream_index_ = -1;
    bool still_ = false;
    bool flushing_ = false;
    bool ended_ = false;
    int64_t first_timestamp_ = 0;
    bool have_first_timestamp_ = false;
    int64_t last_start_ms_ = -1;
    int64_t default_duration_ms_ = 40;
    std::optional<uint64_t> frame_count_;
};

}  // namespace kaz::kazconvert
