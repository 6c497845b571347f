// Streams made in the test, the tools run as child programs, and their
// outputs read back: PNG through libpng, videos through FFmpeg's libraries.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "decoder/frame_decode.h"
#include "stream/record.h"

namespace kaz::tools::testing {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

struct ProgramRun {
    int status = -1;
    std::string out;
    std::string err;
    long peak_kb = 0;  // the child's peak resident memory
};

// Runs "`program` `arguments`" through the shell (so they may hold
// redirections), in `dir`; stdout and stderr are caught unless redirected.
// `program` may start with "exec " so that the peak memory is the tool's own.
ProgramRun run_program(const std::string& program, const std::string& arguments, const fs::path& dir);

fs::path tool_path(const std::string& name);
std::string slurp(const fs::path& path);
void write_bytes(const fs::path& path, const Bytes& bytes);
Bytes concat(const std::vector<Bytes>& records);

// A version 3.0 record made by the encoder from a smooth picture with edges
// and colour; `seed` makes frames differ.
Bytes encoded_record(unsigned width, unsigned height, uint16_t frame_time, unsigned seed);
// A record of noise at the finest settings: on wide frames its strips pass
// half the player's ring.
Bytes noise_record(unsigned width, unsigned height, uint16_t frame_time);
// A grey record of another version, built symbol by symbol.
Bytes grey_record(uint8_t version, unsigned width, unsigned height, uint8_t luma, uint16_t frame_time);
// A record the player skips (colour mode 3).
Bytes skipped_record(uint8_t version);

struct Picture {
    uint32_t width = 0;
    uint32_t height = 0;
    Bytes rgb;
};
bool read_png(const fs::path& path, Picture& picture);

struct VideoFrame {
    int64_t time_ms = 0;
    Picture picture;
};
// Every frame of a video file as RGB24, with its time; false when it does not open or decode.
bool decode_video(const fs::path& path, std::vector<VideoFrame>& frames, std::string& error);

// Peak signal to noise ratio of b against a, in dB (99 when equal).
double psnr(const Bytes& a, const Bytes& b);

// The pictures kazframes writes to a folder, read back, in order.
std::vector<Picture> read_png_frames(const fs::path& folder);

class ToolTest : public ::testing::Test {
protected:
    void SetUp() override;
    fs::path dir;
};

}  // namespace kaz::tools::testing
