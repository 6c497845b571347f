// Fuzz target: kazconvert's YUV4MPEG2 reader on any bytes, as a pipe may
// deliver them.  Every frame it reads has the size its header gives; it ends
// with `end` or `bad` and never reads past the input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tools/kazconvert/y4m_reader.h"

namespace {

[[noreturn]] void finding(const char* what) {
    std::fprintf(stderr, "y4m reader fuzz: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::size_t at = 0;
    kaz::kazconvert::Y4mReader reader([&](uint8_t* to, std::size_t want) {
        // Short reads of varying length, as a pipe gives them.
        const std::size_t n = std::min({want, size - at, std::size_t{1} + at % 4093});
        std::memcpy(to, data + at, n);
        at += n;
        return n;
    });
    if (!reader.read_header().empty()) return 0;
    const auto& h = reader.header();
    if (h.width == 0 || h.height == 0 || h.width > kaz::kazconvert::y4m_max_side ||
        h.height > kaz::kazconvert::y4m_max_side || h.rate_num == 0 || h.rate_den == 0) {
        finding("a header out of range was accepted");
    }
    std::vector<uint8_t> planes;
    while (true) {
        const auto r = reader.read_frame(planes);
        if (r != kaz::kazconvert::Y4mReader::Frame::read) {
            if (r == kaz::kazconvert::Y4mReader::Frame::bad && reader.error().empty()) finding("bad without a cause");
            break;
        }
        if (planes.size() != h.frame_bytes()) finding("a frame of the wrong size");
        if (at > size) finding("read past the input");
    }
    return 0;
}
