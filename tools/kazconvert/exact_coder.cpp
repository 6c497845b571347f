// The exact encoder: libkaz's Encoder, the converter's own colour conversion
// and frame encoder, so that a picture gives the record kazmake gives for the
// same 24-bit bitmap.
#include "kaz/kaz.h"
#include "tools/kazconvert/frame_coder.h"

namespace kaz::kazconvert {

namespace {

PictureView view_of(const Picture& picture) {
    return {picture.bgr.data(), picture.width, picture.height, 0, RgbLayout::bgr24};
}

class ExactCoder final : public FrameCoder {
public:
    CodingStatus code(const Picture& picture, const CodingRequest& request, uint32_t& carried,
                      std::vector<uint8_t>& record) override {
        const EncodeSettings settings{request.quality, request.grey, request.frame_time, carried};
        EncodeInfo info;
        const Result r = encoder_.encode(view_of(picture), settings, record, &info);
        switch (r.status) {
            case Status::ok:
                carried = info.next_previous_luma_sum;
                return CodingStatus::ok;
            case Status::strip_too_large: return CodingStatus::strip_too_large;
            default: return CodingStatus::frame_too_large;
        }
    }

    uint32_t carried_after(const Picture& picture, int quality, uint32_t carried_before) override {
        EncodeSettings settings;
        settings.quality = quality;
        settings.previous_luma_sum = carried_before;
        return next_previous_luma_sum(view_of(picture), settings);
    }

    // At the finest step every block takes the detail test and the coder
    // neither reads nor keeps the sum.
    bool reads_carried(int quality) const override { return quality < finest_quality; }

private:
    Encoder encoder_;
};

}  // namespace

std::unique_ptr<FrameCoder> make_exact_coder() { return std::make_unique<ExactCoder>(); }

}  // namespace kaz::kazconvert
