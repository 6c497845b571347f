// The stream file that the tools which look at streams from outside
// (kazframes, kazprobe) read, and their walk of its records through libkaz's
// StreamReader.
//
// Only regular files are read: a directory, FIFO or device is refused when
// opened, so offsets are 64-bit file positions and a damaged record can be
// passed over by searching forward for the next one.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "kaz/kaz.h"

namespace kaz::tools {

class StreamFile final : public ByteSource {
public:
    StreamFile() = default;
    ~StreamFile() override;
    StreamFile(const StreamFile&) = delete;
    StreamFile& operator=(const StreamFile&) = delete;

    // Opens a regular file for reading; otherwise false and why ("is a
    // directory, not a stream file", "is a FIFO, not a regular file", the
    // system's reason).
    bool open(const std::string& path, std::string& error);

    uint64_t size() const override { return size_; }
    // Positional reads, so that several walks may share the file.
    bool read(uint64_t offset, std::span<uint8_t> out) override;

private:
    int fd_ = -1;
    uint64_t size_ = 0;
};

// Starts `reader` on the open file as the tools walk a stream: records of
// every known version (the tools decode each with its own), each with the
// bytes the player reads on into after it, and damage passed over when
// `resynchronise`.  Fails when the file is no KAZ stream.
Result start_walk(StreamReader& reader, StreamFile& file, bool resynchronise);

// "1.1", "2.0", "3.0", or "?".
const char* version_name(uint8_t version);

}  // namespace kaz::tools
