// kaz::RdEncoder: the converter's colour conversion, then the rate-distortion
// frame encoder at the lambda the settings' target gives.
#include <string>

#include "converter/colour_conversion.h"
#include "encoder/rate_control.h"
#include "encoder/rd_frame_encoder.h"
#include "libkaz/library_internal.h"

namespace kaz {

using library::failure;

// Unlike Encoder's state, which has room for one strip, planes holds the blocks of the whole
// picture, because encode_to_target is given all of it at once.
struct RdEncoder::State {
    converter::ColourTables colours;
    converter::StripRows rows;
    encoder::RdPicture planes;
    encoder::RdFrameEncoder frames;
    State() { converter::build_colour_tables(colours); }
};

RdEncoder::RdEncoder() : state_(library::make_state<State>()) {}
RdEncoder::~RdEncoder() = default;
RdEncoder::RdEncoder(RdEncoder&&) noexcept = default;
RdEncoder& RdEncoder::operator=(RdEncoder&&) noexcept = default;

Result RdEncoder::encode(const PictureView& picture, const RdEncodeSettings& settings, std::vector<uint8_t>& record,
                         RdEncodeInfo* info) {
    return library::guarded([&]() -> Result {
        // Cleared before any check, so a failed call leaves an empty record and default info.
        record.clear();
        if (info != nullptr) *info = RdEncodeInfo{};
        if (!state_) return library::no_state();
        if (Result checked = library::check_picture(picture); !checked) return checked;
        if (settings.effort < 0 || settings.effort > encoder::rd_max_effort)
            return failure(Status::invalid_argument,
                           "effort " + std::to_string(settings.effort) + " is outside 0 to 9");
        encoder::RateTarget target;
        switch (settings.target) {
        case RdEncodeSettings::Target::quality:
            // Written as a negated range so that a NaN, for which every comparison is false, is
            // refused too. Both ends of the range are allowed.
            if (!(settings.value >= encoder::rd_min_quality && settings.value <= encoder::rd_max_quality))
                return failure(Status::invalid_argument,
                               "quality " + std::to_string(settings.value) + " is outside -3 to +3");
            target = {encoder::RateTarget::Kind::quality, settings.value};
            break;
        case RdEncodeSettings::Target::frame_bytes:
            // The same negated form; 0 itself is refused.
            if (!(settings.value > 0)) return failure(Status::invalid_argument, "a byte budget must be above 0");
            target = {encoder::RateTarget::Kind::frame_bytes, settings.value};
            break;
        case RdEncodeSettings::Target::psnr:
            // Here both ends are excluded: 0 and 100 are errors.
            if (!(settings.value > 0 && settings.value < 100))
                return failure(Status::invalid_argument, "a PSNR target must lie between 0 and 100 dB");
            target = {encoder::RateTarget::Kind::psnr, settings.value};
            break;
        // Catches a number cast to the enum, so that target is set whenever the code below is
        // reached.
        default: return failure(Status::invalid_argument, "unknown rate target");
        }

        State& s = *state_;
        // Must come before the loop, which takes the number of strips and of blocks across from
        // the resized planes.
        s.planes.resize(picture.width, picture.height);
        for (unsigned strip = 0; strip < s.planes.strips; ++strip) {
            // The address of a strip's first block serves as an array of blocks_across blocks, so
            // a strip's blocks must lie next to each other in planes.
            library::convert_blocks(s.colours, picture, strip, 0, s.planes.blocks_across, s.rows,
                                    &s.planes.block(strip, 0));
        }
        const encoder::RdFrameResult& r =
            encoder::encode_to_target(s.frames, s.planes, settings.grey, settings.frame_time, settings.effort, target);
        // The record belongs to the frame encoder in the state and is read only after
        // encode_to_target has run; the caller gets a copy.
        const auto bytes = s.frames.record();
        record.assign(bytes.begin(), bytes.end());
        if (info != nullptr) {
            info->record_length = r.record_length;
            info->lambda = r.lambda;
            info->estimated_psnr = r.psnr();
            info->strips_coded_again = r.strips_coded_again;
        }
        return {};
    });
}

}  // namespace kaz
