// What a run tells while it works and when it is done: a progress line on a
// terminal (frames, frames per second, time left), nothing when standard
// error is not a terminal; and the summary, as JSON with --json.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace kaz::kazconvert {

struct RunSummary {
    std::string output;
    uint64_t frames = 0;
    uint64_t bytes = 0;
    uint64_t pixels = 0;  // coded pixels of all frames
    double seconds = 0;
    uint64_t stepped_down = 0;
    std::vector<double> psnr;  // with --psnr: each frame's, in dB
};

class Progress {
public:
    // Shows nothing unless `enabled` and `out` is a terminal.
    Progress(std::FILE* out, bool enabled);

    // One more frame written; `total` when the run knows how many come.
    void frame_done(uint64_t frames, std::optional<uint64_t> total);
    // Clears the line (before any other message, and at the end).
    void clear();

    double elapsed_seconds() const;

private:
    std::FILE* out_;
    bool shown_ = false;
    bool enabled_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_;
};

// {"output":..., "frames":..., "bytes":..., "bits_per_pixel":..., "seconds":...,
//  "frames_per_second":..., "frames_stepped_down":...}, and with --psnr
//  "mean_psnr":... and "psnr": [...] (dB, frame by frame)
std::string summary_json(const RunSummary& summary);

}  // namespace kaz::kazconvert
