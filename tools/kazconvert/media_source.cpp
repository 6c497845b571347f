/*
 * Decodes one input through FFmpeg and hands out its pictures one per call. The constructor opens
 * the file, picks a video stream, opens its decoder and works out a default frame duration and,
 * where it can, a frame count. next() then moves packets from the demuxer to the decoder until a
 * frame comes out, and drains the decoder once the file ends. For timed sources it also turns
 * stream timestamps into milliseconds from the first frame, using state carried from call to call.
 */
#include "tools/kazconvert/media_source.h"

#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

#include "tools/common/av_error_text.h"

namespace kaz::kazconvert {

using tools::av_error_text;

namespace {

constexpr AVRational milliseconds{1, 1000};

int64_t frame_duration(const AVFrame* f) {
#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(57, 30, 100)
    return f->duration;
#else
    return f->pkt_duration;
#endif
}

// Demuxers that read one picture a file rather than a timed stream.
bool is_picture_demuxer(const char* name) {
    const std::string n = name;
    return n == "image2" || n.ends_with("_pipe");
}

}  // namespace

MediaSource::MediaSource(const MediaLibraries& libraries, const std::string& path, MediaKind kind,
                         unsigned decoder_threads)
    : lib_(libraries), path_(path) {
    // A pattern such as frame%04d.png is no file that could be probed, so its demuxer is named
    // outright; null leaves the choice to probing.
    const AVInputFormat* forced = kind == MediaKind::sequence ? lib_.find_input_format("image2") : nullptr;
    AVDictionary* open_options = nullptr;
    // Local files only: a playlist or a concat list inside a file must not
    // make us fetch or open anything else.
    av_dict_set(&open_options, "protocol_whitelist", "file", 0);
    const int opened = lib_.open_input(&format_, path.c_str(), forced, &open_options);
    av_dict_free(&open_options);
    if (opened < 0) {
        format_ = nullptr;
        fail(av_error_text(opened));
    }
    if (const int r = lib_.find_stream_info(format_, nullptr); r < 0) fail(av_error_text(r));

    const AVCodec* decoder = nullptr;
    stream_index_ = lib_.find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (stream_index_ == AVERROR_DECODER_NOT_FOUND) {
        fail("no decoder for its pictures");
    }
    if (stream_index_ < 0) fail("no video or picture in it");
    const AVStream* stream = format_->streams[stream_index_];

    codec_ = lib_.alloc_context(decoder);
    packet_ = lib_.packet_alloc();
    if (codec_ == nullptr || packet_ == nullptr) fail("out of memory");
    if (const int r = lib_.parameters_to_context(codec_, stream->codecpar); r < 0) fail(av_error_text(r));
    codec_->thread_count = static_cast<int>(decoder_threads);
    if (const int r = lib_.open_codec(codec_, decoder, nullptr); r < 0) fail(av_error_text(r));

    still_ = kind != MediaKind::automatic || is_picture_demuxer(format_->iformat->name);
    const AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
    if (rate.num > 0 && rate.den > 0) {
        // Milliseconds a frame: 25/1 gives 40 and 30000/1001 gives 33. A rate such as 3000/1 would
        // round to 0, hence the floor of 1.
        default_duration_ms_ = std::max<int64_t>(1, av_rescale(1000, rate.den, rate.num));
    }
    // The container's own count is preferred. Failing that, a lone picture counts as one, and a
    // timed stream or a sequence is estimated from its length: 10 s at 25 a second gives 250. With
    // none of these the count stays empty.
    if (stream->nb_frames > 0) {
        frame_count_ = static_cast<uint64_t>(stream->nb_frames);
    } else if (still_ && kind != MediaKind::sequence) {
        frame_count_ = 1;
    } else if (format_->duration > 0 && rate.num > 0 && rate.den > 0) {
        frame_count_ = static_cast<uint64_t>(
            std::llround(static_cast<double>(format_->duration) / AV_TIME_BASE * rate.num / rate.den));
    }
}

MediaSource::~MediaSource() {
    lib_.packet_free(&packet_);
    lib_.free_context(&codec_);
    lib_.close_input(&format_);
}

void MediaSource::fail(const std::string& cause) const { throw InputError(path_, cause); }

bool MediaSource::next(SourceFrame& out) {
    FramePtr frame(av_frame_alloc());
    if (!frame) fail("out of memory");
    while (!ended_) {
        const int received = lib_.receive_frame(codec_, frame.get());
        if (received == 0) break;
        if (received == AVERROR_EOF) {
            ended_ = true;
            return false;
        }
        if (received != AVERROR(EAGAIN)) fail("damaged picture data (" + av_error_text(received) + ")");
        // The decoder wants more input but the end was already sent, so there is nothing left to
        // give it.
        if (flushing_) {
            ended_ = true;
            return false;
        }
        const int read = lib_.read_frame(format_, packet_);
        if (read == AVERROR_EOF) {
            flushing_ = true;
            // A null packet tells the decoder that input is over; frames it held back for
            // reordering then come out through receive_frame until it reports the end.
            lib_.send_packet(codec_, nullptr);
            continue;
        }
        if (read < 0) fail("cannot read it (" + av_error_text(read) + ")");
        if (packet_->stream_index == stream_index_) {
            const int sent = lib_.send_packet(codec_, packet_);
            lib_.packet_unref(packet_);
            if (sent < 0 && sent != AVERROR(EAGAIN)) fail("damaged picture data (" + av_error_text(sent) + ")");
        } else {
            lib_.packet_unref(packet_);
        }
    }
    if (ended_) return false;

    out.origin = path_;
    out.still = still_;
    out.start_ms.reset();
    out.duration_ms.reset();
    if (!still_) {
        const AVRational time_base = format_->streams[stream_index_]->time_base;
        const int64_t ts = frame->best_effort_timestamp;
        // Fallback for a frame with no timestamp: 0 for the first, then one default duration after
        // the last start, so 80 follows 40 at 25 frames a second.
        int64_t start_ms = last_start_ms_ < 0 ? 0 : last_start_ms_ + default_duration_ms_;
        if (ts != AV_NOPTS_VALUE) {
            if (!have_first_timestamp_) {
                first_timestamp_ = ts;
                have_first_timestamp_ = true;
            }
            // Times count from the first timestamp seen: with a 1/90000 time base, 93600 after a
            // first 90000 gives 3600 ticks, or 40 ms.
            start_ms = av_rescale_q(ts - first_timestamp_, time_base, milliseconds);
        }
        // Timestamps that run backwards are held at the last one.
        if (start_ms < last_start_ms_) start_ms = last_start_ms_;
        last_start_ms_ = start_ms;
        out.start_ms = start_ms;
        if (const int64_t d = frame_duration(frame.get()); d > 0) {
            out.duration_ms = av_rescale_q(d, time_base, milliseconds);
        } else {
            out.duration_ms = default_duration_ms_;
        }
    }
    out.frame = std::move(frame);
    return true;
}

}  // namespace kaz::kazconvert
