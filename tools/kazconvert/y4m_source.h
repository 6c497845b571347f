// YUV4MPEG2 frames from standard input ("-" as INPUT) or from a .y4m file,
// timed by the header's frame rate.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tools/kazconvert/input_source.h"
#include "tools/kazconvert/y4m_reader.h"

extern "C" {
#include <libavutil/buffer.h>
}

namespace kaz::kazconvert {

inline constexpr const char* standard_input_name = "standard input";

class Y4mSource final : public InputSource {
public:
    // Standard input.  Reads the header at once; throws InputError.
    explicit Y4mSource(std::FILE* in);
    // A file: opened, and closed with the source.
    explicit Y4mSource(const std::string& path);
    ~Y4mSource() override;
    Y4mSource(const Y4mSource&) = delete;
    Y4mSource& operator=(const Y4mSource&) = delete;
    bool next(SourceFrame& out) override;

private:
    void start(std::FILE* in);
    // The next FRAME line of a file read in place; false at its end.
    bool scan_frame_line(std::size_t& line_bytes);

    std::string name_;        // for messages
    std::FILE* owned_ = nullptr;  // the file opened by name, if any
    Y4mReader reader_;
    // A regular file (also as standard input) is not read here: each frame's
    // place in it is found from its FRAME line and the planes are read by
    // whoever converts the frame (PendingRead).  A pipe is read in order.
    std::shared_ptr<std::FILE> in_place_;
    int64_t offset_ = 0;  // of the next FRAME line, when read in place
    std::string line_;
    // Where a frame's planes lie, made once from the header.  Frames are
    // read straight into buffers of its pool, which come back to it when the
    // coder is done with a frame (and it goes with the last).  Each frame
    // read in place gets a copy with its own offset.
    PendingRead layout_;
    uint64_t index_ = 0;
};

}  // namespace kaz::kazconvert
