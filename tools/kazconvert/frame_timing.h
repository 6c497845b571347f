// Which source frames become stream frames, and how long each is shown.
//
// All sources of a run lie on one timeline in milliseconds: a timed source
// (video, animated picture, YUV4MPEG2) by its own timestamps, each source
// starting where the one before ended; a still picture lasts the frame time
// given (--frame-time, --fps) or 80 ms.  --start and --duration cut a part of
// that timeline, --every keeps one frame in N of the part.
//
// A kept frame is shown until the next kept frame starts (so a variable rate
// stays variable and dropped frames lengthen the one kept before them); the
// last one until the end of its source frames, or of the part.
// --frame-time and --fps instead give every kept frame the same time (--fps
// rounding the start of each frame to the millisecond, so no time drifts).
// A single still picture and nothing else is shown 5000 ms, as kazmake shows
// one bitmap.
#pragma once

#include <cstdint>
#include <optional>

#include "tools/kazconvert/options.h"

namespace kaz::kazconvert {

inline constexpr int64_t default_picture_ms = 80;
inline constexpr int64_t single_picture_ms = 5000;
inline constexpr int64_t max_frame_time_ms = 65535;

struct TimedInput {
    std::optional<int64_t> start_ms;     // none: a still picture
    std::optional<int64_t> duration_ms;  // how long the source shows it
    bool new_source = false;             // the first frame of a source
};

enum class Verdict : uint8_t {
    keep,  // held until its frame time is known
    drop,
    stop,  // past the part: read no further
};

class FrameTimer {
public:
    explicit FrameTimer(const Options& options);

    // Offers the next source frame.  On `keep`, the frame kept before it (if
    // any) is released and its frame time set in `released`.
    Verdict offer(const TimedInput& frame, std::optional<uint16_t>& released);
    // At the end of the run: the frame time of the last kept frame, if any.
    std::optional<uint16_t> finish();

    uint64_t kept() const { return kept_; }

private:
    uint16_t fixed_time(uint64_t index) const;
    static uint16_t clamp_time(int64_t ms);

    std::optional<unsigned> frame_time_ms_;
    std::optional<double> fps_;
    int64_t range_start_;
    std::optional<int64_t> range_end_;
    unsigned every_;
    int64_t picture_ms_;

    int64_t source_base_ = 0;  // where the current source's 0 lies
    int64_t clock_ = 0;        // end of the latest frame on the timeline
    uint64_t in_range_ = 0;    // frames inside the part so far
    uint64_t seen_ = 0;        // source frames offered
    bool only_stills_ = true;
    bool held_ = false;
    int64_t held_start_ = 0;
    int64_t last_end_ = 0;     // end of the latest frame inside the part
    uint64_t kept_ = 0;
};

}  // namespace kaz::kazconvert
