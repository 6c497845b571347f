// The exact encoder: the converter's own colour conversion and frame encoder,
// so that a picture gives the record kazmake gives for the same 24-bit bitmap.
#include <cstring>

#include "converter/colour_conversion.h"
#include "converter/strip_rows.h"
#include "encoder/frame_encoder.h"
#include "encoder/quality_settings.h"
#include "tools/kazconvert/frame_coder.h"

namespace kaz::kazconvert {

namespace {

encoder::QualitySettings settings_for(int quality) {
    encoder::QualitySettings s;
    for (int i = 0; i < quality; ++i) encoder::step_finer(s);
    for (int i = 0; i > quality; --i) encoder::step_coarser(s);
    return s;
}

bool carries_luma_sum(int quality) {
    return settings_for(quality).detail_level < encoder::luma_always_tested_detail_level;
}

// Rows y0 .. y0 + 3 of the picture into the strip rows.
void fill_strip(const Picture& picture, unsigned y0, converter::StripRows& strip) {
    const std::size_t row_bytes = std::size_t{picture.width} * 3;
    for (unsigned r = 0; r < converter::strip_rows; ++r) std::memcpy(strip.rows[r].data(), picture.row(y0 + r), row_bytes);
}

class ExactCoder final : public FrameCoder {
public:
    ExactCoder() { converter::build_colour_tables(colours_); }

    CodingStatus code(const Picture& picture, const CodingRequest& request, uint32_t& carried,
                      std::vector<uint8_t>& record) override {
        set_carried(carried);
        const encoder::QualitySettings quality = settings_for(request.quality);
        encoder_.begin_frame(picture.width, picture.height, request.grey, request.frame_time, quality);
        encoder::BlockPlanes planes;
        for (unsigned strip = 0; strip < encoder_.strip_count(); ++strip) {
            fill_strip(picture, strip * 4, strip_);
            encoder_.begin_strip();
            for (unsigned block = 0; block < encoder_.blocks_per_strip(); ++block) {
                converter::convert_block(colours_, strip_, static_cast<uint16_t>(block), converter::PixelFormat::bgr24,
                                         planes);
                encoder_.encode_block(planes);
            }
            switch (encoder_.end_strip()) {
                case encoder::StripCheck::ok: break;
                case encoder::StripCheck::strip_too_large: return CodingStatus::strip_too_large;
                case encoder::StripCheck::frame_buffer_full: return CodingStatus::frame_too_large;
            }
        }
        encoder_.finish_frame();
        const auto r = encoder_.record();
        record.assign(r.begin(), r.end());
        carried = encoder_.previous_luma_sum();
        return CodingStatus::ok;
    }

    uint32_t carried_after(const Picture& picture, int quality, uint32_t carried_before) override {
        if (!carries_luma_sum(quality) || picture.width < 4 || picture.height < 4) return carried_before;
        // The sum of the sixteen luma values of the last block coded: the
        // bottom right one.
        const unsigned last_block = picture.width / 4 - 1;
        const unsigned last_strip_top = (picture.height / 4 - 1) * 4;
        for (unsigned r = 0; r < converter::strip_rows; ++r) {
            std::memcpy(strip_.rows[r].data() + std::size_t{last_block} * 12, picture.row(last_strip_top + r) + std::size_t{last_block} * 12, 12);
        }
        encoder::BlockPlanes planes;
        converter::convert_block(colours_, strip_, static_cast<uint16_t>(last_block), converter::PixelFormat::bgr24, planes);
        uint32_t sum = 0;
        for (uint8_t y : planes.y) sum += y;
        return sum;
    }

    bool reads_carried(int quality) const override { return carries_luma_sum(quality); }

private:
    // The encoder keeps the carried sum to itself; a frame of one grey block
    // whose sixteen values add up to `sum` leaves it there.
    void set_carried(uint32_t sum) {
        if (encoder_.previous_luma_sum() == sum) return;
        encoder::BlockPlanes block{};
        for (unsigned i = 0; i < block.y.size(); ++i) {
            const uint32_t share = sum / 16 + (i < sum % 16 ? 1 : 0);
            block.y[i] = static_cast<uint8_t>(share);
        }
        encoder_.begin_frame(4, 4, true, 0, encoder::QualitySettings{});
        encoder_.begin_strip();
        encoder_.encode_block(block);
        (void)encoder_.end_strip();
        encoder_.finish_frame();
    }

    converter::ColourTables colours_;
    converter::StripRows strip_;
    encoder::FrameEncoder encoder_;
};

}  // namespace

std::unique_ptr<FrameCoder> make_exact_coder() { return std::make_unique<ExactCoder>(); }

}  // namespace kaz::kazconvert
