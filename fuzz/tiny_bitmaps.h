// Tiny bitmap files and a stream walker, shared by the fuzz targets, their
// seed corpus and the reliability tests.  Everything is built in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kaz::fuzz {

using Bytes = std::vector<uint8_t>;

inline void put16(Bytes& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void put32(Bytes& out, uint32_t v) {
    put16(out, static_cast<uint16_t>(v));
    put16(out, static_cast<uint16_t>(v >> 16));
}

// A pixel value that differs by column, row and `seed`, so that frames of a
// list are not all alike.
inline uint8_t tiny_pixel(unsigned x, unsigned y, unsigned channel, unsigned seed) {
    return static_cast<uint8_t>(x * 37 + y * 59 + channel * 83 + seed * 11);
}

// An uncompressed BMP, rows bottom to top, each padded to four bytes.
// depth 8 (grey, no colour table), 16 (5-5-5) or 24.
inline Bytes tiny_bmp(uint16_t width, uint16_t height, uint16_t depth, unsigned seed = 0) {
    const uint32_t bytes_per_pixel = depth / 8u;
    const uint32_t row = (width * bytes_per_pixel + 3u) & ~3u;
    Bytes out;
    out.push_back('B');
    out.push_back('M');
    put32(out, 54 + row * height);
    put32(out, 0);
    put32(out, 54);  // pixel data offset
    put32(out, 40);
    put32(out, width);
    put32(out, height);
    put16(out, 1);
    put16(out, depth);
    put32(out, 0);  // no compression
    put32(out, row * height);
    put32(out, 2835);
    put32(out, 2835);
    put32(out, 0);
    put32(out, 0);
    for (unsigned y = height; y-- > 0;) {
        const std::size_t start = out.size();
        for (unsigned x = 0; x < width; ++x) {
            if (depth == 8) out.push_back(tiny_pixel(x, y, 0, seed));
            if (depth == 16) put16(out, static_cast<uint16_t>((tiny_pixel(x, y, 0, seed) << 7) ^ tiny_pixel(x, y, 1, seed)));
            if (depth == 24) {
                for (unsigned c = 0; c < 3; ++c) out.push_back(tiny_pixel(x, y, c, seed));
            }
        }
        while (out.size() - start < row) out.push_back(0);
    }
    return out;
}

// An uncompressed TGA; `top_down` sets bit 5 of the descriptor.
inline Bytes tiny_tga(uint16_t width, uint16_t height, uint8_t depth, bool top_down, unsigned seed = 0) {
    Bytes out(12, 0);
    out[2] = depth == 8 ? 3 : 2;  // image type: grey or true colour
    put16(out, width);
    put16(out, height);
    out.push_back(depth);
    out.push_back(top_down ? 0x20 : 0x00);
    for (unsigned i = 0; i < height; ++i) {
        const unsigned y = top_down ? i : height - 1 - i;
        for (unsigned x = 0; x < width; ++x) {
            if (depth == 8) out.push_back(tiny_pixel(x, y, 0, seed));
            if (depth == 16) put16(out, static_cast<uint16_t>((tiny_pixel(x, y, 0, seed) << 7) ^ tiny_pixel(x, y, 1, seed)));
            if (depth == 24) {
                for (unsigned c = 0; c < 3; ++c) out.push_back(tiny_pixel(x, y, c, seed));
            }
        }
    }
    return out;
}

// The bitmaps a fuzzed list file can name: one of each depth and row order.
struct NamedBitmap {
    const char* name;
    Bytes bytes;
};
inline std::vector<NamedBitmap> list_bitmaps() {
    return {
        {"A.BMP", tiny_bmp(8, 8, 24, 1)},
        {"B.BMP", tiny_bmp(12, 4, 16, 2)},
        {"C.BMP", tiny_bmp(5, 6, 8, 3)},
        {"D.TGA", tiny_tga(8, 8, 24, true, 4)},
        {"E.TGA", tiny_tga(4, 8, 16, false, 5)},
        {"F.TGA", tiny_tga(8, 4, 8, true, 6)},
    };
}

// Where each record of a stream starts, walking record_length fields; `whole`
// is false when the bytes do not end exactly at a record's end, or a record
// has a wrong magic, a length below 24 or a trailer unlike its length.
struct StreamWalk {
    std::vector<std::size_t> starts;
    bool whole = true;
};
inline StreamWalk walk_stream(const Bytes& file, uint8_t version = 0x30) {
    StreamWalk walk;
    std::size_t at = 0;
    auto le32 = [&](std::size_t i) {
        return uint32_t{file[i]} | uint32_t{file[i + 1]} << 8 | uint32_t{file[i + 2]} << 16 |
               uint32_t{file[i + 3]} << 24;
    };
    while (at < file.size()) {
        if (file.size() - at < 24 || file[at] != 'K' || file[at + 1] != 'A' || file[at + 2] != 'Z' ||
            file[at + 3] != version) {
            walk.whole = false;
            return walk;
        }
        const uint32_t length = le32(at + 4);
        if (length < 24 || length > file.size() - at || le32(at + length - 4) != length) {
            walk.whole = false;
            return walk;
        }
        walk.starts.push_back(at);
        at += length;
    }
    return walk;
}

}  // namespace kaz::fuzz
