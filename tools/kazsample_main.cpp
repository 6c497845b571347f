// kazsample: writes a sample bitmap sequence for trying out the converter.
//
//   kazsample OUTDIR [FRAMES] [WIDTH] [HEIGHT]    (--help: this usage)
//
// Each frame is a 24-bit BMP (FRAME001.BMP, FRAME002.BMP, ...) of an animated
// scene: drifting colour gradients, a sliding checkerboard with hard edges, a
// bouncing disc and lines of text in a small font of its own.  FRAMES.LST
// names the frames, one per line, each line ended by CR LF, as the converter
// reads a list.  OUTDIR is made when it is missing.  Defaults: 120 frames of
// 320 x 240.
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

// Frames are named with three digits, so 8.3 names stay within eight letters.
constexpr int max_frames = 999;
// The converter takes at most 1024 by 1024 pixels.
constexpr int max_side = 1024;

constexpr int default_frames = 120;
constexpr int default_width = 320;
constexpr int default_height = 240;

struct Rgb {
    uint8_t r, g, b;
};

// A 3 by 5 font: five rows of three pixels, "1" set, the left pixel first.
struct Glyph {
    char character;
    const char* rows;
};

constexpr Glyph font[] = {
    {'0', "111101101101111"}, {'1', "010110010010111"}, {'2', "111001111100111"},
    {'3', "111001111001111"}, {'4', "101101111001001"}, {'5', "111100111001111"},
    {'6', "111100111101111"}, {'7', "111001010010010"}, {'8', "111101111101111"},
    {'9', "111101111001111"}, {'A', "010101111101101"}, {'B', "110101110101110"},
    {'C', "011100100100011"}, {'D', "110101101101110"}, {'E', "111100110100111"},
    {'F', "111100110100100"}, {'G', "011100101101011"}, {'H', "101101111101101"},
    {'I', "111010010010111"}, {'J', "001001001101010"}, {'K', "101101110101101"},
    {'L', "100100100100111"}, {'M', "101111111101101"}, {'N', "110101101101101"},
    {'O', "010101101101010"}, {'P', "110101110100100"}, {'Q', "010101101110011"},
    {'R', "110101110101101"}, {'S', "011100010001110"}, {'T', "111010010010010"},
    {'U', "101101101101111"}, {'V', "101101101101010"}, {'W', "101101111111101"},
    {'X', "101101010101101"}, {'Y', "101101010010010"}, {'Z', "111001010100111"},
    {'.', "000000000000010"}, {':', "000010000010000"}, {'-', "000000111000000"},
    {'/', "001001010100100"}, {' ', "000000000000000"},
};

const char* glyph_rows(char c) {
    for (const Glyph& g : font) {
        if (g.character == c) return g.rows;
    }
    return font[sizeof font / sizeof font[0] - 1].rows;  // unknown: blank
}

class Picture {
public:
    Picture(int width, int height) : width_(width), height_(height), pixels_(size_t(width) * height) {}

    void set(int x, int y, Rgb c) {
        if (x >= 0 && y >= 0 && x < width_ && y < height_) pixels_[size_t(y) * width_ + x] = c;
    }
    Rgb at(int x, int y) const { return pixels_[size_t(y) * width_ + x]; }
    int width() const { return width_; }
    int height() const { return height_; }

    // Text with its top-left corner at (x, y), each font pixel scale x scale.
    void text(int x, int y, const std::string& s, int scale, Rgb colour) {
        for (char c : s) {
            const char* rows = glyph_rows(c);
            for (int row = 0; row < 5; ++row) {
                for (int col = 0; col < 3; ++col) {
                    if (rows[row * 3 + col] != '1') continue;
                    for (int dy = 0; dy < scale; ++dy) {
                        for (int dx = 0; dx < scale; ++dx) set(x + col * scale + dx, y + row * scale + dy, colour);
                    }
                }
            }
            x += 4 * scale;
        }
    }

    // Text with a dark shadow, readable on any background.
    void shadowed_text(int x, int y, const std::string& s, int scale, Rgb colour) {
        text(x + std::max(1, scale / 2), y + std::max(1, scale / 2), s, scale, {0, 0, 0});
        text(x, y, s, scale, colour);
    }

private:
    int width_, height_;
    std::vector<Rgb> pixels_;
};

