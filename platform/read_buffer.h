// Reading a file through a buffer of the host's own.
//
// A DOS program asks for what it needs when it needs it: a seek and four pixel
// rows per strip of a bitmap, 8 KB between strips of a stream.  Each such call
// becomes a copy from this buffer; the host file is read in large pieces, and
// only when the position leaves what the buffer holds.  The answers are those
// of reading the file directly: exactly the bytes asked for, fewer only at the
// end of the file, and a failure whenever a read of the file that they need
// fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace kaz::platform {

// What the buffer reads from.
class RawFile {
public:
    // Up to `count` bytes at `offset` into `into`: the number read (fewer when
    // the file ends or the source gives less at once, 0 at the end), or -1 on
    // an error.
    virtual long read_at(uint64_t offset, void* into, size_t count) = 0;

protected:
    ~RawFile() = default;
};

class ReadBuffer {
public:
    static constexpr size_t default_capacity = 128 * 1024;

    explicit ReadBuffer(size_t capacity = default_capacity) : capacity_(capacity) {}

    // Reads `count` bytes at `position` into `into`.  `done` is the number of
    // bytes delivered: all of them unless the file ended.  False when a read of
    // the file failed (then `done` counts what came before the failure).
    bool read(RawFile& file, uint64_t position, uint8_t* into, size_t count, size_t& done);

    // Forgets what is held: the file was written or cut.
    void drop() { held_ = 0; }

    // The bytes held, from file offset `start()` (for tests).
    size_t held() const { return held_; }
    uint64_t start() const { return start_; }

private:
    // Fills the buffer with bytes around `position`; false on a read error.
    bool fill(RawFile& file, uint64_t position);
    bool fill_from(RawFile& file, uint64_t from, uint64_t position);

    size_t capacity_;
    std::unique_ptr<uint8_t[]> bytes_;  // allocated at the first fill
    uint64_t start_ = 0;                // file offset of bytes_[0]
    size_t held_ = 0;
};

}  // namespace kaz::platform
