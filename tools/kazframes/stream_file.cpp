/*
 * Gives StreamReader access to a regular file: open checks the file and notes its size, read fills
 * a span from a given offset, and start_walk sets the reader's options before handing it the file.
 * A StreamFile must be opened before it is read, and its destructor closes the descriptor.
 */
#include "tools/kazframes/stream_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kaz::tools {

namespace {

const char* kind_of(mode_t mode) {
    if (S_ISDIR(mode)) return "is a directory, not a stream file";
    if (S_ISFIFO(mode)) return "is a FIFO, not a regular file";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device, not a regular file";
    if (S_ISSOCK(mode)) return "is a socket, not a regular file";
    return "is not a regular file";
}

}  // namespace

StreamFile::~StreamFile() {
    if (fd_ >= 0) ::close(fd_);
}

bool StreamFile::open(const std::string& path, std::string& error) {
    // Looked at before opening, so that opening a FIFO never blocks.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        error = std::strerror(errno);
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        error = kind_of(info.st_mode);
        return false;
    }
    // O_NONBLOCK covers a FIFO put in the file's place after the stat; without it the open would
    // wait for a writer.
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd_ < 0) {
        error = std::strerror(errno);
        return false;
    }
    // The name may have been replaced in between: the open file is what counts.
    const bool stated = ::fstat(fd_, &info) == 0;
    if (!stated || !S_ISREG(info.st_mode)) {
        // errno is read before close, which may change it.
        error = stated ? kind_of(info.st_mode) : std::strerror(errno);
        ::close(fd_);
        // Back to -1, so that the destructor does not close the number again.
        fd_ = -1;
        return false;
    }
    size_ = static_cast<uint64_t>(info.st_size);
    return true;
}

// pread may give less than asked: of 100 bytes at offset 500, 60 may come first, then the loop
// asks for 40 at 560. On false, `out` may be partly filled; an empty span succeeds without a read.
bool StreamFile::read(uint64_t offset, std::span<uint8_t> out) {
    std::size_t got = 0;
    while (got < out.size()) {
        const ssize_t n = ::pread(fd_, out.data() + got, out.size() - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;  // a read error, or a file cut while it is read
        got += static_cast<std::size_t>(n);
    }
    return true;
}

Result start_walk(StreamReader& reader, StreamFile& file, bool resynchronise) {
    reader.set_any_version(true);
    reader.set_read_on(true);
    reader.set_resynchronise(resynchronise);
    return reader.open_source(file);
}

const char* version_name(uint8_t version) {
    switch (version) {
    case format_1_1: return "1.1";
    case format_2_0: return "2.0";
    case format_3_0: return "3.0";
    default: return "?";
    }
}

}  // namespace kaz::tools
