// Where the rd encoder's bits and error go, block by block, for
// bench/rd_curves.sh and for deciding what to improve.
//
//   rd_block_classes --size WxH --frames N (--rd QUALITY | --lambda L) [--effort E]
//                    [--region NAME:X0,X1,Y0,Y1 ...] SOURCE.bgr
//       codes N raw BGR frames as rd_curve_point does, decodes each record
//       with the player's own code to 5-6-5 and prints, as Markdown:
//       - bits per pixel, the PSNR over R, G and B averaged over the frames
//         (as rd_curve_point prints it), the PSNR of the mean squared error,
//         and the lowest and highest frame's PSNR;
//       - per class of block (one colour in the source; unchanged since the
//         frame before; changed), and per named region (in blocks, X1 and Y1
//         excluded; its blocks leave the classes; regions of one name count
//         together): the share of blocks, bits
//         per block, squared error per pixel (over R, G and B, divided by
//         three) as shown and as the rd coder weighs it (its luma and colour
//         errors weighted as they show in R, G and B, before the display's
//         rounding, clamping and cross terms), and the share of the frames'
//         error;
//       - the share of blocks by their bits;
//       - the one-colour blocks by how far their rebuilt planes lie from the
//         source's (the largest step of luma, U and V, 3 standing for 3 or
//         more): what a flat area leaves.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "converter/colour_conversion.h"
#include "decoder/frame_decode.h"
#include "encoder/rate_control.h"
#include "encoder/rd_frame_encoder.h"
#include "raw_clip.h"

namespace {

using namespace kaz;
using bench::psnr_of;
using bench::surface_to_bgr;

[[noreturn]] void usage(const char* why) {
    std::fprintf(stderr, "rd_block_classes: %s\n", why);
    std::exit(2);
}

struct Region {
    std::string name;
    unsigned x0 = 0, x1 = 0, y0 = 0, y1 = 0;
};

struct Tally {
    uint64_t blocks = 0;
    uint64_t bits = 0;
    double error = 0;     // squared error summed over the pixels' R, G and B, as shown
    double estimate = 0;  // the rd coder's own measure of it, before the display
};

}  // namespace