uint8_t clamp8(double v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

void draw_scene(Picture& p, int frame, int frames) {
    const int w = p.width();
    const int h = p.height();
    const double t = frame;

    // Gradients that drift with time.
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const double fx = double(x) / w;
            const double fy = double(y) / h;
            p.set(x, y,
                  {clamp8(255 * fx), clamp8(64 + 160 * fy),
                   clamp8(128 + 127 * std::sin(6.2832 * (fx + fy) + t * 0.1))});
        }
    }

    // A checkerboard sliding across the lower half: hard edges in luma.
    const int board_w = std::max(8, w / 4);
    const int board_h = std::max(8, h / 4);
    const int board_x = (frame * 3) % (w + board_w) - board_w;
    const int board_y = h / 2;
    const int cell = std::max(2, h / 30);
    for (int y = 0; y < board_h; ++y) {
        for (int x = 0; x < board_w; ++x) {
            const bool light = ((x / cell) + (y / cell)) % 2 == 0;
            p.set(board_x + x, board_y + y, light ? Rgb{240, 240, 240} : Rgb{16, 16, 16});
        }
    }

    // A bouncing disc of saturated colour: hard edges in chroma.
    const int radius = std::max(2, h / 8);
    const int cx = int(w / 2 + (w / 3) * std::sin(t * 0.07));
    const int cy = int(h / 3 + std::abs((h / 4) * std::cos(t * 0.11)));
    for (int y = -radius; y <= radius; ++y) {
        for (int x = -radius; x <= radius; ++x) {
            if (x * x + y * y <= radius * radius) {
                p.set(cx + x, cy + y, (x < 0) == (y < 0) ? Rgb{230, 30, 30} : Rgb{250, 220, 20});
            }
        }
    }

    const int scale = std::max(1, h / 80);
    p.shadowed_text(2 * scale, 2 * scale, "KAZ SAMPLE", scale, {255, 255, 255});
    char counter[32];
    std::snprintf(counter, sizeof counter, "FRAME %03d/%03d", frame + 1, frames);
    p.shadowed_text(2 * scale, h - 7 * scale, counter, scale, {255, 255, 160});
}

void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// A 24-bit BMP: file header, 40-byte information header, rows bottom-up,
// each padded to a multiple of four bytes.
std::vector<uint8_t> encode_bmp(const Picture& p) {
    const uint32_t row = (uint32_t(p.width()) * 3 + 3) & ~3u;
    const uint32_t data = row * uint32_t(p.height());
    std::vector<uint8_t> out;
    out.reserve(54 + data);
    out.push_back('B');
    out.push_back('M');
    put32(out, 54 + data);
    put32(out, 0);
    put32(out, 54);
    put32(out, 40);
    put32(out, uint32_t(p.width()));
    put32(out, uint32_t(p.height()));
    put16(out, 1);
    put16(out, 24);
    put32(out, 0);
    put32(out, data);
    put32(out, 2835);
    put32(out, 2835);
    put32(out, 0);
    put32(out, 0);
    for (int y = p.height() - 1; y >= 0; --y) {
        const size_t start = out.size();
        for (int x = 0; x < p.width(); ++x) {
            const Rgb c = p.at(x, y);
            out.insert(out.end(), {c.b, c.g, c.r});
        }
        out.resize(start + row, 0);
    }
    return out;
}

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(file);
}

bool parse_number(const char* text, int low, int high, int& value) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != 0 || v < low || v > high) return false;
    value = int(v);
    return true;
}

void print_usage(std::ostream& out) {
    out << "usage: kazsample OUTDIR [FRAMES] [WIDTH] [HEIGHT]\n"
        << "  writes FRAME001.BMP ... and FRAMES.LST into OUTDIR (made if missing)\n"
        << "  FRAMES 1.." << max_frames << " (default " << default_frames << "), WIDTH and HEIGHT 1.." << max_side
        << " (default " << default_width << " x " << default_height << ")\n";
}

int usage() {
    print_usage(std::cerr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        print_usage(std::cout);
        return 0;
    }
    if (argc < 2 || argc > 5) return usage();
    const std::string directory = argv[1];
    int frames = default_frames;
    int width = default_width;
    int height = default_height;
    if ((argc > 2 && !parse_number(argv[2], 1, max_frames, frames)) ||
        (argc > 3 && !parse_number(argv[3], 1, max_side, width)) ||
        (argc > 4 && !parse_number(argv[4], 1, max_side, height))) {
        return usage();
    }

    std::error_code error;
    std::filesystem::create_directories(directory, error);
    if (error) {
        std::cerr << "kazsample: cannot make the folder " << directory << ": " << error.message() << "\n";
        return 1;
    }

    std::string list;
    Picture picture(width, height);
    for (int frame = 0; frame < frames; ++frame) {
        char name[24];
        std::snprintf(name, sizeof name, "FRAME%03d.BMP", frame + 1);
        draw_scene(picture, frame, frames);
        if (!write_file(directory + "/" + name, encode_bmp(picture))) {
            std::cerr << "kazsample: cannot write " << directory << "/" << name << "\n";
            return 1;
        }
        list += name;
        list += "\r\n";
    }
    if (!write_file(directory + "/FRAMES.LST", std::vector<uint8_t>(list.begin(), list.end()))) {
        std::cerr << "kazsample: cannot write " << directory << "/FRAMES.LST\n";
        return 1;
    }
    std::cout << "kazsample: " << frames << " frames of " << width << " x " << height << " and FRAMES.LST in "
              << directory << "\n";
    return 0;
}
