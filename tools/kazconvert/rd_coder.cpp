// The rd encoder (--encoder rd): libkaz's RdEncoder at the quality, byte
// budget or PSNR target of the request.  Nothing passes between frames.
#include "kaz/kaz.h"
#include "tools/kazconvert/frame_coder.h"

namespace kaz::kazconvert {

namespace {

RdEncodeSettings settings_for(const CodingRequest& r) {
    RdEncodeSettings s;
    s.effort = r.effort;
    s.grey = r.grey;
    s.frame_time = r.frame_time;
    if (r.frame_bytes != 0) {
        s.target = RdEncodeSettings::Target::frame_bytes;
        s.value = r.frame_bytes;
    } else if (r.bitrate != 0) {
        s.target = RdEncodeSettings::Target::frame_bytes;
        s.value = bytes_per_frame(r.bitrate, r.frame_time);
    } else if (r.target_psnr != 0) {
        s.target = RdEncodeSettings::Target::psnr;
        s.value = r.target_psnr;
    } else {
        s.value = r.quality;
    }
    return s;
}

class RdCoder final : public FrameCoder {
public:
    CodingStatus code(const Picture& picture, const CodingRequest& request, uint32_t&,
                      std::vector<uint8_t>& record) override {
        const PictureView view{picture.bgr.data(), picture.width, picture.height, 0, RgbLayout::bgr24};
        // Every strip fits (one that would not is coded again coarser), so
        // nothing but a bad picture fails, which the scaler never hands over.
        return encoder_.encode(view, settings_for(request), record) ? CodingStatus::ok : CodingStatus::frame_too_large;
    }

    uint32_t carried_after(const Picture&, int, uint32_t carried_before) override { return carried_before; }
    bool reads_carried(int) const override { return false; }

private:
    RdEncoder encoder_;
};

}  // namespace

std::unique_ptr<FrameCoder> make_rd_coder() { return std::make_unique<RdCoder>(); }

}  // namespace kaz::kazconvert
