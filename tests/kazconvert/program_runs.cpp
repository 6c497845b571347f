/*
 * Runs kazconvert, ffmpeg and other commands through the shell for the tests and reads back what
 * they leave. Each command starts with a cd into the test's scratch folder, so tests can use bare
 * file names, and its raw status goes through exit_status. Paths are put in single quotes, so they
 * must not hold one themselves. Streams are split by their own length fields, without the
 * library's reader.
 */
#include "program_runs.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "stream/record.h"

namespace kaz::kazconvert::testing {

namespace {

std::string read_text(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Turns the raw status of std::system into an exit code, 256 into 1 for example; -1 stands for a
// command that could not be started or did not exit normally.
int exit_status(int raw) { return raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1; }

}  // namespace

ScratchFolder::ScratchFolder() {
    static std::atomic<unsigned> counter{0};
    // The process id keeps apart test programs running side by side, the counter the folders
    // within one. A later process can get the same id again, hence the remove_all.
    path_ = std::filesystem::temp_directory_path() /
            ("kazconvert_test_" + std::to_string(getpid()) + "_" + std::to_string(counter++));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
}

ScratchFolder::~ScratchFolder() {
    // With the error code, a failed removal does not throw, which in a destructor would end the
    // whole test program.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

ProgramRun run_kazconvert(const ScratchFolder& folder, const std::string& arguments, const std::string& stdin_file,
                          bool every_core) {
    const auto out = folder.path() / ".run_out";
    const auto err = folder.path() / ".run_err";
    // Two jobs unless the test gives a number or asks for the default (every
    // core), so that tests running side by side do not each start a thread
    // per core.
    const bool jobs_given = every_core || arguments.find("-j") != std::string::npos ||
                            arguments.find("--jobs") != std::string::npos;
    // The arguments stay unquoted so that the shell splits them. With /dev/null as the default, a
    // run never waits on a terminal.
    const std::string command = "cd '" + folder.path().string() + "' && '" KAZCONVERT_PROGRAM "' " +
                                (jobs_given ? "" : "-j 2 ") + arguments +
                                " <" + (stdin_file.empty() ? "/dev/null" : "'" + stdin_file + "'") + " >'" +
                                out.string() + "' 2>'" + err.string() + "'";
    ProgramRun run;
    run.exit_code = exit_status(std::system(command.c_str()));
    run.out = read_text(out);
    run.err = read_text(err);
    // Removed so that the folder holds only what the test and the program put there.
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return run;
}

bool shell(const ScratchFolder& folder, const std::string& command) {
    const std::string full = "cd '" + folder.path().string() + "' && " + command;
    return exit_status(std::system(full.c_str())) == 0;
}

bool have_ffmpeg() {
    static const bool found = exit_status(std::system("ffmpeg -version >/dev/null 2>&1")) == 0;
    return found;
}

bool have_imagemagick() {
    static const bool found = exit_status(std::system("convert -version >/dev/null 2>&1")) == 0;
    return found;
}

bool ffmpeg(const ScratchFolder& folder, const std::string& arguments) {
    // -y lets a test write the same file name again in a loop; without it ffmpeg would refuse to
    // overwrite.
    return shell(folder, "ffmpeg -nostdin -y -loglevel error " + arguments);
}

bool ffmpeg_hard_picture(const ScratchFolder& folder, const std::string& output) {
    // Where X + Y is even the pixel is (0, 255, 0), where odd (255, 0, 255), so direct neighbours
    // differ fully in every channel.
    return ffmpeg(folder, "-f lavfi -i \"nullsrc=s=1024x8,geq=r='255*mod(X+Y,2)':g='255*mod(X+Y+1,2)':"
                          "b='255*mod(X+Y,2)'\" " + output);
}

// A file that cannot be opened reads as empty, so two missing files compare equal; check the exit
// code first.
std::vector<uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<RecordInfo> records_of(const std::vector<uint8_t>& s) {
    std::vector<RecordInfo> records;
    std::size_t at = 0;
    const auto le16 = [&](std::size_t o) { return stream::read_le16(std::span<const uint8_t, 2>(s.data() + o, 2)); };
    while (at + stream::record_overhead <= s.size()) {
        const uint32_t length = stream::read_le32(std::span<const uint8_t, 4>(s.data() + at + 4, 4));
        // A length below the overhead, zero included, would stall or misplace the walk, so it
        // stops here and the check after the loop fails.
        if (length < stream::record_overhead || at + length > s.size()) break;
        const std::size_t h = at + stream::frame_header_offset;
        records.push_back({le16(h), le16(h + 2), le16(h + 8), le16(h + 10)});
        at += length;
    }
    EXPECT_EQ(at, s.size()) << "the stream does not split into whole records";
    return records;
}

std::vector<uint16_t> frame_times(const std::vector<uint8_t>& stream) {
    std::vector<uint16_t> times;
    for (const RecordInfo& r : records_of(stream)) times.push_back(r.frame_time);
    return times;
}

}  // namespace kaz::kazconvert::testing
