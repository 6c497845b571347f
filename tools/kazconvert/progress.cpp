/*
 * Draws a one-line progress display on a terminal and formats a finished run's figures as one line
 * of JSON. frame_done and clear share shown_, which tells whether a line is on display: clear
 * erases only then, and the next frame_done after it draws without waiting for the interval.
 * summary_json works from its argument alone.
 */
#include "tools/kazconvert/progress.h"

#include <unistd.h>

#include <cinttypes>

namespace kaz::kazconvert {

namespace {

// Often enough to look alive, seldom enough to cost nothing.
constexpr auto redraw_interval = std::chrono::milliseconds(100);

std::string json_string(const std::string& s) {
    std::string out = "\"";
    for (const char ch : s) {
        // Where char is signed, a UTF-8 byte from 0x80 up would be negative and be escaped as a
        // control character.
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

}  // namespace

Progress::Progress(std::FILE* out, bool enabled)
    : out_(out), enabled_(enabled && isatty(fileno(out)) != 0), start_(std::chrono::steady_clock::now()), last_(start_) {}

double Progress::elapsed_seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void Progress::frame_done(uint64_t frames, std::optional<uint64_t> total) {
    if (!enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    // The first frame at once, so that even a short run shows it is working.
    if (shown_ && now - last_ < redraw_interval) return;
    last_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const double rate = seconds > 0 ? frames / seconds : 0;
    // The unsigned subtraction would wrap if frames passed the total, so the time left is dropped
    // then. With 50 of 300 frames done in 2 s, the rate is 25 and 250 / 25 gives 10 s left.
    if (total && *total >= frames && rate > 0) {
        const double left = (*total - frames) / rate;
        std::fprintf(out_, "\r\033[Kframe %" PRIu64 " of %" PRIu64 ", %.1f fps, %.0f s left", frames, *total, rate, left);
    } else {
        std::fprintf(out_, "\r\033[Kframe %" PRIu64 ", %.1f fps", frames, rate);
    }
    std::fflush(out_);
    shown_ = true;
}

void Progress::clear() {
    if (!shown_) return;
    std::fputs("\r\033[K", out_);
    std::fflush(out_);
    shown_ = false;
}

std::string summary_json(const RunSummary& s) {
    // Without pixels or elapsed time the ratios are 0, as JSON has no number for infinity or NaN.
    const double bpp = s.pixels > 0 ? static_cast<double>(s.bytes) * 8 / static_cast<double>(s.pixels) : 0;
    const double fps = s.seconds > 0 ? s.frames / s.seconds : 0;
    char numbers[512];
    std::snprintf(numbers, sizeof numbers,
                  "\"frames\": %" PRIu64 ", \"bytes\": %" PRIu64
                  ", \"bits_per_pixel\": %.4f, \"seconds\": %.3f, \"frames_per_second\": %.2f, "
                  "\"frames_stepped_down\": %" PRIu64,
                  s.frames, s.bytes, bpp, s.seconds, fps, s.stepped_down);
    std::string psnr;
    if (!s.psnr.empty()) {
        // The mean is of the dB values themselves: frames of 30 and 40 dB give 35.
        double total = 0;
        for (double db : s.psnr) total += db;
        char number[64];
        std::snprintf(number, sizeof number, ", \"mean_psnr\": %.3f, \"psnr\": [", total / s.psnr.size());
        psnr = number;
        for (std::size_t i = 0; i < s.psnr.size(); ++i) {
            std::snprintf(number, sizeof number, "%s%.3f", i ? ", " : "", s.psnr[i]);
            psnr += number;
        }
        psnr += "]";
    }
    return "{\"output\": " + json_string(s.output) + ", " + numbers + psnr + "}\n";
}

}  // namespace kaz::kazconvert
