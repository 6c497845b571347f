#include "platform/read_buffer.h"

#include <algorithm>
#include <cstring>

namespace kaz::platform {

bool ReadBuffer::read(RawFile& file, uint64_t position, uint8_t* into, size_t count, size_t& done) {
    done = 0;
    while (done < count) {
        const uint64_t at = position + done;
        if (at >= start_ && at < start_ + held_) {
            const size_t offset = static_cast<size_t>(at - start_);
            const size_t take = std::min(count - done, held_ - offset);
            std::memcpy(into + done, bytes_.get() + offset, take);
            done += take;
            continue;
        }
        if (count - done >= capacity_) {
            // As large as the buffer: straight into the caller's memory.
            const long got = file.read_at(at, into + done, count - done);
            if (got < 0) return false;
            if (got == 0) return true;  // the end of the file
            done += static_cast<size_t>(got);
            continue;
        }
        if (!fill(file, at)) return false;
        if (held_ == 0 || !(at >= start_ && at < start_ + held_)) return true;  // the end of the file
    }
    return true;
}

bool ReadBuffer::fill(RawFile& file, uint64_t position) {
    if (!bytes_) bytes_ = std::make_unique_for_overwrite<uint8_t[]>(capacity_);
    // A file read backwards piece by piece (a bitmap stored bottom-up, read
    // from the top): a position just before what is held takes the piece that
    // ends a quarter of the buffer into the held one, so that a strip across
    // the old start is held whole.
    uint64_t from = position;
    if (held_ != 0 && position < start_ && start_ - position <= capacity_) {
        const uint64_t end = std::min<uint64_t>(start_ + capacity_ / 4, start_ + held_);
        from = end >= capacity_ ? end - capacity_ : 0;
        if (from > position) from = position;
    }
    if (fill_from(file, from, position)) return true;
    // Bytes before the position that cannot be read are none of the caller's
    // business: only a failure at the position itself counts.
    return from != position && fill_from(file, position, position);
}

bool ReadBuffer::fill_from(RawFile& file, uint64_t from, uint64_t position) {
    held_ = 0;
    start_ = from;
    // Until the buffer is full or the file ends; a source may give less than
    // asked at once, and once the position is covered a shortfall can wait.
    while (held_ < capacity_) {
        const long got = file.read_at(from + held_, bytes_.get() + held_, capacity_ - held_);
        if (got < 0) {
            if (start_ + held_ > position) return true;  // the failure lies beyond what is asked for now
            held_ = 0;
            return false;
        }
        if (got == 0) break;
        held_ += static_cast<size_t>(got);
    }
    return true;
}

}  // namespace kaz::platform
