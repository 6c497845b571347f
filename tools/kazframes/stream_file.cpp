#include "tools/kazframes/stream_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "kaz/kaz.h"

namespace kaz::tools {

namespace {

const char* kind_of(mode_t mode) {
    if (S_ISDIR(mode)) return "is a directory, not a stream file";
    if (S_ISFIFO(mode)) return "is a FIFO, not a regular file";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device, not a regular file";
    if (S_ISSOCK(mode)) return "is a socket, not a regular file";
    return "is not a regular file";
}

constexpr std::size_t prefix_size = 8;  // magic and record_length
constexpr std::size_t trailer_size = 4;

bool known_version(uint8_t v) { return v == format_1_1 || v == format_2_0 || v == format_3_0; }
bool known_magic(const uint8_t* bytes) {
    return bytes[0] == 'K' && bytes[1] == 'A' && bytes[2] == 'Z' && known_version(bytes[3]);
}

uint32_t le32(const uint8_t* bytes) {
    return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}
uint16_t le16(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }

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
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd_ < 0) {
        error = std::strerror(errno);
        return false;
    }
    // The name may have been replaced in between: the open file is what counts.
    if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
        error = ::fstat(fd_, &info) != 0 ? std::strerror(errno) : kind_of(info.st_mode);
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    size_ = static_cast<uint64_t>(info.st_size);
    return true;
}

bool StreamFile::read_at(uint64_t offset, uint8_t* into, std::size_t count, std::size_t& got,
                         std::string& error) const {
    got = 0;
    while (got < count) {
        const ssize_t n = ::pread(fd_, into + got, count - got, static_cast<off_t>(offset + got));
        if (n < 0) {
            if (errno == EINTR) continue;
            error = std::strerror(errno);
            return false;
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

RecordReader::RecordReader(const StreamFile& file) : file_(file) {}

RecordReader::Check RecordReader::check_at(uint64_t at, uint32_t& length, std::string& cause, std::string& error) {
    const uint64_t left = file_.size() - at;
    std::array<uint8_t, prefix_size> prefix{};
    std::size_t got = 0;
    if (!file_.read_at(at, prefix.data(), prefix.size(), got, error)) return Check::failed;
    if (got < prefix.size()) {
        cause = "file ends inside the record (" + std::to_string(left) + " bytes left, a record has at least 24)";
        return Check::damaged;
    }
    if (!known_magic(prefix.data())) {
        cause = "no record magic (\"KAZ\" and version 11h, 20h or 30h)";
        return Check::damaged;
    }
    length = le32(prefix.data() + 4);
    if (length < record_overhead) {
        cause = "record length " + std::to_string(length) + " is below 24";
        return Check::damaged;
    }
    if (length > max_record_length) {
        cause = "record length " + std::to_string(length) + " is over the limit of " +
                std::to_string(max_record_length) + " bytes";
        return Check::damaged;
    }
    if (length > left) {
        cause = "file ends inside the record (" + std::to_string(left) + " of its " + std::to_string(length) +
                " bytes)";
        return Check::damaged;
    }
    std::array<uint8_t, trailer_size> trailer{};
    if (!file_.read_at(at + length - trailer_size, trailer.data(), trailer.size(), got, error)) {
        return Check::failed;
    }
    if (got < trailer.size() || le32(trailer.data()) != length) {
        cause = "trailer does not repeat the record length " + std::to_string(length);
        return Check::damaged;
    }
    return Check::whole;
}

bool RecordReader::resynchronise(std::string& error) {
    // Search from the byte after the damaged record's start for the next
    // magic that begins a well-formed record.
    constexpr std::size_t chunk = 64 * 1024;
    std::vector<uint8_t> window(chunk + 3);
    uint64_t from = damaged_at_ + 1;
    while (from + record_overhead <= file_.size()) {
        std::size_t got = 0;
        if (!file_.read_at(from, window.data(), window.size(), got, error)) return false;
        if (got < 4) break;
        for (std::size_t i = 0; i + 4 <= got; ++i) {
            if (window[i] != 'K' || !known_magic(window.data() + i)) continue;
            uint32_t length = 0;
            std::string cause;
            const Check c = check_at(from + i, length, cause, error);
            if (c == Check::failed) return false;
            if (c == Check::whole) {
                at_ = from + i;
                passed_over_ += at_ - damaged_at_;
                return true;
            }
        }
        from += got - 3;
    }
    passed_over_ += file_.size() - damaged_at_;
    at_ = file_.size();
    return true;
}

RecordReader::Step RecordReader::next(StreamRecord& record, RecordDamage& damage, std::string& error) {
    if (after_damage_) {
        after_damage_ = false;
        if (!resynchronise(error)) return Step::failed;
    }
    if (at_ == 0 && first_version_ == 0) {
        std::array<uint8_t, 4> magic{};
        std::size_t got = 0;
        if (!file_.read_at(0, magic.data(), magic.size(), got, error)) return Step::failed;
        if (got < magic.size() || !known_magic(magic.data())) {
            error = file_.size() == 0 ? "empty file, not a KAZ stream"
                                      : "not a KAZ stream of version 1.1, 2.0 or 3.0";
            return Step::failed;
        }
        first_version_ = magic[3];
    }
    if (at_ >= file_.size()) return Step::end;

    uint32_t length = 0;
    std::string cause;
    switch (check_at(at_, length, cause, error)) {
    case Check::failed: return Step::failed;
    case Check::damaged:
        damage = {index_, at_, cause};
        damaged_at_ = at_;
        after_damage_ = true;
        ++index_;
        return Step::damage;
    case Check::whole: break;
    }
    const uint64_t follow = std::min<uint64_t>(prefix_size, file_.size() - at_ - length);
    record.index = index_++;
    record.offset = at_;
    record.record_length = length;
    record.bytes.resize(length + follow);
    std::size_t got = 0;
    if (!file_.read_at(at_, record.bytes.data(), record.bytes.size(), got, error)) return Step::failed;
    record.bytes.resize(got);
    record.version = record.bytes[3];
    at_ += length;
    return Step::record;
}

const char* version_name(uint8_t version) {
    switch (version) {
    case format_1_1: return "1.1";
    case format_2_0: return "2.0";
    case format_3_0: return "3.0";
    default: return "?";
    }
}

FrameHeader header_of(const StreamRecord& record) {
    FrameHeader h;
    if (record.bytes.size() < prefix_size + 12) return h;
    const uint8_t* b = record.bytes.data() + prefix_size;
    h.colour_mode = le16(b);
    h.frame_time = le16(b + 2);
    h.reserved = b[4];
    h.start_luma = b[5];
    h.start_u = b[6];
    h.start_v = b[7];
    h.width = le16(b + 8);
    h.height = le16(b + 10);
    return h;
}

}  // namespace kaz::tools
