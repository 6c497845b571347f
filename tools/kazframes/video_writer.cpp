/*
 * Turns rendered frames into a video file or stream with FFmpeg's libraries. FrameConverter lays a
 * frame out in the given pixel format, centred on the video's size; VideoWriter encodes frames and
 * hands the packets to the container. The order is open, then write for each frame, then finish,
 * which brings out what the encoder still holds and closes the output. Times and durations given
 * to write count in time_base_, which open chooses.
 */
#include "tools/kazframes/video_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "tools/common/av_error_text.h"

namespace kaz::tools {

// Adds an opaque alpha, as FFmpeg's palettes hold 32-bit ARGB: 0x123456 becomes 0xFF123456.
std::array<uint32_t, 256> palette_argb(const Palette& palette) {
    std::array<uint32_t, 256> argb{};
    for (unsigned i = 0; i < argb.size(); ++i) argb[i] = 0xFF000000u | palette.rgb[i];
    return argb;
}

namespace {

// Standard output in large writes: a y4m picture of 640 x 480 is 900 KB,
// and the 32 KB writes of libavformat's own pipe output wake the reader
// thirty times a picture.
constexpr int stdout_buffer_bytes = 1 << 20;

// libavformat 61 made the written bytes const.
#if LIBAVFORMAT_VERSION_MAJOR >= 61
using WrittenBytes = const uint8_t*;
#else
using WrittenBytes = uint8_t*;
#endif

// Called by libavformat to empty its buffer. A pipe may take part of the data, so the loop goes on
// from `done`; the result is the whole size or a negative error.
int write_stdout(void*, WrittenBytes data, int size) {
    int done = 0;
    while (done < size) {
        const ssize_t n = ::write(STDOUT_FILENO, data + done, static_cast<std::size_t>(size - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return AVERROR(errno);
        }
        done += static_cast<int>(n);
    }
    return size;
}

AVIOContext* open_stdout() {
    // A larger pipe holds a whole picture or more (refused quietly where not allowed).
    ::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, stdout_buffer_bytes);
    auto* buffer = static_cast<unsigned char*>(av_malloc(stdout_buffer_bytes));
    if (buffer == nullptr) return nullptr;
    AVIOContext* io = avio_alloc_context(buffer, stdout_buffer_bytes, 1, nullptr, nullptr, write_stdout, nullptr);
    if (io == nullptr) av_free(buffer);
    return io;
}

void close_stdout(AVIOContext** io) {
    if (*io == nullptr) return;
    // avio_context_free leaves the buffer alone, and libavformat may have replaced it, so the
    // context's present one is freed. Nothing is flushed here: finish does that first.
    av_freep(&(*io)->buffer);
    avio_context_free(io);
}

AVPixelFormat writer_pixels(const VideoSettings& s) {
    // GIF holds 256 colours: the player's own palette, or 3-3-2 from high colour.
    if (s.format->pixels == AV_PIX_FMT_PAL8 && !s.palette_pixels) return AV_PIX_FMT_BGR8;
    return s.format->pixels;
}

void set_encoder_options(const VideoSettings& s, AVCodecContext* codec, AVDictionary** options) {
    const std::string encoder = s.format->encoder;
    if (encoder == "libx264") {
        av_dict_set(options, "crf", "18", 0);
        av_dict_set(options, "preset", "medium", 0);
    } else if (encoder == "libvpx-vp9") {
        // With libvpx-vp9 a bit rate of 0 lets crf alone set the quality; otherwise the context's
        // default rate would cap it.
        codec->bit_rate = 0;
        av_dict_set(options, "crf", "30", 0);
        av_dict_set(options, "deadline", "good", 0);
        av_dict_set(options, "cpu-used", "4", 0);
        av_dict_set(options, "row-mt", "1", 0);
    } else if (encoder == "ffv1") {
        // Version 3 with slices, so that the slices are coded on several cores.
        av_dict_set(options, "level", "3", 0);
        if (s.width >= 64 && s.height >= 64) av_dict_set(options, "slices", "16", 0);
    }
}

}  // namespace

VideoWriter::VideoWriter() = default;

// Also serves an open that failed halfway, as the free calls accept null. The output is closed
// before the format context, which holds its pointer but would not close it.
VideoWriter::~VideoWriter() {
    av_packet_free(&packet_);
    avcodec_free_context(&codec_);
    if (format_ != nullptr) {
        if (opened_io_) {
            if (to_stdout_) {
                close_stdout(&format_->pb);
            } else {
                avio_closep(&format_->pb);
            }
        }
        avformat_free_context(format_);
    }
}

// On false, what was made so far stays in the members for the destructor.
bool VideoWriter::open(const VideoSettings& s, std::string& error) {
    const AVOutputFormat* container = av_guess_format(s.format->muxer, nullptr, nullptr);
    if (container == nullptr) {
        error = std::string("FFmpeg's libraries here cannot write ") + s.format->muxer;
        return false;
    }
    int rc = avformat_alloc_output_context2(&format_, container, nullptr, nullptr);
    if (rc < 0) {
        error = av_error_text(rc);
        return false;
    }
    const AVCodec* encoder = avcodec_find_encoder_by_name(s.format->encoder);
    if (encoder == nullptr) {
        error = std::string("FFmpeg's libraries here have no ") + s.format->encoder + " encoder";
        return false;
    }
    stream_ = avformat_new_stream(format_, nullptr);
    codec_ = avcodec_alloc_context3(encoder);
    packet_ = av_packet_alloc();
    if (stream_ == nullptr || codec_ == nullptr || packet_ == nullptr) {
        error = "out of memory";
        return false;
    }
    pixels_ = writer_pixels(s);
    if (s.format->constant_rate) {
        // One tick is one frame: 25 frames a second gives 1/25 s.
        time_base_ = av_inv_q(s.frame_rate);
        codec_->framerate = s.frame_rate;
    } else {
        // GIF counts frame delays in hundredths of a second.
        time_base_ = std::string_view(s.format->muxer) == "gif" ? AVRational{1, 100} : AVRational{1, 1000};
    }
    codec_->codec_id = encoder->id;
    codec_->width = static_cast<int>(s.width);
    codec_->height = static_cast<int>(s.height);
    codec_->pix_fmt = pixels_;
    codec_->time_base = time_base_;
    codec_->sample_aspect_ratio = {1, 1};
    codec_->thread_count = 0;
    // Says how the YUV values were made: limited range and BT.601, which is what sws_scale
    // produces from RGB by default. Other tags would make players show shifted colours.
    if (pixels_ == AV_PIX_FMT_YUV420P || pixels_ == AV_PIX_FMT_YUV444P) {
        codec_->color_range = AVCOL_RANGE_MPEG;
        codec_->colorspace = AVCOL_SPC_SMPTE170M;
    }
    // Containers such as MP4 keep the codec's headers once, in their own header; the encoder must
    // know before it is opened.
    if ((container->flags & AVFMT_GLOBALHEADER) != 0) codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    set_encoder_options(s, codec_, &options);
    rc = avcodec_open2(codec_, encoder, &options);
    av_dict_free(&options);
    if (rc < 0) {
        error = std::string("cannot start the ") + s.format->encoder + " encoder: " + av_error_text(rc);
        return false;
    }
    // Copied only after avcodec_open2, which fills in the codec's header bytes.
    rc = avcodec_parameters_from_context(stream_->codecpar, codec_);
    if (rc < 0) {
        error = av_error_text(rc);
        return false;
    }
    // A wish only: writing the header may change the stream's time base, hence the rescaling in
    // drain.
    stream_->time_base = time_base_;
    if (s.format->constant_rate) stream_->avg_frame_rate = stream_->r_frame_rate = s.frame_rate;
    if ((container->flags & AVFMT_NOFILE) == 0) {
        to_stdout_ = s.path == "-";
        if (to_stdout_) {
            format_->pb = open_stdout();
            rc = format_->pb != nullptr ? 0 : AVERROR(ENOMEM);
        } else {
            rc = avio_open(&format_->pb, s.path.c_str(), AVIO_FLAG_WRITE);
        }
        if (rc < 0) {
            error = av_error_text(rc);
            return false;
        }
        opened_io_ = true;
    }
    rc = avformat_write_header(format_, nullptr);
    if (rc < 0) {
        error = "cannot write the " + std::string(s.format->name) + " header: " + av_error_text(rc);
        return false;
    }
    header_written_ = true;
    return true;
}

// Takes packets until the encoder wants another frame (EAGAIN) or, after the flush, has no more
// (EOF). An encoder may hold frames back, so one write can yield no packet or several.
bool VideoWriter::drain(std::string& error) {
    for (;;) {
        int rc = avcodec_receive_packet(codec_, packet_);
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
        if (rc < 0) {
            error = "encoding failed: " + av_error_text(rc);
            return false;
        }
        // Packets may come out in another order than the frames went in, so the duration is found
        // by pts, still in time_base_ here. It is used just where the encoder gave none; erasing
        // keeps the map from growing with the video.
        const auto known = durations_.find(packet_->pts);
        if (known != durations_.end()) {
            if (packet_->duration <= 0) packet_->duration = known->second;
            durations_.erase(known);
        }
        packet_->stream_index = stream_->index;
        av_packet_rescale_ts(packet_, time_base_, stream_->time_base);
        // Takes over the packet's data and leaves packet_ blank, ready for the next receive.
        rc = av_interleaved_write_frame(format_, packet_);
        if (rc < 0) {
            error = "write error: " + av_error_text(rc);
            return false;
        }
    }
}

// `time` is also the key of the duration, so each frame needs its own. Draining after each frame
// leaves the encoder room for the next.
bool VideoWriter::write(AVFrame* frame, int64_t time, int64_t duration, std::string& error) {
    frame->pts = time;
    durations_[time] = duration;
#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(57, 30, 100)
    frame->duration = duration;
#else
    frame->pkt_duration = duration;
#endif
    const int rc = avcodec_send_frame(codec_, frame);
    if (rc < 0) {
        error = "encoding failed: " + av_error_text(rc);
        return false;
    }
    return drain(error);
}

bool VideoWriter::finish(std::string& error) {
    // A null frame starts the flush; EOF means that it was started before, and the drain goes on.
    int rc = avcodec_send_frame(codec_, nullptr);
    if (rc < 0 && rc != AVERROR_EOF) {
        error = "encoding failed: " + av_error_text(rc);
        return false;
    }
    if (!drain(error)) return false;
    rc = av_write_trailer(format_);
    if (rc < 0) {
        error = "write error: " + av_error_text(rc);
        return false;
    }
    if (opened_io_) {
        // Errors of buffered writes may show only once flushed. They are kept in the context, so
        // they are read before closing frees it.
        avio_flush(format_->pb);
        const int io_error = format_->pb->error;
        if (to_stdout_) {
            close_stdout(&format_->pb);
            rc = 0;
        } else {
            rc = avio_closep(&format_->pb);
        }
        opened_io_ = false;
        if (io_error < 0 || rc < 0) {
            error = "write error: " + av_error_text(io_error < 0 ? io_error : rc);
            return false;
        }
    }
    return true;
}

FrameConverter::FrameConverter(const VideoSettings& settings, AVPixelFormat pixels)
    : settings_(settings), pixels_(pixels) {
    // Black in the palette, for the border around a smaller frame.
    for (unsigned i = 0; i < settings.palette.size(); ++i) {
        // Entries are ARGB, so the alpha is masked off: 0xFF000000 counts as black. The first
        // match wins; with none, black_index_ keeps its initial value.
        if ((settings.palette[i] & 0xFFFFFFu) == 0) {
            black_index_ = static_cast<uint8_t>(i);
            break;
        }
    }
}

FrameConverter::~FrameConverter() {
    av_frame_free(&frame_);
    sws_freeContext(scale_);
}

namespace {

// Copies `source` (w x h, `bpp` bytes a pixel) centred onto the canvas (W x H).
void place_centred(const uint8_t* source, uint32_t w, uint32_t h, uint32_t bpp, uint8_t* canvas, uint32_t W,
                   uint32_t H) {
    // Signed, as a source larger than the canvas gives a negative offset. 320 x 200 on 640 x 480
    // starts at column 160, row 140; 800 x 600 gives -80 and -60, so 80 columns and 60 rows are
    // skipped at the left and top.
    const int64_t dx = (int64_t{W} - w) / 2, dy = (int64_t{H} - h) / 2;
    const uint32_t sx = dx < 0 ? static_cast<uint32_t>(-dx) : 0, sy = dy < 0 ? static_cast<uint32_t>(-dy) : 0;
    const uint32_t cx = dx > 0 ? static_cast<uint32_t>(dx) : 0, cy = dy > 0 ? static_cast<uint32_t>(dy) : 0;
    // For the 800-wide source this is min(720, 640) = 640 columns, so 80 are cut at the right too.
    const uint32_t cols = std::min(w - sx, W - cx), rows = std::min(h - sy, H - cy);
    for (uint32_t r = 0; r < rows; ++r) {
        std::memcpy(canvas + (std::size_t{cy + r} * W + cx) * bpp, source + (std::size_t{sy + r} * w + sx) * bpp,
                    std::size_t{cols} * bpp);
    }
}

}  // namespace

// The frame returned belongs to the converter and is filled anew by the next call; null means
// failure, with the reason in `error`.
AVFrame* FrameConverter::convert(const FrameRenderer& frame, std::string& error) {
    const uint32_t W = settings_.width, H = settings_.height;
    if (frame_ == nullptr) {
        frame_ = av_frame_alloc();
        if (frame_ == nullptr) {
            error = "out of memory";
            return nullptr;
        }
        frame_->format = pixels_;
        frame_->width = static_cast<int>(W);
        frame_->height = static_cast<int>(H);
        const int rc = av_frame_get_buffer(frame_, 0);
        if (rc < 0) {
            error = av_error_text(rc);
            return nullptr;
        }
    }
    // The encoder or muxer may still hold the last picture.
    const int rc = av_frame_make_writable(frame_);
    if (rc < 0) {
        error = av_error_text(rc);
        return nullptr;
    }

    if (pixels_ == AV_PIX_FMT_PAL8) {
        const Pixels& s = frame.pixels();
        const uint8_t* indices = s.bytes.data();
        if (s.width != W || s.height != H) {
            canvas_.assign(std::size_t{W} * H, black_index_);
            place_centred(s.bytes.data(), s.width, s.height, 1, canvas_.data(), W, H);
            indices = canvas_.data();
        }
        for (uint32_t r = 0; r < H; ++r) {
            // Row by row, since FFmpeg may pad its rows: linesize can be more than W.
            std::memcpy(frame_->data[0] + std::size_t{r} * frame_->linesize[0], indices + std::size_t{r} * W, W);
        }
        std::memcpy(frame_->data[1], settings_.palette.data(), 256 * 4);
        return frame_;
    }

    const Image& picture = frame.picture();
    const uint8_t* rgb = picture.bytes.data();
    if (picture.width != W || picture.height != H) {
        canvas_.assign(std::size_t{W} * H * 3, 0);
        place_centred(picture.bytes.data(), picture.width, picture.height, 3, canvas_.data(), W, H);
        rgb = canvas_.data();
    }
    if (pixels_ == AV_PIX_FMT_RGB24) {
        for (uint32_t r = 0; r < H; ++r) {
            std::memcpy(frame_->data[0] + std::size_t{r} * frame_->linesize[0], rgb + std::size_t{r} * W * 3,
                        std::size_t{W} * 3);
        }
        return frame_;
    }
    // Reuses the context while size and formats stay the same. Both sizes are equal, so the
    // picture changes its pixel format but is not resized.
    scale_ = sws_getCachedContext(scale_, static_cast<int>(W), static_cast<int>(H), AV_PIX_FMT_RGB24,
                                  static_cast<int>(W), static_cast<int>(H), pixels_,
                                  SWS_BILINEAR | SWS_ACCURATE_RND | SWS_BITEXACT, nullptr, nullptr, nullptr);
    if (scale_ == nullptr) {
        error = "cannot convert the pictures to the encoder's pixel format";
        return nullptr;
    }
    const uint8_t* source[1] = {rgb};
    const int stride[1] = {static_cast<int>(W * 3)};
    sws_scale(scale_, source, stride, 0, static_cast<int>(H), frame_->data, frame_->linesize);
    return frame_;
}

}  // namespace kaz::tools
