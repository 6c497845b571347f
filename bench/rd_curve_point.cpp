// One point of a rate-distortion curve, for bench/rd_curves.sh.
//
//   rd_curve_point --size WxH --frames N SOURCE.bgr (--exact STEP | --rd QUALITY [--effort E]
//                  [--frame-bytes B | --target-psnr P] | --lambda L [--effort E])
//       codes N raw BGR frames with the converter's choices at quality step
//       STEP (-3..3, what kazmake's "-"/"+" give) or with the rd encoder,
//       decodes every record with the player's own code to 5-6-5 and prints
//       one line: "bpp PSNR frames_per_second" (PSNR over R, G and B against
//       the source, averaged over the frames; frames per second of the
//       encoding alone, on one thread).
//   rd_curve_point --size WxH --frames N --compare SOURCE.bgr DECODED.bgr BYTES
//       the same line for a peer's decoded frames and its coded bytes.
//   With --stats, the rd encoder also prints to stderr where the bits went
//   (bits per pixel of mode codes, pair codes, luma codes and masks), the
//   share of blocks in each chroma and luma mode, and the squared error per
//   pixel of luma and of colour.
//   rd_curve_point --bd TABLE
//       reads the rows "content curve setting bpp PSNR ..." of TABLE and
//       prints, per content, the Bjontegaard delta rate and delta PSNR of each
//       rd curve against kazmake's steps and against cinepak, as a Markdown
//       table.
//   rd_curve_point --size WxH --frames N --display-floor SOURCE.bgr
//       the PSNR of the source's own planes (luma and colour per pixel, as
//       converted) shown by the player's high-colour output: the best any
//       stream can reach on this content.
//   rd_curve_point --write-scene FILE.ppm
//       the photograph scene of the benchmarks (1280 x 960) as a PPM.
#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "converter/colour_conversion.h"
#include "decoder/frame_decode.h"
#include "decoder/pixel_output.h"
#include "encoder/frame_encoder.h"
#include "encoder/quality_settings.h"
#include "encoder/rate_control.h"
#include "encoder/rd_frame_encoder.h"
#include "bd_delta.h"
#include "photo_scene.h"
#include "raw_clip.h"

