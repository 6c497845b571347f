#include "tools/kazconvert/y4m_source.h"

#include <cerrno>
#include <cstring>


extern "C" {
#include <libavutil/mathematics.h>
#include <libavutil/pixfmt.h>
}

namespace kaz::kazconvert {

namespace {

AVPixelFormat pixel_format(Y4mChroma chroma) {
    switch (chroma) {
        case Y4mChroma::c420: return AV_PIX_FMT_YUV420P;
        case Y4mChroma::c422: return AV_PIX_FMT_YUV422P;
        case Y4mChroma::c444: return AV_PIX_FMT_YUV444P;
        case Y4mChroma::mono: return AV_PIX_FMT_GRAY8;
    }
    return AV_PIX_FMT_YUV420P;
}

}  // namespace

namespace {

ByteReader read_from(std::FILE* in) {
    return [in](uint8_t* to, std::size_t size) { return std::fread(to, 1, size, in); };
}

}  // namespace

Y4mSource::Y4mSource(std::FILE* in) : name_(standard_input_name), reader_(read_from(in)) { start(); }

Y4mSource::Y4mSource(const std::string& path) : name_(path), owned_(std::fopen(path.c_str(), "rb")), reader_(read_from(owned_)) {
    if (owned_ == nullptr) throw InputError(name_, std::strerror(errno));
    try {
        start();
    } catch (...) {
        std::fclose(owned_);
        throw;
    }
}

void Y4mSource::start() {
    if (const std::string error = reader_.read_header(); !error.empty()) throw InputError(name_, error);
    pool_ = av_buffer_pool_init(reader_.header().frame_bytes(), nullptr);
    if (pool_ == nullptr) throw InputError(name_, "out of memory");
}

// Buffers still held by frames in flight keep the pool alive until they return.
Y4mSource::~Y4mSource() {
    av_buffer_pool_uninit(&pool_);
    if (owned_ != nullptr) std::fclose(owned_);
}

bool Y4mSource::next(SourceFrame& out) {
    const Y4mHeader& h = reader_.header();
    FramePtr frame(av_frame_alloc());
    if (!frame) throw InputError(name_, "out of memory");
    frame->buf[0] = av_buffer_pool_get(pool_);
    if (frame->buf[0] == nullptr) throw InputError(name_, "out of memory");
    switch (reader_.read_frame_into(frame->buf[0]->data)) {
        case Y4mReader::Frame::end: return false;
        case Y4mReader::Frame::bad: throw InputError(name_, reader_.error());
        case Y4mReader::Frame::read: break;
    }
    frame->width = static_cast<int>(h.width);
    frame->height = static_cast<int>(h.height);
    frame->format = pixel_format(h.chroma);
    frame->color_range = h.full_range ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;

    // The planes lie one after the other, rows without padding.
    const unsigned chroma_width = h.chroma == Y4mChroma::c444 ? h.width : (h.width + 1) / 2;
    const unsigned chroma_height = h.chroma == Y4mChroma::c420 ? (h.height + 1) / 2 : h.height;
    uint8_t* at = frame->buf[0]->data;
    const int plane_count = h.chroma == Y4mChroma::mono ? 1 : 3;
    for (int p = 0; p < plane_count; ++p) {
        const unsigned w = p == 0 ? h.width : chroma_width;
        const unsigned rows = p == 0 ? h.height : chroma_height;
        frame->data[p] = at;
        frame->linesize[p] = static_cast<int>(w);
        at += std::size_t{w} * rows;
    }

    out.frame = std::move(frame);
    out.still = false;
    out.origin = name_;
    out.start_ms = av_rescale(static_cast<int64_t>(index_), 1000LL * h.rate_den, h.rate_num);
    out.duration_ms = av_rescale(static_cast<int64_t>(index_ + 1), 1000LL * h.rate_den, h.rate_num) - *out.start_ms;
    ++index_;
    return true;
}

}  // namespace kaz::kazconvert
