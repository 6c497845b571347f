// Rate control of the rd encoder: which lambda each frame is coded with.
//
// A quality names a lambda directly.  A byte budget or a PSNR target is met
// frame by frame: each frame searches its own lambda, starting from the same
// guess every time, so a frame's bytes depend on its own picture alone and
// frames can be coded in parallel with the same result for any thread count.
#pragma once

#include <cstdint>

#include "encoder/rd_frame_encoder.h"

namespace kaz::encoder {

// Qualities run from -3 (coarsest) to +3 (finest), as the converter's steps,
// and may take any value between; 0 is the default.
inline constexpr double rd_min_quality = -3;
inline constexpr double rd_max_quality = 3;
double lambda_for_quality(double quality);

struct RateTarget {
    enum class Kind : uint8_t {
        quality,     // value: a quality, -3..+3
        frame_bytes, // value: at most this many bytes per record, as near as the search gets
        psnr,        // value: at least this PSNR in dB, at the fewest bytes the search finds
    };
    Kind kind = Kind::quality;
    double value = 0;
};

// Bytes of one record for a bit rate and a frame time, and for a whole
// stream's size spread evenly over its frames.
uint32_t frame_bytes_for_bitrate(double bits_per_second, double frame_time_ms);
uint32_t frame_bytes_for_size(uint64_t stream_bytes, uint64_t frames);

// Codes the frame as the target asks; the encoder holds the chosen record
// afterwards.  A byte budget that even the coarsest search step misses gives
// that coarsest record (never a refusal); a PSNR the finest step misses gives
// the finest.
const RdFrameResult& encode_to_target(RdFrameEncoder& encoder, const RdPicture& picture, bool grey,
                                      uint16_t frame_time, int effort, const RateTarget& target);

}  // namespace kaz::encoder
