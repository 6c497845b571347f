// One file the host machine holds open for a DOS handle: its position as DOS
// keeps it, and the read buffer in front of the host file.
#pragma once

#include <sys/types.h>

#include <cstdint>

#include "platform/read_buffer.h"

namespace kaz::platform {

class HostFile final : public RawFile {
public:
    explicit HostFile(int fd);

    int fd() const { return fd_; }
    // The same host file as `other` (another handle, another name, a link).
    bool same_file_as(const HostFile& other) const;

    // The DOS calls on the file.  Reads come through the buffer; a write or a
    // cut forgets it.  False on an error of the host file.
    bool read(void* into, uint16_t count, uint16_t& done);
    bool write(const void* from, uint16_t count, uint16_t& done);  // a full disk gives a short count
    bool cut_at_position();  // a write of 0 bytes
    bool seek(uint32_t offset);
    ReadBuffer& buffer() { return buffer_; }

    long read_at(uint64_t offset, void* into, size_t count) override;

private:
    bool move_to(uint64_t offset);  // the host file's own offset

    int fd_;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    bool identified_ = false;
    int seekable_ = -1;      // -1 not yet known
    uint64_t position_ = 0;  // the DOS file position
    uint64_t fd_offset_ = 0; // where the host file's offset stands
    ReadBuffer buffer_;
};

}  // namespace kaz::platform
