// From a decoded frame of any size and pixel format to the Picture the
// encoder codes: scaled by the run's --size or --fit (or shrunk to the
// player's 1024 x 1024), then padded or cropped to sides that are multiples
// of 4, through libswscale.
#pragma once

#include <string>
#include <vector>

#include "kaz/kaz.h"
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

// One per worker: keeps its libswscale contexts between frames of one size.
//
// A frame that needs no scaling and no edge, in a pixel format whose
// conversion reads each pixel row on its own, is converted strip by strip
// (four rows, as the encoder codes them) straight before each strip is
// coded, so that no whole converted picture is written and read again.
class Scaler {
public:
    explicit Scaler(const Options& options) : options_(options), strips_(*this) {}
    ~Scaler();
    Scaler(const Scaler&) = delete;
    Scaler& operator=(const Scaler&) = delete;

    // Returns false (with `error` set) when libswscale cannot convert the
    // frame's pixel format.
    bool convert(const AVFrame& frame, Picture& picture, std::string& error);

    // Whether `frame` can be converted strip by strip (see above).
    bool converts_in_strips(const AVFrame& frame) const;
    // The strips of `frame` (which converts_in_strips), made as the encoder
    // asks for them; valid while the frame is.  A strip libswscale refuses
    // fails the encode.
    kaz::StripSource& strips_of(const AVFrame& frame);

private:
    class FrameStrips final : public kaz::StripSource {
    public:
        explicit FrameStrips(Scaler& scaler) : scaler_(scaler) {}
        bool fill(uint32_t strip, kaz::PictureView& rows) override;
        const AVFrame* frame = nullptr;

    private:
        Scaler& scaler_;
    };

    bool convert_strip(const AVFrame& frame, unsigned strip, kaz::PictureView& rows);

    const Options& options_;
    SwsContext* context_ = nullptr;
    std::vector<uint8_t> scaled_;
    struct StripKey {
        int width = 0;
        int format = -1;
        int range = 0;
        friend bool operator==(const StripKey&, const StripKey&) = default;
    };
    SwsContext* strip_context_ = nullptr;  // a picture four rows high
    StripKey strip_key_;
    std::vector<uint8_t> strip_rows_;
    FrameStrips strips_;
};

}  // namespace kaz::kazconvert
