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

CodingStatus coding_status(const Result& r) {
    switch (r.status) {
        case Status::ok: return CodingStatus::ok;
        case Status::strip_too_large: return CodingStatus::strip_too_large;
        case Status::frame_buffer_full: return CodingStatus::frame_too_large;
        default: return CodingStatus::no_pixels;
    }
}

class ExactCoder final : public FrameCoder {
public:
    CodingStatus code(const Picture& picture, const CodingRequest& request, uint32_t& carried,
                      std::vector<uint8_t>& record) override {
        const EncodeSettings settings{request.quality, request.grey, request.frame_time, carried};
        EncodeInfo info;
        const Result r = encoder_.encode(view_of(picture), settings, record, &info);
        if (r) carried = info.next_previous_luma_sum;
        return coding_status(r);
    }

    CodingStatus code(const FramePixels& pixels, const CodingRequest& request, uint32_t& carried,
                      std::vector<uint8_t>& record) override {
        if (pixels.whole != nullptr) return code(*pixels.whole, request, carried, record);
        const EncodeSettings settings{request.quality, request.grey, request.frame_time, carried};
        EncodeInfo info;
        const Result r = encoder_.encode(pixels.width, pixels.height, *pixels.strips, settings, record, &info);
        if (r) carried = info.next_previous_luma_sum;
        return coding_status(r);
    }

    uint32_t carried_after(const Picture& picture, int quality, uint32_t carried_before) override {
        return next_sum(view_of(picture), quality, carried_before);
    }

    // The last strip alone holds the block the sum is taken from.
    uint32_t carried_after(const FramePixels& pixels, int quality, uint32_t carried_before) override {
        if (pixels.whole != nullptr) return carried_after(*pixels.whole, quality, carried_before);
        if (pixels.height == 0) return carried_before;
        PictureView rows;
        if (!pixels.strips->fill(pixels.height / 4 - 1, rows)) return carried_before;
        rows.height = 4;
        return next_sum(rows, quality, carried_before);
    }

    // At the finest step every block takes the detail test and the coder
    // neither reads nor keeps the sum.
    bool reads_carried(int quality) const override { return quality < finest_quality; }

private:
    static uint32_t next_sum(const PictureView& picture, int quality, uint32_t carried_before) {
        EncodeSettings settings;
        settings.quality = quality;
        settings.previous_luma_sum = carried_before;
        return next_previous_luma_sum(picture, settings);
    }

    Encoder encoder_;
};

}  // namespace

std::unique_ptr<FrameCoder> make_exact_coder() { return std::make_unique<ExactCoder>(); }

}  // namespace kaz::kazconvert