namespace {

using namespace kaz;
using bench::surface_to_bgr;

[[noreturn]] void usage(const char* why) {
    std::fprintf(stderr, "rd_curve_point: %s\n", why);
    std::exit(2);
}

struct Options {
    unsigned width = 640, height = 480, frames = 0;
    std::string source, decoded;
    uint64_t peer_bytes = 0;
    bool compare = false, exact = false, rd = false, stats = false, display_floor = false;
    int step = 0;
    double quality = 0;
    int effort = 5;
    double frame_bytes = 0, target_psnr = 0, lambda = 0;
};

// PSNR of one frame over R, G and B; the decoded side in 5-6-5.
double frame_psnr(const uint8_t* source_bgr, const uint8_t* decoded_bgr, std::size_t pixels) {
    double sum = 0;
    for (std::size_t i = 0; i < 3 * pixels; ++i) {
        const double d = double(source_bgr[i]) - decoded_bgr[i];
        sum += d * d;
    }
    return bench::psnr_of(sum / (3.0 * pixels));
}

int write_scene(const char* path) {
    const std::vector<uint8_t> scene = bench::make_scene();
    FILE* f = std::fopen(path, "wb");
    if (!f) usage("cannot write the scene");
    std::fprintf(f, "P6\n%u %u\n255\n", bench::scene_width, bench::scene_height);
    for (std::size_t i = 0; i < scene.size(); i += 3) {
        const uint8_t rgb[3] = {scene[i + 2], scene[i + 1], scene[i]};
        std::fwrite(rgb, 1, 3, f);
    }
    return std::fclose(f) == 0 ? 0 : 1;
}

int print_bd(const char* path) {
    std::ifstream in(path);
    if (!in) usage("cannot read the table");
    const bench::RdTable table = bench::read_rd_table(in);
    std::printf("| content | curve | against | BD rate | BD PSNR | over PSNR | over bits/pixel |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    for (const std::string& content : table.contents) {
        const auto& by_curve = table.curves.at(content);
        for (const auto& [curve, points] : by_curve) {
            if (curve.rfind("rd-", 0) != 0) continue;
            for (const char* reference : {"kazmake", "cinepak"}) {
                const auto ref = by_curve.find(reference);
                if (ref == by_curve.end()) continue;
                const auto d = bench::bd_delta(ref->second, points);
                if (!d) {
                    std::printf("| %s | %s | %s | no overlap | | | |\n", content.c_str(), curve.c_str(), reference);
                    continue;
                }
                std::printf("| %s | %s | %s | %+.1f %% | %+.2f dB | %.1f-%.1f dB | %.2f-%.2f |\n", content.c_str(),
                            curve.c_str(), reference, d->rate_percent, d->psnr_db, d->psnr_low, d->psnr_high,
                            d->rate_low, d->rate_high);
            }
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage(("missing value after " + a).c_str());
            return argv[++i];
        };
        if (a == "--write-scene") return write_scene(value().c_str());
        if (a == "--bd") return print_bd(value().c_str());
        if (a == "--size") {
            if (std::sscanf(value().c_str(), "%ux%u", &o.width, &o.height) != 2) usage("bad --size");
        } else if (a == "--frames") {
            o.frames = static_cast<unsigned>(std::stoul(value()));
        } else if (a == "--compare") {
            o.compare = true;
            o.source = value();
            o.decoded = value();
            o.peer_bytes = std::stoull(value());
        } else if (a == "--exact") {
            o.exact = true;
            o.step = std::stoi(value());
        } else if (a == "--rd") {
            o.rd = true;
            o.quality = std::stod(value());
        } else if (a == "--lambda") {
            o.rd = true;
            o.lambda = std::stod(value());
        } else if (a == "--display-floor") {
            o.display_floor = true;
            o.source = value();
        } else if (a == "--stats") {
            o.stats = true;
        } else if (a == "--effort") {
            o.effort = std::stoi(value());
        } else if (a == "--frame-bytes") {
            o.frame_bytes = std::stod(value());
        } else if (a == "--target-psnr") {
            o.target_psnr = std::stod(value());
        } else if (!a.empty() && a[0] != '-') {
            o.source = a;
        } else {
            usage(("unknown option " + a).c_str());
        }
    }
    if (o.frames == 0 || o.source.empty()) usage("need --frames and a source");
    const std::size_t pixels = std::size_t{o.width} * o.height;
    const std::size_t frame_size = pixels * 3;

    FILE* source = std::fopen(o.source.c_str(), "rb");
    if (!source) usage("cannot open the source");
    std::vector<uint8_t> frame(frame_size), other(frame_size);

    if (o.compare) {
        FILE* decoded = std::fopen(o.decoded.c_str(), "rb");
        if (!decoded) usage("cannot open the decoded frames");
        double psnr_sum = 0;
        unsigned n = 0;
        for (; n < o.frames; ++n) {
            if (std::fread(frame.data(), 1, frame_size, source) != frame_size) break;
            if (std::fread(other.data(), 1, frame_size, decoded) != frame_size) break;
            psnr_sum += frame_psnr(frame.data(), other.data(), pixels);
        }
        if (n == 0) usage("no frames to compare");
        std::printf("%.3f %.2f 0\n", 8.0 * o.peer_bytes / (double(pixels) * n), psnr_sum / n);
        return 0;
    }
    if (o.display_floor) {
        converter::ColourTables colours;
        converter::build_colour_tables(colours);
        const auto tables = decoder::make_decoder_tables();
        decoder::VersionTables values;
        if (!decoder::build_version_tables(stream::version_3_0, tables->direct_fixed, values)) usage("no tables");
        const uint32_t pitch = o.width * 2;
        std::vector<uint8_t> screen(std::size_t{pitch} * o.height);
        decoder::Surface surface;
        surface.width = o.width;
        surface.height = o.height;
        converter::StripRows rows;
        std::vector<uint8_t> shown;
        double psnr_sum = 0;
        unsigned n = 0;
        for (; n < o.frames; ++n) {
            if (std::fread(frame.data(), 1, frame_size, source) != frame_size) break;
            for (unsigned s = 0; s < o.height / 4; ++s) {
                bench::load_strip_rows(frame.data(), o.width, s, rows);
                for (unsigned b = 0; b < o.width / 4; ++b) {
                    stream::BlockPlanes planes;
                    converter::convert_block(colours, rows, static_cast<uint16_t>(b), converter::PixelFormat::bgr24,
                                             planes);
                    decoder::BlockTerms terms;
                    for (unsigned i = 0; i < 16; ++i) terms.pixel[i] = decoder::colour_terms(values, planes.u[i], planes.v[i]);
                    decoder::draw_high_colour_block(tables->direct_fixed, planes, terms,
                                                    screen.data() + std::size_t{4 * s} * pitch + 8 * b, pitch);
                }
            }
            surface.bytes = screen;
            surface_to_bgr(surface, shown);
            psnr_sum += frame_psnr(frame.data(), shown.data(), pixels);
        }
        if (n == 0) usage("no frames in the source");
        std::printf("0 %.2f 0\n", psnr_sum / n);
        return 0;
    }
    if (o.exact == o.rd) usage("need one of --exact and --rd");

    converter::ColourTables colours;
    converter::build_colour_tables(colours);
    auto exact_encoder = std::make_unique<encoder::FrameEncoder>();
    auto rd_encoder = std::make_unique<encoder::RdFrameEncoder>();
    decoder::FrameDecoder decoder;
    decoder.set_version(stream::version_3_0);
    encoder::QualitySettings quality;
    for (int s = 0; s < o.step; ++s) encoder::step_finer(quality);
    for (int s = 0; s > o.step; --s) encoder::step_coarser(quality);
    encoder::RateTarget target{encoder::RateTarget::Kind::quality, o.quality};
    if (o.frame_bytes > 0) target = {encoder::RateTarget::Kind::frame_bytes, o.frame_bytes};
    if (o.target_psnr > 0) target = {encoder::RateTarget::Kind::psnr, o.target_psnr};

    const unsigned strips = o.height / 4, across = o.width / 4;
    encoder::RdPicture picture;
    picture.resize(o.width, o.height);
    converter::StripRows rows;
    decoder::Surface surface;
    std::vector<uint8_t> decoded;
    encoder::RdFrameStats stats;
    uint64_t hash = 14695981039346656037u;  // FNV-1a of every record, to tell whether two builds code alike
    double seconds = 0, psnr_sum = 0;
    uint64_t bytes = 0;
    unsigned n = 0;
    for (; n < o.frames; ++n) {
        if (std::fread(frame.data(), 1, frame_size, source) != frame_size) break;
        std::span<const uint8_t> record;
        const auto start = std::chrono::steady_clock::now();
        if (o.exact) {
            exact_encoder->begin_frame(o.width, o.height, false, 40, quality);
        }
        for (unsigned s = 0; s < strips; ++s) {
            bench::load_strip_rows(frame.data(), o.width, s, rows);
            if (o.exact) exact_encoder->begin_strip();
            for (unsigned b = 0; b < across; ++b) {
                encoder::BlockPlanes& block = picture.block(s, b);
                converter::convert_block(colours, rows, static_cast<uint16_t>(b), converter::PixelFormat::bgr24,
                                         block);
                if (o.exact) exact_encoder->encode_block(block);
            }
            if (o.exact && exact_encoder->end_strip() != encoder::StripCheck::ok) {
                std::printf("refused 0 0\n");
                return 1;
            }
        }
        if (o.exact) {
            exact_encoder->finish_frame();
            record = exact_encoder->record();
        } else {
            if (o.lambda > 0) {
                encoder::RdSettings settings;
                settings.lambda = o.lambda;
                settings.effort = o.effort;
                stats.add(rd_encoder->encode(picture, false, 40, settings).stats);
            } else {
                stats.add(encoder::encode_to_target(*rd_encoder, picture, false, 40, o.effort, target).stats);
            }
            record = rd_encoder->record();
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        bytes += record.size();
        for (uint8_t b : record) hash = (hash ^ b) * 1099511628211u;
        if (decoder.decode_record(record, nullptr, decoder::OutputVariant::high_colour, &surface) !=
            decoder::FrameStatus::decoded)
            usage("a record does not decode");
        surface_to_bgr(surface, decoded);
        psnr_sum += frame_psnr(frame.data(), decoded.data(), pixels);
    }
    if (n == 0) usage("no frames in the source");
    if (o.stats && o.rd) {
        const double all = double(pixels) * n, blocks = all / 16;
        std::fprintf(stderr, "bpp: modes %.3f pairs %.3f luma %.3f masks %.3f\n", stats.mode_bits / all,
                     stats.pair_bits / all, stats.luma_code_bits / all, stats.mask_bits / all);
        std::fprintf(stderr, "chroma modes %%:");
        for (uint32_t c : stats.chroma_mode_blocks) std::fprintf(stderr, " %.1f", 100 * c / blocks);
        std::fprintf(stderr, "  luma modes %%:");
        for (uint32_t c : stats.luma_mode_blocks) std::fprintf(stderr, " %.1f", 100 * c / blocks);
        std::fprintf(stderr, "\nsquared error per pixel: luma %.2f colour %.2f  records %016llx\n",
                     stats.luma_error / all, stats.chroma_error / all, static_cast<unsigned long long>(hash));
    }
    std::printf("%.3f %.2f %.1f\n", 8.0 * bytes / (double(pixels) * n), psnr_sum / n, n / seconds);
    return 0;
}
