#include "tools/kazconvert/frame_psnr.h"

#include <cmath>

#include "decoder/frame_decode.h"
#include "stream/code_tables.h"

namespace kaz::kazconvert {

struct PsnrMeter::State {
    decoder::FrameDecoder decoder;
    decoder::Surface surface;
};

PsnrMeter::PsnrMeter() : state_(std::make_unique<State>()) { state_->decoder.set_version(stream::version_3_0); }
PsnrMeter::~PsnrMeter() = default;

double PsnrMeter::measure(const Picture& picture, std::span<const uint8_t> record) {
    decoder::Surface& s = state_->surface;
    if (state_->decoder.decode_record(record, nullptr, decoder::OutputVariant::high_colour, &s) !=
            decoder::FrameStatus::decoded ||
        s.width != picture.width || s.height != picture.height)
        return 0;
    double sum = 0;
    for (unsigned y = 0; y < picture.height; ++y) {
        const uint8_t* source = picture.row(y);
        const uint8_t* shown = s.bytes.data() + std::size_t{y} * s.pitch;
        for (unsigned x = 0; x < picture.width; ++x) {
            const unsigned w = shown[2 * x] | (shown[2 * x + 1] << 8);
            // Each field widened so that its top value is 255.
            const unsigned r = (w >> 11) & 31, g = (w >> 5) & 63, b = w & 31;
            const int shown_bgr[3] = {int(b << 3 | b >> 2), int(g << 2 | g >> 4), int(r << 3 | r >> 2)};
            for (int c = 0; c < 3; ++c) {
                const double d = double(source[3 * x + c]) - shown_bgr[c];
                sum += d * d;
            }
        }
    }
    const double mse = sum / (3.0 * picture.width * picture.height);
    return mse <= 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace kaz::kazconvert
