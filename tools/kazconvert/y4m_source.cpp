/*
 * Turns a YUV4MPEG2 stream into AVFrames with millisecond times. Construction parses the header
 * and fixes one layout for every frame: plane offsets, line sizes, buffer pool and, for a regular
 * file, a shared handle. For such a file, next only checks the FRAME line and hands out a
 * PendingRead, and the free functions later claim a buffer and fill it with pread, which leaves
 * the file position alone. For a pipe, next fills the buffer itself, in stream order. The class
 * throws InputError, while the free functions return a message that is empty on success.
 */
#include "tools/kazconvert/y4m_source.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern "C" {
#include <libavutil/mathematics.h>
#include <libavutil/pixdesc.h>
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

// The lambda holds only the pointer, so it can be made from a null one: the path constructor
// throws before anything calls it.
ByteReader read_from(std::FILE* in) {
    return [in](uint8_t* to, std::size_t size) { return std::fread(to, 1, size, in); };
}

}  // namespace

Y4mSource::Y4mSource(std::FILE* in) : name_(standard_input_name), reader_(read_from(in)) { start(in); }

Y4mSource::Y4mSource(const std::string& path) : name_(path), owned_(std::fopen(path.c_str(), "rb")), reader_(read_from(owned_)) {
    if (owned_ == nullptr) throw InputError(name_, std::strerror(errno));
    try {
        start(owned_);
    } catch (...) {
        // A constructor that throws runs no destructor, so the file has to be closed here.
        std::fclose(owned_);
        throw;
    }
}

void Y4mSource::start(std::FILE* in) {
    if (const std::string error = reader_.read_header(); !error.empty()) throw InputError(name_, error);
    // Buffers still held by frames in flight keep the pool alive until they
    // return, and frames still to be read hold it here.
    const Y4mHeader& h = reader_.header();
    layout_.pool = std::shared_ptr<AVBufferPool>(av_buffer_pool_init(h.frame_bytes(), nullptr),
                                                 [](AVBufferPool* pool) { av_buffer_pool_uninit(&pool); });
    if (layout_.pool == nullptr) throw InputError(name_, "out of memory");
    // The planes one after the other, as in the file.
    std::size_t plane_at = 0;
    for (int p = 0; p < h.plane_count(); ++p) {
        const unsigned w = p == 0 ? h.width : h.chroma_width();
        const unsigned rows = p == 0 ? h.height : h.chroma_height();
        // A 4 x 4 luma plane with two 2 x 2 chroma planes gets the offsets 0, 16 and 20. There is
        // no padding, so a line size equals the plane's width.
        layout_.plane_offset[p] = plane_at;
        layout_.linesize[p] = static_cast<int>(w);
        plane_at += std::size_t{w} * rows;
    }
    layout_.bytes = h.frame_bytes();
    struct stat st {};
    // ftello counts the bytes taken from the stream, not those stdio has read ahead, so this is
    // the position just after the header. On a pipe it fails with -1.
    const off_t at = ftello(in);
    if (fstat(fileno(in), &st) == 0 && S_ISREG(st.st_mode) && at >= 0) {
        offset_ = at;
        // The source's file, or standard input, stays open as long as a
        // frame still to be read needs it.
        if (owned_ != nullptr) {
            in_place_ = std::shared_ptr<std::FILE>(owned_, [](std::FILE* f) { std::fclose(f); });
            owned_ = nullptr;
        } else {
            in_place_ = std::shared_ptr<std::FILE>(in, [](std::FILE*) {});
        }
        layout_.file = in_place_;
    }
}

Y4mSource::~Y4mSource() {
    if (owned_ != nullptr) std::fclose(owned_);
}

bool Y4mSource::scan_frame_line(std::size_t& line_bytes) {
    // Most FRAME lines are "FRAME\n": a short read first, a longer one
    // only for a line with tags.
    const int fd = fileno(in_place_.get());
    for (const std::size_t want : {std::size_t{64}, y4m_max_line + 1}) {
        line_.resize(want);
        ssize_t got;
        do {
            got = pread(fd, line_.data(), want, offset_);
        } while (got < 0 && errno == EINTR);
        if (got < 0) throw InputError(name_, std::strerror(errno));
        // Nothing left at the place of a FRAME line is the regular end of the stream.
        if (got == 0) return false;
        const std::size_t end = line_.find('\n');
        // A newline counts only within the bytes just read. For "FRAME\n" end is 5 and line_bytes
        // becomes 6, so the planes start right after the newline.
        if (end != std::string::npos && end < static_cast<std::size_t>(got)) {
            line_.resize(end);
            if (const std::string error = Y4mReader::check_frame_line(line_); !error.empty()) {
                throw InputError(name_, error);
            }
            line_bytes = end + 1;
            return true;
        }
        // A short read without a newline means the file stops here. A full one goes round again
        // with the larger size.
        if (static_cast<std::size_t>(got) < want) throw InputError(name_, "the stream ends inside a FRAME line");
    }
    throw InputError(name_, "a FRAME line is too long");
}

