// The stream file: written under a temporary name in the target's own folder
// and renamed onto the target only when complete, so that a failed or
// interrupted run leaves an earlier file of that name as it was.
//
// An interrupt (SIGINT, SIGTERM, SIGHUP) removes the temporary file before
// the program ends; the name it removes is the one thing a signal handler
// can reach, so it lives in this file alone.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

#include "tools/common/replacing_file.h"

namespace kaz::kazconvert {

// A write failed: which file, and why.  The program exits 1.
class OutputError : public std::runtime_error {
public:
    OutputError(std::string file, const std::string& cause) : std::runtime_error(cause), file_(std::move(file)) {}
    const std::string& file() const { return file_; }

private:
    std::string file_;
};

class OutputFile {
public:
    // Creates the temporary file beside `path`.  Throws OutputError.
    explicit OutputFile(const std::string& path);
    // Removes the temporary file unless commit() ran.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void write(std::span<const uint8_t> bytes);
    // Flushes, closes and renames onto the target.
    void commit();

    uint64_t bytes_written() const { return written_; }

    const std::string& temporary_path() const { return file_.temporary_path(); }

private:
    std::string path_;
    tools::ReplacingFile file_;
    uint64_t written_ = 0;
    uint64_t flushed_ = 0;  // bytes handed to the disk's writeback so far
    static constexpr uint64_t flush_stretch = 1 << 20;
};

}  // namespace kaz::kazconvert
