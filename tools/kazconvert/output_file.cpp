#include "tools/kazconvert/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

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
    std::error_code ec;
    if (std::filesystem::is_directory(std::filesystem::path(path), ec)) throw OutputError(path, "is a folder");
    std::string error;
    if (!file_.create(path, error)) throw OutputError(path, error);
    watch_signals(file_.temporary_path());
}

OutputFile::~OutputFile() {
    file_.discard();  // an uncommitted temporary goes before the signal handler forgets its name
    unwatch_signals();
}

void OutputFile::write(std::span<const uint8_t> bytes) {
    const uint8_t* at = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(file_.descriptor(), at, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw OutputError(path_, n < 0 ? cause(errno) : "nothing written (disk full?)");
        at += n;
        left -= static_cast<std::size_t>(n);
    }
    written_ += bytes.size();
#ifdef SYNC_FILE_RANGE_WRITE
    // Start writing each stretch to the disk while the run goes on, so that
    // the fsync before the rename has only the last of it to wait for.
    if (written_ - flushed_ >= flush_stretch) {
        sync_file_range(file_.descriptor(), static_cast<off_t>(flushed_), static_cast<off_t>(written_ - flushed_),
                        SYNC_FILE_RANGE_WRITE);
        flushed_ = written_;
    }
#endif
}

void OutputFile::commit() {
    // On the disk before it takes the target's name, so a crash cannot leave a
    // stream that is whole in name only.
    if (fsync(file_.descriptor()) != 0 && errno != EINVAL) throw OutputError(path_, cause(errno));
    std::string error;
    if (!file_.commit(error)) throw OutputError(path_, error);
    unwatch_signals();
}

}  // namespace kaz::kazconvert
