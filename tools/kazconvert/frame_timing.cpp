/*
 * Places source frames on a common timeline and decides which to keep. A frame's time is known
 * only when the next is kept, so offer() releases it then, and finish() gives the last one's.
 */
#include "tools/kazconvert/frame_timing.h"

#include <algorithm>
#include <cmath>

namespace kaz::kazconvert {

FrameTimer::FrameTimer(const Options& o)
    : frame_time_ms_(o.frame_time_ms),
      fps_(o.fps),
      range_start_(o.start_ms.value_or(0)),
      every_(std::max(1u, o.every)) {
    if (o.duration_ms) range_end_ = range_start_ + *o.duration_ms;
    picture_ms_ = frame_time_ms_ ? static_cast<int64_t>(*frame_time_ms_)
                  : fps_         ? std::max<int64_t>(1, std::llround(1000.0 / *fps_))
                                 : default_picture_ms;
}

uint16_t FrameTimer::clamp_time(int64_t ms) {
    return static_cast<uint16_t>(std::clamp<int64_t>(ms, 0, max_frame_time_ms));
}

// Needs a frame time or a rate. At 30 fps the starts round to 0, 33, 67 and 100, giving 33, 34 and
// 33 ms.
uint16_t FrameTimer::fixed_time(uint64_t index) const {
    if (frame_time_ms_) return static_cast<uint16_t>(*frame_time_ms_);
    const auto start = [&](uint64_t k) { return std::llround(static_cast<double>(k) * 1000.0 / *fps_); };
    return clamp_time(start(index + 1) - start(index));
}

Verdict FrameTimer::offer(const TimedInput& f, std::optional<uint16_t>& released) {
    released.reset();
    if (f.new_source) source_base_ = clock_;
    ++seen_;
    int64_t start = 0;
    int64_t end = 0;
    if (f.start_ms) {
        only_stills_ = false;
        start = source_base_ + *f.start_ms;
        end = start + std::max<int64_t>(0, f.duration_ms.value_or(0));
    } else {
        start = clock_;
        end = start + picture_ms_;
    }
    // Never moves back, even when a frame ends before an earlier one did.
    clock_ = std::max(clock_, end);
    // A timed frame ends the one before it, whatever that one's own duration said.
    if (f.start_ms && !f.new_source && in_range_ > 0 && start >= range_start_) {
        // If a frame at 900 lasts 40 ms and the next starts at 1000, the end becomes 1000 instead
        // of 940, even if that next frame then stops the run.
        last_end_ = range_end_ ? std::min(start, *range_end_) : start;
    }

    if (range_end_ && start >= *range_end_) return Verdict::stop;
    if (start < range_start_) return Verdict::drop;
    last_end_ = range_end_ ? std::min(end, *range_end_) : end;
    // Dropped frames have already moved last_end_, so they lengthen the last kept frame.
    if (in_range_++ % every_ != 0) return Verdict::drop;

    if (held_) {
        // kept_ does not yet count the new frame, so kept_ - 1 is the held one's index.
        released = (frame_time_ms_ || fps_) ? fixed_time(kept_ - 1) : clamp_time(start - held_start_);
    }
    held_ = true;
    held_start_ = start;
    ++kept_;
    return Verdict::keep;
}

std::optional<uint16_t> FrameTimer::finish() {
    if (!held_) return std::nullopt;
    held_ = false;
    if (frame_time_ms_ || fps_) return fixed_time(kept_ - 1);
    // A second offered frame, even a dropped one, rules this case out.
    if (only_stills_ && seen_ == 1) return static_cast<uint16_t>(single_picture_ms);
    return clamp_time(last_end_ - held_start_);
}

}  // namespace kaz::kazconvert
