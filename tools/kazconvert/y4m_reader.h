// YUV4MPEG2, as ffmpeg and other tools pipe raw video:
//
//   "YUV4MPEG2" then blank-separated tags, ended by "\n":
//     W<width> H<height>        required
//     F<num>:<den>              frame rate (default 25:1)
//     C<space>                  420jpeg 420paldv 420mpeg2 420 422 444 mono (default 420jpeg)
//     I.. A.. X..               interlacing, aspect, extensions (XCOLORRANGE=FULL is read)
//   then per frame: "FRAME", optional tags, "\n", and the planes Y, U, V
//   (mono: Y alone), each row by row, 8 bits a sample.
//
// The reader pulls bytes through a function, so that a pipe, a file and a
// buffer in memory (the fuzz target) are read alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kaz::kazconvert {

enum class Y4mChroma : uint8_t { c420, c422, c444, mono };

struct Y4mHeader {
    unsigned width = 0;
    unsigned height = 0;
    unsigned rate_num = 25;
    unsigned rate_den = 1;
    Y4mChroma chroma = Y4mChroma::c420;
    bool full_range = false;

    // The planes of a frame, one after the other in the file, rows without
    // padding: luma, then (but for mono) two chroma planes of this size.
    int plane_count() const { return chroma == Y4mChroma::mono ? 1 : 3; }
    unsigned chroma_width() const { return chroma == Y4mChroma::c444 ? width : (width + 1) / 2; }
    unsigned chroma_height() const { return chroma == Y4mChroma::c420 ? (height + 1) / 2 : height; }

    // Bytes of one frame's planes.
    std::size_t frame_bytes() const;
};

// Reads up to `size` bytes into `to`; returns how many (0 at the end).
using ByteReader = std::function<std::size_t(uint8_t* to, std::size_t size)>;

// Largest side taken: far beyond any screen, and small enough that a frame's
// size cannot overflow.
inline constexpr unsigned y4m_max_side = 16384;
// Longest header or FRAME line read before giving up.
inline constexpr std::size_t y4m_max_line = 4096;

class Y4mReader {
public:
    explicit Y4mReader(ByteReader read) : read_(std::move(read)) {}

    // Reads the stream header.  Returns "" when it is good, else the cause.
    std::string read_header();
    const Y4mHeader& header() const { return header_; }

    enum class Frame : uint8_t { read, end, bad };
    // The next frame's planes into `planes` (frame_bytes() of them).  At
    // `bad`, error() says why.
    Frame read_frame(std::vector<uint8_t>& planes);
    // The same into `planes`, frame_bytes() of memory the caller holds.
    Frame read_frame_into(uint8_t* planes);
    const std::string& error() const { return error_; }

    // Whether `line` (without its "\n") is a FRAME line: "" or the cause.
    static std::string check_frame_line(std::string_view line);

private:
    bool read_line(std::string& line, bool& at_end);
    bool read_frame_line();
    std::size_t read_fully(uint8_t* to, std::size_t size);

    ByteReader read_;
    Y4mHeader header_;
    std::string error_;
};

}  // namespace kaz::kazconvert
