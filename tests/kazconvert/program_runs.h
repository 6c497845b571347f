// Runs of the kazconvert program on inputs the tests make: a scratch folder,
// ffmpeg to write videos and pictures, and the records of a stream read back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kaz::kazconvert::testing {

// A fresh folder, removed with everything in it at the end of the test.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    const std::filesystem::path& path() const { return path_; }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

struct ProgramRun {
    int exit_code = -1;
    std::string out;  // standard output
    std::string err;  // standard error
};

// Runs kazconvert with `arguments` (a shell word list, already quoted where
// needed) in `folder`, standard input from `stdin_file` when given.  Without
// a -j in the arguments it runs with -j 2, unless `every_core` asks for the
// program's default.
ProgramRun run_kazconvert(const ScratchFolder& folder, const std::string& arguments,
                          const std::string& stdin_file = "", bool every_core = false);

// Runs a shell command in `folder`; true when it exits 0.
bool shell(const ScratchFolder& folder, const std::string& command);

// Whether ffmpeg (and ImageMagick's convert) can be run.
bool have_ffmpeg();
bool have_imagemagick();

// ffmpeg -y -loglevel error <arguments>, in `folder`.
bool ffmpeg(const ScratchFolder& folder, const std::string& arguments);
// Writes with ffmpeg, in `folder`, a 1024x8 picture of alternating pixels
// whose strips do not fit at the finest qualities, as `output` (its options
// and file name) asks.
bool ffmpeg_hard_picture(const ScratchFolder& folder, const std::string& output);

std::vector<uint8_t> read_bytes(const std::string& path);
void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes);

struct RecordInfo {
    uint16_t colour_mode = 0;
    uint16_t frame_time = 0;
    uint16_t width = 0;
    uint16_t height = 0;
};

// The records of a stream file; fails the test when the file does not split
// into whole records.
std::vector<RecordInfo> records_of(const std::vector<uint8_t>& stream);
std::vector<uint16_t> frame_times(const std::vector<uint8_t>& stream);

}  // namespace kaz::kazconvert::testing

// Skips the running test when ffmpeg cannot be run.
#define REQUIRE_FFMPEG() \
    if (!::kaz::kazconvert::testing::have_ffmpeg()) GTEST_SKIP() << "ffmpeg is not installed"
