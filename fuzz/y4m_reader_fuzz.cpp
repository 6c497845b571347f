// Fuzz target: kazconvert's YUV4MPEG2 reader on any bytes, as a pipe may
// deliver them.  Every frame it reads has the size its header gives; it ends
// with `end` or `bad` and never reads past the input.  The same bytes as a
// file read in place (each FRAME line found, the planes read apart) give the
// same frames and end the same way, with the same cause.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/kazconvert/y4m_reader.h"
#include "tools/kazconvert/y4m_source.h"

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
    std::vector<std::vector<uint8_t>> frames;
    while (true) {
        const auto r = reader.read_frame(planes);
        if (r != kaz::kazconvert::Y4mReader::Frame::read) {
            if (r == kaz::kazconvert::Y4mReader::Frame::bad && reader.error().empty()) finding("bad without a cause");
            break;
        }
        if (planes.size() != h.frame_bytes()) finding("a frame of the wrong size");
        if (at > size) finding("read past the input");
        frames.push_back(planes);
    }
    // Read in place only what fits the fuzzer's memory (a frame is held whole).
    if (h.frame_bytes() > (std::size_t{16} << 20)) return 0;
    const int fd = memfd_create("y4m", 0);
    if (fd < 0) return 0;
    std::FILE* file = fdopen(fd, "w+b");
    if (file == nullptr) {
        close(fd);
        return 0;
    }
    if (std::fwrite(data, 1, size, file) == size && std::fflush(file) == 0 && std::fseek(file, 0, SEEK_SET) == 0) {
        std::string cause;
        std::size_t index = 0;
        try {
            kaz::kazconvert::Y4mSource source(file);
            kaz::kazconvert::SourceFrame frame;
            while (source.next(frame)) {
                cause = kaz::kazconvert::finish_reading(frame);
                if (!cause.empty()) break;
                if (index >= frames.size()) finding("in place: a frame more than in order");
                if (std::memcmp(frame.frame->buf[0]->data, frames[index].data(), h.frame_bytes()) != 0) {
                    finding("in place: a frame differs");
                }
                ++index;
            }
        } catch (const kaz::kazconvert::InputError& e) {
            cause = e.what();
        }
        if (index != frames.size()) finding("in place: fewer frames than in order");
        if (cause != reader.error()) finding("in place: another end or cause");
    }
    std::fclose(file);
    return 0;
}