namespace {

// `bytes` at `offset` of the buffer from the same place past the planes'
// start in the file.
std::string read_at(const PendingRead& r, AVFrame& frame, std::size_t offset, std::size_t bytes) {
    const int fd = fileno(r.file.get());
    uint8_t* to = frame.buf[0]->data + offset;
    std::size_t done = 0;
    // pread may return less than asked, so the loop goes on from what is done. A return of 0 means
    // the file is shorter than its header promises.
    while (done < bytes) {
        const ssize_t got = pread(fd, to + done, bytes - done, r.offset + static_cast<int64_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::strerror(errno);
        if (got == 0) return "the stream ends inside a frame";
        done += static_cast<std::size_t>(got);
    }
    return "";
}

}  // namespace

std::string claim_buffer(const PendingRead& r, AVFrame& frame) {
    // A frame that already has its buffer keeps it, so several row reads can fill one frame piece
    // by piece.
    if (frame.buf[0] != nullptr) return "";
    frame.buf[0] = av_buffer_pool_get(r.pool.get());
    if (frame.buf[0] == nullptr) return "out of memory";
    // The first line size of 0 ends the planes, so a grey frame gets only data[0].
    for (int p = 0; p < 4 && r.linesize[p] != 0; ++p) {
        frame.data[p] = frame.buf[0]->data + r.plane_offset[p];
        frame.linesize[p] = r.linesize[p];
    }
    return "";
}

std::string read_pending(const PendingRead& r, AVFrame& frame) {
    if (std::string error = claim_buffer(r, frame); !error.empty()) return error;
    return read_at(r, frame, 0, r.bytes);
}

std::string read_pending_rows(const PendingRead& r, AVFrame& frame, unsigned first_row, unsigned rows) {
    if (std::string error = claim_buffer(r, frame); !error.empty()) return error;
    // The planes lie in the buffer as in the file, one after the other.
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame.format));
    if (desc == nullptr) return read_pending(r, frame);
    for (int p = 0; p < 4 && frame.data[p] != nullptr; ++p) {
        const unsigned shift = (p == 1 || p == 2) ? desc->log2_chroma_h : 0;
        const unsigned from = first_row >> shift;
        // The start is rounded down and the end up, so that chroma rows shared with neighbouring
        // luma rows are included. With a shift of 1, first_row 5 and rows 3 give from 2 and to (5
        // + 3 + 1) >> 1 = 4: chroma rows 2 and 3, which cover luma rows 4 to 7.
        const unsigned to = (first_row + rows + (1u << shift) - 1) >> shift;
        const auto start = static_cast<std::size_t>(frame.data[p] - frame.buf[0]->data) +
                           std::size_t{from} * static_cast<std::size_t>(frame.linesize[p]);
        const std::size_t bytes = std::size_t{to - from} * static_cast<std::size_t>(frame.linesize[p]);
        // Rows that would run past the frame's bytes make it read the whole frame instead of
        // writing beyond the buffer.
        if (start + bytes > r.bytes) return read_pending(r, frame);
        if (std::string error = read_at(r, frame, start, bytes); !error.empty()) return error;
    }
    return "";
}

std::string finish_reading(SourceFrame& frame) {
    if (!frame.pending) return "";
    std::string error = read_pending(*frame.pending, *frame.frame);
    // The pending read is dropped on failure too, so a second call would return an empty message:
    // the error must be acted on the first time.
    frame.pending.reset();
    return error;
}

bool Y4mSource::next(SourceFrame& out) {
    const Y4mHeader& h = reader_.header();
    FramePtr frame(av_frame_alloc());
    if (!frame) throw InputError(name_, "out of memory");
    if (in_place_) {
        // The worker that reads the frame takes its buffer (claim_buffer).
        std::size_t line_bytes = 0;
        if (!scan_frame_line(line_bytes)) return false;
        out.pending = layout_;
        out.pending->offset = offset_ + static_cast<int64_t>(line_bytes);
        // If offset_ is 50, the line takes 6 bytes and a frame 12, the planes are at 56 and the
        // next FRAME line at 68.
        offset_ += static_cast<int64_t>(line_bytes + h.frame_bytes());
    } else {
        out.pending.reset();
        if (const std::string error = claim_buffer(layout_, *frame); !error.empty()) throw InputError(name_, error);
        switch (reader_.read_frame_into(frame->buf[0]->data)) {
            case Y4mReader::Frame::end: return false;
            case Y4mReader::Frame::bad: throw InputError(name_, reader_.error());
            case Y4mReader::Frame::read: break;
        }
    }
    frame->width = static_cast<int>(h.width);
    frame->height = static_cast<int>(h.height);
    frame->format = pixel_format(h.chroma);
    frame->color_range = h.full_range ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;

    out.frame = std::move(frame);
    out.still = false;
    out.origin = name_;
    out.start_ms = av_rescale(static_cast<int64_t>(index_), 1000LL * h.rate_den, h.rate_num);
    // The duration is the difference of two rounded times, so rounding never adds up. At
    // 30000/1001 the frames start at 0, 33 and 67 ms, and the first two last 33 and 34 ms.
    out.duration_ms = av_rescale(static_cast<int64_t>(index_ + 1), 1000LL * h.rate_den, h.rate_num) - *out.start_ms;
    ++index_;
    return true;
}

}  // namespace kaz::kazconvert
