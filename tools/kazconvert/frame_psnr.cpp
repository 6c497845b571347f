/*
 * Decodes a record and compares it byte by byte with its picture, reusing one decoder and image
 * between calls.
 */
#include "tools/kazconvert/frame_psnr.h"

#include <cmath>

#include "kaz/kaz.h"

namespace kaz::kazconvert {

struct PsnrMeter::State {
    Decoder decoder;
    Image shown;
};

PsnrMeter::PsnrMeter() : state_(std::make_unique<State>()) {}
PsnrMeter::~PsnrMeter() = default;

double PsnrMeter::measure(const Picture& picture, std::span<const uint8_t> record) {
    Image& shown = state_->shown;
    // The size check also keeps the loop below within the decoded bytes.
    if (!state_->decoder.decode_image(record, PixelVariant::high_colour, RgbLayout::bgr24, shown) ||
        shown.width != picture.width || shown.height != picture.height)
        return 0;
    double sum = 0;
    for (std::size_t i = 0; i < picture.bgr.size(); ++i) {
        const double d = double(picture.bgr[i]) - shown.bytes[i];
        sum += d * d;
    }
    const double mse = sum / static_cast<double>(picture.bgr.size());
    // A mean squared error of 65.025 gives 30 dB; zero would divide by zero.
    return mse <= 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace kaz::kazconvert
