/*
 * Writes a file under a hidden temporary name and renames it over the target only when all of it
 * was written, so a failed run leaves the old target as it was. create opens the temporary, stream
 * gives a FILE on it, and commit closes and renames; without a commit, discard or the destructor
 * removes the temporary.
 */
#include "tools/common/replacing_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace kaz::tools {

ReplacingFile::~ReplacingFile() { discard(); }

bool ReplacingFile::create(const std::string& target, std::string& error) {
    discard();
    const std::filesystem::path path(target);
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    // The temporary lies in the target's own folder because rename cannot cross file systems. For
    // out/a.mp4 the pattern is out/.a.mp4.XXXXXX.part; the 5 passed below is the length of .part.
    std::string pattern = (folder / ("." + path.filename().string() + ".XXXXXX.part")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemps(name.data(), 5);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    // mkstemps makes the file private; a finished file gets the usual permissions.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    fd_ = fd;
    temporary_ = name.data();
    target_ = target;
    return true;
}

std::FILE* ReplacingFile::stream() {
    if (stream_ == nullptr && fd_ >= 0) {
        stream_ = ::fdopen(fd_, "wb");
        // The stream now owns the descriptor, so it must not be closed a second time.
        if (stream_ != nullptr) fd_ = -1;
    }
    return stream_;
}

bool ReplacingFile::commit(std::string& error) {
    bool ok = true;
    if (stream_ != nullptr) {
        // ferror catches a write that failed earlier, whose errno may be gone; EIO then stands in.
        if (std::fflush(stream_) != 0 || std::ferror(stream_)) {
            error = std::strerror(errno != 0 ? errno : EIO);
            ok = false;
        }
        if (std::fclose(stream_) != 0 && ok) {
            error = std::strerror(errno);
            ok = false;
        }
        stream_ = nullptr;
    }
    if (fd_ >= 0) {
        if (::close(fd_) != 0 && ok) {
            error = std::strerror(errno);
            ok = false;
        }
        fd_ = -1;
    }
    if (ok && std::rename(temporary_.c_str(), target_.c_str()) != 0) {
        error = std::strerror(errno);
        ok = false;
    }
    if (!ok) {
        discard();
        return false;
    }
    temporary_.clear();
    return true;
}

// The new target must be on the same file system as the folder given to create.
bool ReplacingFile::commit_as(const std::string& target, std::string& error) {
    target_ = target;
    return commit(error);
}

void ReplacingFile::discard() {
    if (stream_ != nullptr) std::fclose(stream_);
    if (fd_ >= 0) ::close(fd_);
    stream_ = nullptr;
    fd_ = -1;
    if (!temporary_.empty()) std::remove(temporary_.c_str());
    temporary_.clear();
}

}  // namespace kaz::tools
