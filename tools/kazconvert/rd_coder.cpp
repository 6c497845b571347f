// The rd encoder (--encoder rd): the converter's colour conversion, then the
// rate-distortion frame encoder at the lambda the request's quality, byte
// budget or PSNR target gives.  Nothing passes between frames.
#include <cstring>

#include "converter/colour_conversion.h"
#include "converter/strip_rows.h"
#include "encoder/rate_control.h"
#include "encoder/rd_frame_encoder.h"
#include "tools/kazconvert/frame_coder.h"

namespace kaz::kazconvert {

namespace {

encoder::RateTarget target_of(const CodingRequest& r) {
    if (r.frame_bytes != 0) return {encoder::RateTarget::Kind::frame_bytes, static_cast<double>(r.frame_bytes)};
    if (r.bitrate != 0)
        return {encoder::RateTarget::Kind::frame_bytes,
                static_cast<double>(encoder::frame_bytes_for_bitrate(r.bitrate, r.frame_time))};
    if (r.target_psnr != 0) return {encoder::RateTarget::Kind::psnr, r.target_psnr};
    return {encoder::RateTarget::Kind::quality, static_cast<double>(r.quality)};
}

class RdCoder final : public FrameCoder {
public:
    RdCoder() { converter::build_colour_tables(colours_); }

    CodingStatus code(const Picture& picture, const CodingRequest& request, uint32_t&,
                      std::vector<uint8_t>& record) override {
        planes_.resize(picture.width, picture.height);
        const std::size_t row_bytes = std::size_t{picture.width} * 3;
        for (unsigned strip = 0; strip < planes_.strips; ++strip) {
            for (unsigned r = 0; r < converter::strip_rows; ++r)
                std::memcpy(rows_.rows[r].data(), picture.row(strip * 4 + r), row_bytes);
            for (unsigned block = 0; block < planes_.blocks_across; ++block)
                converter::convert_block(colours_, rows_, static_cast<uint16_t>(block), converter::PixelFormat::bgr24,
                                         planes_.block(strip, block));
        }
        encoder::encode_to_target(encoder_, planes_, request.grey, request.frame_time, request.effort,
                                  target_of(request));
        const auto r = encoder_.record();
        record.assign(r.begin(), r.end());
        // Every strip fits: one that would not is coded again coarser.
        return CodingStatus::ok;
    }

    uint32_t carried_after(const Picture&, int, uint32_t carried_before) override { return carried_before; }
    bool reads_carried(int) const override { return false; }

private:
    converter::ColourTables colours_;
    converter::StripRows rows_;
    encoder::RdPicture planes_;
    encoder::RdFrameEncoder encoder_;
};

}  // namespace

std::unique_ptr<FrameCoder> make_rd_coder() { return std::make_unique<RdCoder>(); }

}  // namespace kaz::kazconvert
