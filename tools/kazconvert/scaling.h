// From a decoded frame of any size and pixel format to the Picture the
// encoder codes: scaled by the run's --size or --fit (or shrunk to the
// player's 1024 x 1024), then padded or cropped to sides that are multiples
// of 4, through libswscale.
#pragma once

#include "tools/kazconvert/options.h"
#include "tools/kazconvert/picture.h"

extern "C" {
#include <libavutil/frame.h>
}

struct SwsContext;

namespace kaz::kazconvert {

struct ScalePlan {
    Size scaled;  // the picture after scaling
    Size coded;   // after padding or cropping: multiples of 4, at least 4
    // Where the scaled picture's top left lands in the coded one (negative
    // when cropped).
    int left = 0;
    int top = 0;
    friend bool operator==(const ScalePlan&, const ScalePlan&) = default;
};

// The plan for a source of `source` pixels under the run's options.
ScalePlan plan_scaling(Size source, const Options& options);

// One per worker: keeps its libswscale context between frames of one size.
class Scaler {
public:
    explicit Scaler(const Options& options) : options_(options) {}
    ~Scaler();
    Scaler(const Scaler&) = delete;
    Scaler& operator=(const Scaler&) = delete;

    // Returns false (with `error` set) when libswscale cannot convert the
    // frame's pixel format.
    bool convert(const AVFrame& frame, Picture& picture, std::string& error);

private:
    const Options& options_;
    SwsContext* context_ = nullptr;
    std::vector<uint8_t> scaled_;
};

}  // namespace kaz::kazconvert
