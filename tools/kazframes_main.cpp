// kazframes: writes every frame of a KAZ stream as a PNG picture, in the
// colours the player shows, decoded by the player's own decoder.
//
//   kazframes STREAM OUTDIR [--mode HEX] [--grey] [--xpand] [--planes] [--raw]
#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "decoder/frame_decode.h"
#include "display/output_tables.h"
#include "display/palette.h"
#include "stream/code_tables.h"

namespace {

using kaz::decoder::FrameDecoder;
using kaz::decoder::FramePlanes;
using kaz::decoder::FrameStatus;
using kaz::decoder::OutputVariant;
using kaz::decoder::Surface;

constexpr const char* usage_text =
    "usage: kazframes STREAM OUTDIR [--mode HEX] [--grey] [--xpand] [--planes] [--raw]\n";

constexpr const char* help_text =
    "Writes every decoded frame of a KAZ stream as OUTDIR/frameNNNN.png, in the\n"
    "colours the player shows.\n"
    "\n"
    "  --mode HEX  VESA mode whose colours to show: 101 (default), 103, 105 (256\n"
    "              colours) or 111, 114, 117 (65,536 colours)\n"
    "  --grey      64 greys, as the player's B option (no effect in 65,536 colours)\n"
    "  --xpand     doubled, as the player's X option\n"
    "  --planes    also write frameNNNN.y, .u and .v (width x height bytes each)\n"
    "  --raw       also write frameNNNN.pix, the pixels as the player writes them\n"
    "              into video memory (two bytes per pixel, low first, in 65,536\n"
    "              colours)\n"
    "  --help      show this text\n"
    "\n"
    "Prints one line per frame; records of colour mode 3 or above are skipped as\n"
    "the player skips them.  Exit status 0 on success, 1 on bad input or a\n"
    "failed write, 2 on a bad command line.\n";

// Everything but the two names has a default, so a bare command line gives mode 101 in colour,
// undoubled, with PNG pictures only.
struct Options {
    std::string stream;
    std::string out_dir;
    uint16_t mode = 0x101;
    bool grey = false;
    bool xpand = false;
    bool planes = false;
    bool raw = false;
};

// The modes listed here are repeated in the help text and in the message for a bad --mode, so a
// change touches all three.
bool known_mode(uint16_t mode) {
    for (uint16_t m : {0x101, 0x103, 0x105, 0x111, 0x114, 0x117}) {
        if (m == mode) return true;
    }
    return false;
}

// Returns -1 to go on, otherwise the exit status.
int parse_options(int argc, char** argv, Options& o) {
    // Names are collected first and counted after the loop, so options may stand before, between
    // or after them.
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Help ends the parse at once with status 0, so it also works without the two names; an
        // unknown option before it has already returned 2.
        if (a == "--help" || a == "-h") {
            std::fputs(usage_text, stdout);
            std::fputs(help_text, stdout);
            return 0;
        } else if (a == "--grey") {
            o.grey = true;
        } else if (a == "--xpand") {
            o.xpand = true;
        } else if (a == "--planes") {
            o.planes = true;
        } else if (a == "--raw") {
            o.raw = true;
        } else if (a == "--mode" || a.rfind("--mode=", 0) == 0) {
            // The value comes either from the next argument or from after the equals sign. The
            // next argument is taken whatever it looks like, so `--mode --grey` fails as an
            // unknown mode.
            std::string value;
            if (a == "--mode") {
                if (i + 1 >= argc) {
                    std::fprintf(stderr, "kazframes: --mode needs a value\n%s", usage_text);
                    return 2;
                }
                value = argv[++i];
            } else {
                value = a.substr(7);
            }
            char* end = nullptr;
            // strtoul reports overflow through errno and never clears it, so an older error would
            // otherwise look like a bad mode.
            errno = 0;
            const unsigned long mode = std::strtoul(value.c_str(), &end, 16);
            // `*end` must be the terminator, or `101x` would pass as 101. The range check comes
            // before the cast to 16 bits, where 10101 hex would be cut to 0101 and look like a
            // known mode.
            if (value.empty() || *end != '\0' || errno != 0 || mode > 0xFFFF || !known_mode(uint16_t(mode))) {
                std::fprintf(stderr, "kazframes: unknown mode '%s' (use 101, 103, 105, 111, 114 or 117)\n",
                             value.c_str());
                return 2;
            }
            o.mode = static_cast<uint16_t>(mode);
        } else if (a.size() > 1 && a[0] == '-' && a != "-") {
            std::fprintf(stderr, "kazframes: unknown option '%s'\n%s", a.c_str(), usage_text);
            return 2;
        } else {
            // A lone `-` lands here too, as an ordinary name.
            positional.push_back(a);
        }
    }
    if (positional.size() != 2) {
        std::fprintf(stderr, "kazframes: expected a stream and an output folder\n%s", usage_text);
        return 2;
    }
    o.stream = positional[0];
    o.out_dir = positional[1];
    return -1;
}