int main(int argc, char** argv) {
    unsigned width = 640, height = 480, frames = 0;
    double quality = 0, lambda = 0;
    int effort = 5;
    bool have_target = false;
    std::string source;
    std::vector<Region> regions;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage(("missing value after " + a).c_str());
            return argv[++i];
        };
        if (a == "--size") {
            if (std::sscanf(value().c_str(), "%ux%u", &width, &height) != 2) usage("bad --size");
        } else if (a == "--frames") {
            frames = static_cast<unsigned>(std::stoul(value()));
        } else if (a == "--rd") {
            quality = std::stod(value());
            have_target = true;
        } else if (a == "--lambda") {
            lambda = std::stod(value());
            have_target = true;
        } else if (a == "--effort") {
            effort = std::stoi(value());
        } else if (a == "--region") {
            const std::string v = value();
            const auto colon = v.find(':');
            Region r;
            if (colon == std::string::npos ||
                std::sscanf(v.c_str() + colon + 1, "%u,%u,%u,%u", &r.x0, &r.x1, &r.y0, &r.y1) != 4)
                usage("bad --region (NAME:X0,X1,Y0,Y1 in blocks)");
            r.name = v.substr(0, colon);
            regions.push_back(r);
        } else if (!a.empty() && a[0] != '-') {
            source = a;
        } else {
            usage(("unknown option " + a).c_str());
        }
    }
    if (frames == 0 || source.empty() || !have_target) usage("need --frames, --rd or --lambda, and a source");
    if (width % 4 || height % 4 || width > 1024 || height > 1024) usage("the size must be in blocks, at most 1024");
    FILE* in = std::fopen(source.c_str(), "rb");
    if (!in) usage("cannot open the source");

    const unsigned across = width / 4, strips = height / 4;
    const std::size_t pixels = std::size_t{width} * height, frame_size = pixels * 3;
    std::vector<uint8_t> frame(frame_size), previous(frame_size), decoded;
    converter::ColourTables colours;
    converter::build_colour_tables(colours);
    auto encoder = std::make_unique<encoder::RdFrameEncoder>();
    encoder->set_keep_reconstruction(true);
    decoder::FrameDecoder decoder;
    decoder.set_version(stream::version_3_0);
    decoder::Surface surface;
    encoder::RdPicture picture;
    picture.resize(width, height);
    converter::StripRows rows;

    // Each block's region (0 for none), from the last region that holds it;
    // regions of one name count together.
    std::vector<std::string> names;
    std::vector<unsigned> region_of(std::size_t{across} * strips, 0);
    for (const Region& r : regions) {
        const auto named = std::find(names.begin(), names.end(), r.name);
        const auto number = static_cast<unsigned>(named - names.begin()) + 1;
        if (named == names.end()) names.push_back(r.name);
        for (unsigned y = r.y0; y < std::min(r.y1, strips); ++y)
            for (unsigned x = r.x0; x < std::min(r.x1, across); ++x) region_of[std::size_t{y} * across + x] = number;
    }

    const char* class_names[3] = {"one colour", "unchanged", "changed"};
    std::vector<Tally> classes(3), by_region(regions.size());  // (by name: the first names.size())
    std::map<unsigned, uint64_t> by_bits;
    std::map<unsigned, Tally> flat_steps;  // 100 dY + 10 dU + dV
    double psnr_sum = 0, mse_sum = 0, lowest = 99, highest = 0, all_error = 0;
    uint64_t bytes = 0;
    unsigned n = 0;
    for (; n < frames; ++n) {
        if (std::fread(frame.data(), 1, frame_size, in) != frame_size) break;
        for (unsigned s = 0; s < strips; ++s) {
            bench::load_strip_rows(frame.data(), width, s, rows);
            for (unsigned b = 0; b < across; ++b)
                converter::convert_block(colours, rows, static_cast<uint16_t>(b), converter::PixelFormat::bgr24,
                                         picture.block(s, b));
        }
        if (lambda > 0) {
            encoder::RdSettings settings;
            settings.lambda = lambda;
            settings.effort = effort;
            encoder->encode(picture, false, 40, settings);
        } else {
            encoder::encode_to_target(*encoder, picture, false, 40, effort,
                                      {encoder::RateTarget::Kind::quality, quality});
        }
        bytes += encoder->record().size();
        if (decoder.decode_record(encoder->record(), nullptr, decoder::OutputVariant::high_colour, &surface) !=
            decoder::FrameStatus::decoded)
            usage("a record does not decode");
        surface_to_bgr(surface, decoded);
        double frame_error = 0;
        for (unsigned s = 0; s < strips; ++s)
            for (unsigned b = 0; b < across; ++b) {
                const std::size_t block = std::size_t{s} * across + b;
                const uint8_t* first = &frame[(std::size_t{4 * s} * width + 4 * b) * 3];
                double error = 0;
                bool one_colour = true, unchanged = n > 0;
                for (unsigned r = 0; r < 4; ++r)
                    for (unsigned c = 0; c < 4; ++c) {
                        const std::size_t at = ((std::size_t{4 * s + r}) * width + 4 * b + c) * 3;
                        for (unsigned k = 0; k < 3; ++k) {
                            const double d = double(frame[at + k]) - decoded[at + k];
                            error += d * d;
                            one_colour &= frame[at + k] == first[k];
                            unchanged &= frame[at + k] == previous[at + k];
                        }
                    }
                const unsigned bits = encoder->block_bits()[block];
                const encoder::BlockPlanes& want = picture.blocks[block];
                const encoder::BlockPlanes& got = encoder->rebuilt()[block];
                double estimate = 0;
                for (unsigned i = 0; i < 16; ++i) {
                    const int dy = want.y[i] - got.y[i], du = want.u[i] - got.u[i], dv = want.v[i] - got.v[i];
                    estimate += encoder::rd_luma_weight * dy * dy + encoder::rd_u_weight * du * du +
                                encoder::rd_v_weight * dv * dv;
                }
                ++by_bits[bits];
                frame_error += error;
                Tally& t = region_of[block] ? by_region[region_of[block] - 1]
                                            : classes[one_colour ? 0 : unchanged ? 1 : 2];
                ++t.blocks;
                t.bits += bits;
                t.error += error;
                t.estimate += estimate;
                if (one_colour && !region_of[block]) {
                    int dy = 0, du = 0, dv = 0;
                    for (unsigned i = 0; i < 16; ++i) {
                        dy = std::max(dy, std::abs(want.y[i] - got.y[i]));
                        du = std::max(du, std::abs(want.u[i] - got.u[i]));
                        dv = std::max(dv, std::abs(want.v[i] - got.v[i]));
                    }
                    Tally& f = flat_steps[100 * std::min(dy, 3) + 10 * std::min(du, 3) + std::min(dv, 3)];
                    ++f.blocks;
                    f.error += error;
                }
            }
        const double mse = frame_error / (3.0 * pixels);
        mse_sum += mse;
        psnr_sum += psnr_of(mse);
        lowest = std::min(lowest, psnr_of(mse));
        highest = std::max(highest, psnr_of(mse));
        all_error += frame_error;
        std::swap(previous, frame);
    }
    if (n == 0) usage("no frames in the source");
    const double all_blocks = double(across) * strips * n;
    std::printf("%u frames: %.3f bits/pixel, PSNR %.2f dB (mean over frames; %.2f dB of the mean error; frames "
                "%.2f-%.2f)\n\n",
                n, 8.0 * bytes / (double(pixels) * n), psnr_sum / n, psnr_of(mse_sum / n), lowest, highest);
    std::printf("| blocks | share | bits/block | error/pixel | rd's estimate | share of error |\n"
                "|---|---|---|---|---|---|\n");
    auto row = [&](const std::string& name, const Tally& t) {
        if (t.blocks == 0) return;
        std::printf("| %s | %.1f %% | %.2f | %.2f | %.2f | %.1f %% |\n", name.c_str(), 100.0 * t.blocks / all_blocks,
                    double(t.bits) / t.blocks, t.error / (48.0 * t.blocks), t.estimate / (16.0 * t.blocks),
                    100.0 * t.error / all_error);
    };
    for (unsigned c = 0; c < 3; ++c) row(class_names[c], classes[c]);
    for (std::size_t r = 0; r < names.size(); ++r) row("region " + names[r], by_region[r]);
    std::printf("\nBlocks by bits (share of 0.1 %% or more):");
    for (const auto& [bits, count] : by_bits)
        if (count * 1000 >= all_blocks) std::printf(" %u: %.1f %%", bits, 100.0 * count / all_blocks);
    std::printf("\n\n| one-colour blocks, largest step off (Y U V) | share of them | error/pixel | share of their error |\n"
                "|---|---|---|---|\n");
    for (const auto& [steps, t] : flat_steps)
        if (t.error >= 0.005 * classes[0].error || t.blocks * 100 >= classes[0].blocks)
            std::printf("| %u %u %u | %.1f %% | %.2f | %.1f %% |\n", steps / 100, steps / 10 % 10, steps % 10,
                        100.0 * t.blocks / classes[0].blocks, t.error / (48.0 * t.blocks),
                        100.0 * t.error / classes[0].error);
    return 0;
}
