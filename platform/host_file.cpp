/*
 * Tracks two offsets per file: the DOS position, which a seek merely records, and the descriptor's
 * own offset, which move_to aligns just before a transfer. Reads go through the buffer, which is
 * handed this object as its raw source; writes and cuts drop the buffer first, then act at the DOS
 * position. The descriptor is borrowed and not closed here.
 */
#include "platform/host_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kaz::platform {

HostFile::HostFile(int fd) : fd_(fd) {
    struct stat status {};
    if (::fstat(fd, &status) == 0) {
        device_ = status.st_dev;
        inode_ = status.st_ino;
        identified_ = true;
    }
}

bool HostFile::same_file_as(const HostFile& other) const {
    // Without the identified_ checks, two files whose fstat failed would match on their zero
    // defaults.
    return identified_ && other.identified_ && device_ == other.device_ && inode_ == other.inode_;
}

bool HostFile::move_to(uint64_t offset) {
    // Sequential transfers skip the lseek; this holds only while nothing else moves the
    // descriptor.
    if (offset == fd_offset_) return true;
    if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) return false;
    fd_offset_ = offset;
    return true;
}

long HostFile::read_at(uint64_t offset, void* into, size_t count) {
    if (!move_to(offset)) return -1;
    for (;;) {
        const ssize_t got = ::read(fd_, into, count);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        fd_offset_ += static_cast<uint64_t>(got);
        return static_cast<long>(got);
    }
}

bool HostFile::read(void* into, uint16_t count, uint16_t& done) {
    size_t got = 0;
    const bool ok = buffer_.read(*this, position_, static_cast<uint8_t*>(into), count, got);
    if (!ok) return false;
    position_ += got;
    done = static_cast<uint16_t>(got);
    return true;
}

bool HostFile::write(const void* from, uint16_t count, uint16_t& done) {
    buffer_.drop();
    if (!move_to(position_)) return false;
    size_t put_in_all = 0;
    while (put_in_all < count) {
        const ssize_t put = ::write(fd_, static_cast<const uint8_t*>(from) + put_in_all, count - put_in_all);
        if (put < 0 && errno == EINTR) continue;
        // If 300 of 512 bytes fit, done becomes 300 and the call still succeeds.
        if (put < 0 && (errno == ENOSPC || errno == EDQUOT || errno == EFBIG)) break;  // full: a short count
        if (put < 0) return false;
        if (put == 0) break;
        put_in_all += static_cast<size_t>(put);
        fd_offset_ += static_cast<uint64_t>(put);
    }
    position_ += put_in_all;
    done = static_cast<uint16_t>(put_in_all);
    return true;
}

bool HostFile::cut_at_position() {
    buffer_.drop();
    // A position past the end lengthens the file with zeros.
    return ::ftruncate(fd_, static_cast<off_t>(position_)) == 0;
}

bool HostFile::seek(uint32_t offset) {
    // A pipe or a terminal has no position to set, as before the buffer.
    if (seekable_ < 0) seekable_ = ::lseek(fd_, 0, SEEK_CUR) >= 0 ? 1 : 0;
    if (seekable_ == 0) return false;
    // No range check: the position may lie beyond the end.
    position_ = offset;
    return true;
}

}  // namespace kaz::platform