bool read_file(const std::string& name, std::vector<uint8_t>& bytes, std::string& error) {
    std::ifstream in(name, std::ios::binary);
    if (!in) {
        error = std::strerror(errno);
        return false;
    }
    // The stream buffer iterators copy raw bytes, without the whitespace skipping of formatted
    // input. Whatever `bytes` held before is replaced.
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = "read error";
        return false;
    }
    return true;
}

bool write_file(const std::filesystem::path& path, const uint8_t* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    // Closing flushes the buffered bytes, so the test below comes after it: one check catches a
    // failed open, write or flush.
    out.close();
    if (!out) {
        std::fprintf(stderr, "kazframes: cannot write %s\n", path.string().c_str());
        return false;
    }
    return true;
}

// 6-bit DAC values and 5- or 6-bit fields to 8 bits, the top bits repeated below.
uint8_t from_6bit(uint8_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }
// Repeating the top bits stretches the range to both ends: 31 becomes 248 | 7 = 255, 16 becomes
// 128 | 4 = 132 and 0 stays 0. `v` must not exceed 31.
uint8_t from_5bit(unsigned v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }

// The surface's pixels as RGB rows: through the palette the DAC holds in the
// 256-colour variants, 5-6-5 expanded in the 65,536-colour ones.
std::vector<uint8_t> to_rgb(const Surface& s, const kaz::display::PaletteTable& palette) {
    std::vector<uint8_t> rgb(std::size_t{s.width} * s.height * 3);
    uint8_t* out = rgb.data();
    for (uint32_t row = 0; row < s.height; ++row) {
        // Rows are found by the pitch, not by the width, so any padding at the end of a row stays
        // out of the picture.
        const uint8_t* in = s.bytes.data() + std::size_t{row} * s.pitch;
        for (uint32_t x = 0; x < s.width; ++x) {
            if (s.bytes_per_pixel == 2) {
                // Low byte first, then red in the top five bits, green in the middle six and blue
                // in the low five: bytes 00 F8 give F800 hex, red 31, which comes out as 255, 0,
                // 0.
                const unsigned p = in[2 * x] | (in[2 * x + 1] << 8);
                *out++ = from_5bit(p >> 11);
                *out++ = static_cast<uint8_t>((((p >> 5) & 63) << 2) | (((p >> 5) & 63) >> 4));
                *out++ = from_5bit(p & 31);
            } else {
                *out++ = from_6bit(palette.red(in[x]));
                *out++ = from_6bit(palette.green(in[x]));
                *out++ = from_6bit(palette.blue(in[x]));
            }
        }
    }
    return rgb;
}

