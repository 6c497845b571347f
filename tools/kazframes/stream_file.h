// Reading a KAZ stream file record by record, in bounded memory, for the
// tools that look at streams from outside (kazframes, kazprobe).
//
// Only regular files are read: a directory, FIFO or device is refused when
// opened, so offsets are 64-bit file positions and a damaged record can be
// passed over by searching forward for the next one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kaz/kaz.h"

namespace kaz::tools {

// One whole record: magic through trailer, then the bytes the player reads
// on into the next record (its magic and length, when there is one).
struct StreamRecord {
    uint64_t index = 0;   // 1 for the first record of the file
    uint64_t offset = 0;  // of its magic in the file
    uint8_t version = 0;  // its magic's version byte
    uint32_t record_length = 0;
    std::vector<uint8_t> bytes;
};

// Where a stream stops being well formed.  `index` is the record that would
// start at `offset`.
struct RecordDamage {
    uint64_t index = 0;
    uint64_t offset = 0;
    std::string cause;
};

class StreamFile {
public:
    StreamFile() = default;
    ~StreamFile();
    StreamFile(const StreamFile&) = delete;
    StreamFile& operator=(const StreamFile&) = delete;

    // Opens a regular file for reading; otherwise false and why ("is a
    // directory", "is a FIFO, not a regular file", the system's reason).
    bool open(const std::string& path, std::string& error);

    uint64_t size() const { return size_; }
    // Reads `count` bytes at `offset` (fewer at the end of the file); false on a read error.
    bool read_at(uint64_t offset, uint8_t* into, std::size_t count, std::size_t& got, std::string& error) const;

private:
    int fd_ = -1;
    uint64_t size_ = 0;
};

// Walks the records of an open stream from its start, holding one record
// at a time (at most max_record_length bytes).  The first record must begin
// with a known magic; later records may carry another known version: they
// are records of their own, which the tools decode with their own version
// and report.  After damage, the next call searches on from the damaged
// record for the next well-formed one (magic, length and trailer).
class RecordReader {
public:
    enum class Step { record, damage, end, failed };

    explicit RecordReader(const StreamFile& file);

    // `record` or `damage` is filled as the step says; `failed` is a read
    // error or a file that is not a KAZ stream at all (`error` says which).
    Step next(StreamRecord& record, RecordDamage& damage, std::string& error);

    uint8_t first_version() const { return first_version_; }
    uint64_t bytes_passed_over() const { return passed_over_; }

private:
    enum class Check { whole, damaged, failed };
    Check check_at(uint64_t at, uint32_t& length, std::string& cause, std::string& error);
    bool resynchronise(std::string& error);

    const StreamFile& file_;
    uint64_t at_ = 0;
    uint64_t index_ = 1;
    uint8_t first_version_ = 0;
    bool after_damage_ = false;
    uint64_t damaged_at_ = 0;
    uint64_t passed_over_ = 0;
};

const char* version_name(uint8_t version);
// The frame header of a whole record.
FrameHeader header_of(const StreamRecord& record);

}  // namespace kaz::tools
