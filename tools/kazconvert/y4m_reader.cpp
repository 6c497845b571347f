/*
 * Parses a YUV4MPEG2 stream pulled through the caller's byte function. read_header() must succeed
 * first, because the frame calls take the size of a frame from the header it stores. Each frame
 * call then reads one FRAME line and the planes behind it. An empty error_ after a failed FRAME
 * line is how a clean end of stream is told from a broken one.
 */
#include "tools/kazconvert/y4m_reader.h"

#include <algorithm>
#include <charconv>

namespace kaz::kazconvert {

namespace {

constexpr std::string_view stream_magic = "YUV4MPEG2";
constexpr std::string_view frame_magic = "FRAME";
// Planes are read in pieces, so a header that claims a huge frame costs
// memory only as its bytes actually arrive.
constexpr std::size_t read_piece = 1 << 20;

// The whole text must be digits that fit: "12x", "-1" and a number too large for unsigned all
// fail.
bool parse_unsigned(std::string_view text, unsigned& value) {
    if (text.empty()) return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

// For 5 x 3 in 4:2:0 the chroma planes are 3 x 2, so a frame takes 15 + 2 * 6 = 27 bytes. Mono has
// no chroma planes, and the second term is 0.
std::size_t Y4mHeader::frame_bytes() const {
    return std::size_t{width} * height +
           std::size_t(plane_count() - 1) * std::size_t{chroma_width()} * chroma_height();
}

std::size_t Y4mReader::read_fully(uint8_t* to, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const std::size_t n = read_(to + done, size - done);
        // A short read is not the end, since a pipe may hand over a few bytes at a time; only 0
        // stops the loop.
        if (n == 0) break;
        done += n;
    }
    return done;
}

// Returns true only when the newline was found, and leaves it out of `line`. On failure, at_end
// tells a stream that ran out from a line that grew past the limit.
bool Y4mReader::read_line(std::string& line, bool& at_end) {
    line.clear();
    at_end = false;
    uint8_t c = 0;
    while (true) {
        if (read_fully(&c, 1) == 0) {
            at_end = true;
            return false;
        }
        if (c == '\n') return true;
        // A line of exactly y4m_max_line bytes still passes if its newline comes next.
        if (line.size() >= y4m_max_line) return false;
        line.push_back(static_cast<char>(c));
    }
}

std::string Y4mReader::read_header() {
    std::string line;
    bool at_end = false;
    if (!read_line(line, at_end)) {
        return at_end && line.empty() ? "empty input, no YUV4MPEG2 header" : "not a YUV4MPEG2 stream";
    }
    if (!line.starts_with(stream_magic) || (line.size() > stream_magic.size() && line[stream_magic.size()] != ' ')) {
        return "not a YUV4MPEG2 stream";
    }
    Y4mHeader h;
    bool have_width = false, have_height = false;
    std::size_t at = stream_magic.size();
    while (at < line.size()) {
        if (line[at] == ' ') {
            ++at;
            continue;
        }
        const std::size_t end = std::min(line.find(' ', at), line.size());
        const std::string_view tag(line.data() + at, end - at);
        // A tag holds at least its letter, because blanks were skipped above, so substr(1) and
        // tag[0] are valid.
        const std::string_view value = tag.substr(1);
        at = end;
        switch (tag[0]) {
            case 'W':
                if (!parse_unsigned(value, h.width) || h.width == 0 || h.width > y4m_max_side) return "bad width";
                have_width = true;
                break;
            case 'H':
                if (!parse_unsigned(value, h.height) || h.height == 0 || h.height > y4m_max_side) return "bad height";
                have_height = true;
                break;
            case 'F': {
                const auto colon = value.find(':');
                if (colon == std::string_view::npos || !parse_unsigned(value.substr(0, colon), h.rate_num) ||
                    !parse_unsigned(value.substr(colon + 1), h.rate_den) || h.rate_num == 0 || h.rate_den == 0) {
                    return "bad frame rate";
                }
                break;
            }
            case 'C':
                // The names are compared whole, so a variant with a suffix such as "420p10" is
                // refused rather than read as 8-bit samples.
                if (value.starts_with("420") && (value == "420" || value == "420jpeg" || value == "420paldv" ||
                                                  value == "420mpeg2")) {
                    h.chroma = Y4mChroma::c420;
                } else if (value == "422") {
                    h.chroma = Y4mChroma::c422;
                } else if (value == "444") {
                    h.chroma = Y4mChroma::c444;
                } else if (value == "mono") {
                    h.chroma = Y4mChroma::mono;
                } else {
                    return "colour space " + std::string(value) + " is not read (8-bit 420, 422, 444 or mono)";
                }
                break;
            case 'X':
                if (value == "COLORRANGE=FULL") h.full_range = true;
                break;
            default:
                break;  // interlacing, aspect and unknown tags change nothing here
        }
    }
    if (!have_width || !have_height) return "no width or height in the YUV4MPEG2 header";
    // Stored only once every tag has passed, so a refused header leaves header_ as it was.
    header_ = h;
    return "";
}

bool Y4mReader::read_frame_line() {
    std::string line;
    bool at_end = false;
    if (!read_line(line, at_end)) {
        // Running out before the first byte of a FRAME line is the normal end of the stream and
        // leaves the error empty; running out later in the line is an error.
        error_ = at_end && line.empty() ? "" : at_end ? "the stream ends inside a FRAME line" : "a FRAME line is too long";
        return false;
    }
    error_ = check_frame_line(line);
    return error_.empty();
}

std::string Y4mReader::check_frame_line(std::string_view line) {
    // The magic must end the line or be followed by a blank, so "FRAMES" fails. Tags after the
    // blank are accepted unread.
    if (!line.starts_with(frame_magic) || (line.size() > frame_magic.size() && line[frame_magic.size()] != ' ')) {
        return "expected a FRAME line";
    }
    return "";
}

Y4mReader::Frame Y4mReader::read_frame_into(uint8_t* planes) {
    if (!read_frame_line()) return error_.empty() ? Frame::end : Frame::bad;
    if (read_fully(planes, header_.frame_bytes()) < header_.frame_bytes()) {
        error_ = "the stream ends inside a frame";
        return Frame::bad;
    }
    return Frame::read;
}

// Grows the buffer one piece at a time and stops at the first piece that comes up short, unlike
// read_frame_into(), whose memory is already there. On `bad` the contents of `planes` are
// incomplete.
Y4mReader::Frame Y4mReader::read_frame(std::vector<uint8_t>& planes) {
    if (!read_frame_line()) return error_.empty() ? Frame::end : Frame::bad;
    const std::size_t size = header_.frame_bytes();
    // clear() keeps the capacity, so a vector passed in again for the next frame need not
    // allocate.
    planes.clear();
    while (planes.size() < size) {
        const std::size_t from = planes.size();
        const std::size_t piece = std::min(read_piece, size - from);
        planes.resize(from + piece);
        const std::size_t got = read_fully(planes.data() + from, piece);
        if (got < piece) {
            error_ = "the stream ends inside a frame";
            return Frame::bad;
        }
    }
    return Frame::read;
}

}  // namespace kaz::kazconvert