bool write_png(const std::filesystem::path& path, uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb) {
    FILE* file = std::fopen(path.string().c_str(), "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "kazframes: cannot create %s: %s\n", path.string().c_str(), std::strerror(errno));
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    bool ok = png != nullptr && info != nullptr;
    if (ok) {
        // libpng reports errors by jumping back here, since no error handler of our own was given,
        // and setjmp then returns non-zero. Nothing with a destructor may be alive in the branch
        // below when that happens, because the jump would pass it by.
        if (setjmp(png_jmpbuf(png))) {
            ok = false;
        } else {
            png_init_io(png, file);
            png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                         PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
            png_write_info(png, info);
            for (uint32_t row = 0; row < height; ++row) {
                png_write_row(png, const_cast<png_bytep>(rgb.data() + std::size_t{row} * width * 3));
            }
            png_write_end(png, nullptr);
        }
    }
    // Reached on success and failure alike; libpng accepts null structs here and sets the pointers
    // to null.
    png_destroy_write_struct(&png, &info);
    // fclose writes out what is still buffered, so a full disk may show up only now.
    if (std::fclose(file) != 0) ok = false;
    if (!ok) std::fprintf(stderr, "kazframes: cannot write %s\n", path.string().c_str());
    return ok;
}

const char* version_name(uint8_t version) {
    switch (version) {
    case kaz::stream::version_1_1: return "1.1";
    case kaz::stream::version_2_0: return "2.0";
    // Any version other than the two named ones reads as 3.0, with no error.
    default: return "3.0";
    }
}

int run(const Options& o) {
    std::vector<uint8_t> file;
    std::string error;
    if (!read_file(o.stream, file, error)) {
        std::fprintf(stderr, "kazframes: cannot read %s: %s\n", o.stream.c_str(), error.c_str());
        return 1;
    }
    uint8_t version = 0;
    std::vector<kaz::decoder::StreamRecord> records;
    // The whole stream is walked before the folder is made, so a stream that fails here leaves no
    // output behind.
    if (!kaz::decoder::walk_stream(file, version, records, error)) {
        std::fprintf(stderr, "kazframes: %s: %s\n", o.stream.c_str(), error.c_str());
        return 1;
    }
    std::error_code ec;
    std::filesystem::create_directories(o.out_dir, ec);
    // An existing folder is no error for create_directories, so a second run writes into the same
    // place, replacing pictures of the same name.
    if (ec || !std::filesystem::is_directory(o.out_dir)) {
        std::fprintf(stderr, "kazframes: cannot create folder %s\n", o.out_dir.c_str());
        return 1;
    }

    const OutputVariant variant = kaz::decoder::choose_variant(o.mode, o.grey, o.xpand);
    // Taken from the variant, not from --grey, because that option has no effect in 65,536
    // colours.
    const bool grey_palette = variant == OutputVariant::grey || variant == OutputVariant::grey_doubled;
    kaz::display::PaletteTable palette;
    kaz::display::build_palette(grey_palette, palette);

    FrameDecoder decoder;
    decoder.set_version(version);
    FramePlanes planes;
    Surface surface;
    unsigned frame = 0;
    for (std::size_t r = 0; r < records.size(); ++r) {
        kaz::stream::FrameHeader header;
        // The surface and planes are reused from record to record, so their files must be written
        // before the next call.
        const FrameStatus status = decoder.decode(kaz::decoder::record_bytes(file, records[r]), &header,
                                                  o.planes ? &planes : nullptr, variant, &surface);
        // Skipped records do not advance `frame`: if record 2 of 3 is skipped, record 3 becomes
        // frame0002. Record numbers in the messages count from 1 and include the skipped ones.
        if (status == FrameStatus::skipped) {
            std::printf("record %zu skipped: colour mode %u, %u bytes\n", r + 1, unsigned{header.colour_mode},
                        records[r].record_length);
            continue;
        }
        if (status != FrameStatus::decoded) {
            std::fprintf(stderr, "kazframes: %s: record %zu: frame of %u x %u is too large to decode into memory\n",
                         o.stream.c_str(), r + 1, unsigned{header.width}, unsigned{header.height});
            return 1;
        }
        ++frame;
        std::printf("frame %04u: version %s, colour mode %u, %u x %u, %u ms, %u bytes\n", frame, version_name(version),
                    unsigned{header.colour_mode}, unsigned{header.width}, unsigned{header.height},
                    unsigned{header.frame_time}, records[r].record_length);
        char stem[32];
        // Four digits is the least width, so frame 10000 gets five; even ten digits fit the
        // buffer.
        std::snprintf(stem, sizeof stem, "frame%04u", frame);
        const std::filesystem::path base = std::filesystem::path(o.out_dir) / stem;
        // A frame without pixels still takes its number and still gets the extra files asked for.
        if (surface.width != 0 && surface.height != 0) {
            if (!write_png(base.string() + ".png", surface.width, surface.height, to_rgb(surface, palette))) return 1;
        } else {
            std::printf("frame %04u has no pixels; no picture written\n", frame);
        }
        // Writes the surface's bytes whole, row padding included if the pitch has any, unlike the
        // PNG.
        if (o.raw && !write_file(base.string() + ".pix", surface.bytes.data(), surface.bytes.size())) return 1;
        if (o.planes) {
            if (!write_file(base.string() + ".y", planes.y.data(), planes.y.size()) ||
                !write_file(base.string() + ".u", planes.u.data(), planes.u.size()) ||
                !write_file(base.string() + ".v", planes.v.data(), planes.v.size())) {
                return 1;
            }
        }
    }
    std::fflush(stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    const int status = parse_options(argc, argv, options);
    if (status >= 0) return status;
    return run(options);
}
