// What every kind of INPUT delivers: decoded frames one after the other, each
// with the time the source gives it (or none for a still picture), and the
// error every reader throws for bad input.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
}

namespace kaz::kazconvert {

// Bad input: which file, and what is wrong with it.  The program prints
// "kazconvert: FILE: CAUSE" and exits 1.
class InputError : public std::runtime_error {
public:
    InputError(std::string file, const std::string& cause)
        : std::runtime_error(cause), file_(std::move(file)) {}
    const std::string& file() const { return file_; }

private:
    std::string file_;
};

struct FrameFree {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;

// Pixels a source has placed but not read yet: `bytes` at `offset` of `file`
// into frame->buf[0].  Whoever converts the frame reads them
// (finish_reading), so that reading runs on every worker.  The frame gets
// its buffer only then, from `pool`, with the planes one after the other as
// in the file (`plane_offset`, `linesize`): so a run holds buffers only for
// the frames being coded, not for every frame waiting in line, and touches
// fewer fresh pages.
struct PendingRead {
    std::shared_ptr<std::FILE> file;  // kept open while any frame needs it
    int64_t offset = 0;
    std::size_t bytes = 0;
    std::shared_ptr<AVBufferPool> pool;  // kept while any frame needs it
    std::size_t plane_offset[4] = {};
    int linesize[4] = {};  // 0 past the last plane
};

struct SourceFrame {
    FramePtr frame;  // decoded pixels, any format libswscale reads
    std::optional<PendingRead> pending;  // when they are still to be read
    // Milliseconds from the source's first frame, and how long the source
    // shows this one (when it says); neither for a still picture.
    std::optional<int64_t> start_ms;
    std::optional<int64_t> duration_ms;
    bool still = false;
    std::string origin;  // the file it came from, for messages
};

// Reads a frame's pending pixels, if any.  Returns "" or the cause (the frame
// is then unusable).  Safe on any thread.
std::string finish_reading(SourceFrame& frame);
// Gives `frame` the buffer `read` fills, unless it has one.  Returns "" or
// the cause.  Safe on any thread; read_pending and read_pending_rows do it
// first.
std::string claim_buffer(const PendingRead& read, AVFrame& frame);
// The same for `frame`'s pixels that `read` places, all of them or only its
// pixel rows `first_row` to `first_row + rows - 1` (and their chroma rows).
std::string read_pending(const PendingRead& read, AVFrame& frame);
std::string read_pending_rows(const PendingRead& read, AVFrame& frame, unsigned first_row, unsigned rows);

class InputSource {
public:
    virtual ~InputSource() = default;
    // The next frame, or false at the end.  Throws InputError.
    virtual bool next(SourceFrame& out) = 0;
    // How many frames the source holds, when it can tell (for the progress line).
    virtual std::optional<uint64_t> frame_count() const { return std::nullopt; }
};

}  // namespace kaz::kazconvert
