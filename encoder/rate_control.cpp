#include "encoder/rate_control.h"

#include <algorithm>
#include <cmath>

namespace kaz::encoder {

namespace {

// Lambda at quality 0, and the factor per quality step.
constexpr double default_lambda = 100;
constexpr double lambda_per_step = 3;

// The search's range of lambda, and how many halvings of the bracket it
// takes after bracketing.
constexpr double smallest_lambda = 0.25;
constexpr double largest_lambda = 1 << 20;
constexpr int bracket_step = 4;   // lambda x or / 4 while bracketing
constexpr int refinements = 4;

}  // namespace

double lambda_for_quality(double quality) {
    quality = std::clamp(quality, rd_min_quality, rd_max_quality);
    return default_lambda * std::pow(lambda_per_step, -quality);
}

uint32_t frame_bytes_for_bitrate(double bits_per_second, double frame_time_ms) {
    const double bytes = bits_per_second * frame_time_ms / 8000.0;
    return static_cast<uint32_t>(std::clamp(bytes, 0.0, 4.0e9));
}

uint32_t frame_bytes_for_size(uint64_t stream_bytes, uint64_t frames) {
    if (frames == 0) return 0;
    return static_cast<uint32_t>(std::min<uint64_t>(stream_bytes / frames, UINT32_MAX));
}

const RdFrameResult& encode_to_target(RdFrameEncoder& encoder, const RdPicture& picture, bool grey,
                                      uint16_t frame_time, int effort, const RateTarget& target) {
    RdSettings settings;
    settings.effort = effort;
    if (target.kind == RateTarget::Kind::quality) {
        settings.lambda = lambda_for_quality(target.value);
        return encoder.encode(picture, grey, frame_time, settings);
    }

    // Both targets grow harder to meet as lambda grows: "good" means the
    // frame still meets it.  Find the largest good lambda for a PSNR (fewest
    // bytes), the smallest for a byte budget (best picture).
    const bool for_bytes = target.kind == RateTarget::Kind::frame_bytes;
    auto meets = [&](double lambda) {
        settings.lambda = lambda;
        const RdFrameResult& r = encoder.encode(picture, grey, frame_time, settings);
        return for_bytes ? r.record_length <= target.value : r.psnr() >= target.value;
    };
    // Bytes fall as lambda rises; PSNR falls too.  In log lambda, `good` is
    // lambda above the boundary for bytes and below it for PSNR.
    double good = 0, bad = 0;
    double lambda = default_lambda;
    const bool first_good = meets(lambda);
    if (first_good) {
        good = lambda;
        for (;;) {
            const double next = for_bytes ? lambda / bracket_step : lambda * bracket_step;
            if (next < smallest_lambda || next > largest_lambda) {
                bad = next;
                break;
            }
            lambda = next;
            if (!meets(lambda)) {
                bad = lambda;
                break;
            }
            good = lambda;
        }
    } else {
        bad = lambda;
        for (;;) {
            const double next = for_bytes ? lambda * bracket_step : lambda / bracket_step;
            if (next < smallest_lambda || next > largest_lambda) {
                // Out of range: the nearest end is all there is.
                settings.lambda = lambda;
                return encoder.result();
            }
            lambda = next;
            if (meets(lambda)) {
                good = lambda;
                break;
            }
            bad = lambda;
        }
    }
    if (bad >= smallest_lambda && bad <= largest_lambda) {
        for (int i = 0; i < refinements; ++i) {
            const double middle = std::sqrt(good * bad);
            if (meets(middle))
                good = middle;
            else
                bad = middle;
        }
    }
    if (encoder.result().lambda != good) {
        settings.lambda = good;
        encoder.encode(picture, grey, frame_time, settings);
    }
    return encoder.result();
}

}  // namespace kaz::encoder
