#include "tools/kazconvert/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

namespace kaz::kazconvert {

namespace {

// The temporary file's name for the signal handler: written before the
// handler is installed, cleared before the name goes away.
char interrupted_path[4096];
volatile sig_atomic_t have_interrupted_path = 0;

extern "C" void remove_on_signal(int signal_number) {
    if (have_interrupted_path) unlink(interrupted_path);
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

void watch_signals(const std::string& path) {
    if (path.size() >= sizeof interrupted_path) return;
    std::memcpy(interrupted_path, path.c_str(), path.size() + 1);
    have_interrupted_path = 1;
    struct sigaction action {};
    action.sa_handler = remove_on_signal;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &action, nullptr);
}

void unwatch_signals() { have_interrupted_path = 0; }

std::string cause(int error) { return std::strerror(error); }

}  // namespace

OutputFile::OutputFile(const std::string& path) : path_(path) {
    const std::filesystem::path target(path);
    std::error_code ec;
    if (std::filesystem::is_directory(target, ec)) throw OutputError(path, "is a folder");
    const std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
    std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    fd_ = mkstemp(name.data());
    if (fd_ < 0) throw OutputError(path, cause(errno));
    temporary_ = name.data();
    // mkstemp makes the file private; give it the mode a plain create gives.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd_, 0666 & ~mask);
    watch_signals(temporary_);
}

OutputFile::~OutputFile() {
    if (committed_) return;
    if (fd_ >= 0) close(fd_);
    unlink(temporary_.c_str());
    unwatch_signals();
}

void OutputFile::write(std::span<const uint8_t> bytes) {
    const uint8_t* at = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd_, at, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw OutputError(path_, n < 0 ? cause(errno) : "nothing written (disk full?)");
        at += n;
        left -= static_cast<std::size_t>(n);
    }
    written_ += bytes.size();
}

void OutputFile::commit() {
    if (fsync(fd_) != 0 && errno != EINVAL) throw OutputError(path_, cause(errno));
    const int closed = close(fd_);
    fd_ = -1;
    if (closed != 0) throw OutputError(path_, cause(errno));
    if (std::rename(temporary_.c_str(), path_.c_str()) != 0) throw OutputError(path_, cause(errno));
    committed_ = true;
    unwatch_signals();
}

}  // namespace kaz::kazconvert
