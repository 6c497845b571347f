// A file written under a temporary name in its target's folder and renamed
// over the target only when complete, so that a failed run leaves no
// truncated file and any earlier file of that name as it was.
#pragma once

#include <cstdio>
#include <string>

namespace kaz::tools {

class ReplacingFile {
public:
    ReplacingFile() = default;
    ~ReplacingFile();  // removes the temporary file unless committed
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Creates the temporary file (".NAME.XXXXXX.part" beside the target).
    bool create(const std::string& target, std::string& error);
    const std::string& temporary_path() const { return temporary_; }
    const std::string& target() const { return target_; }
    // The open temporary file, for writers that take a stdio stream.
    std::FILE* stream();
    // Or its descriptor, for writers that write it themselves (-1 once a
    // stream was taken).
    int descriptor() const { return fd_; }

    // Flushes and closes the stream (when one was taken) and renames the
    // temporary file over the target.
    bool commit(std::string& error);
    // The same, under another name in the same folder.
    bool commit_as(const std::string& target, std::string& error);
    // Removes the temporary file now.
    void discard();

private:
    std::string target_;
    std::string temporary_;
    int fd_ = -1;
    std::FILE* stream_ = nullptr;
};

}  // namespace kaz::tools
