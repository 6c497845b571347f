// kaz::StreamReader: the records of a stream, one at a time, from any source.
#define _FILE_OFFSET_BITS 64  // 64-bit file offsets on 32-bit hosts too

#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "libkaz/library_internal.h"
#include "stream/code_tables.h"

namespace kaz {

using library::failure;

namespace {

// Holds a view and no copy: the caller's bytes must stay alive and in place for as long as the
// stream is read.
class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    uint64_t size() const override { return bytes_.size(); }
    bool read(uint64_t offset, std::span<uint8_t> out) override {
        // The subtraction comes after the offset test, so it cannot wrap, while offset +
        // out.size() could. With 10 bytes, offset 8 and 3 bytes wanted, 3 > 2 refuses the read.
        if (offset > bytes_.size() || out.size() > bytes_.size() - offset) return false;
        // An empty span may have a null pointer, which memcpy does not allow even for zero bytes.
        if (!out.empty()) std::memcpy(out.data(), bytes_.data() + offset, out.size());
        return true;
    }

private:
    std::span<const uint8_t> bytes_;
};

class FileSource final : public ByteSource {
public:
    // Also closes a file that open() had opened before one of its later checks failed.
    ~FileSource() override {
        if (file_ != nullptr) std::fclose(file_);
    }
    // An error text, or empty on success.
    std::string open(const std::string& path) {
        // Records are found by their offsets: a pipe or a device will not do.
        // Looked at before opening too, since opening a FIFO waits for a writer.
        struct stat status {};
        if (stat(path.c_str(), &status) != 0) return std::strerror(errno);
        if (const char* why = not_regular(status)) return why;
        file_ = std::fopen(path.c_str(), "rb");
        if (file_ == nullptr) return std::strerror(errno);
        // The name may have been replaced in between: the open file is what counts.
        if (fstat(fileno(file_), &status) != 0) return std::strerror(errno);
        if (const char* why = not_regular(status)) return why;
        if (fseeko(file_, 0, SEEK_END) != 0) return std::strerror(errno);
        const off_t end = ftello(file_);
        if (end < 0) return std::strerror(errno);
        size_ = static_cast<uint64_t>(end);
        // The seek for the size left the file at its end, and at_ has to say so: a first read at
        // offset 0 then sees a difference and seeks back.
        at_ = size_;
        return {};
    }
    uint64_t size() const override { return size_; }
    bool read(uint64_t offset, std::span<uint8_t> out) override {
        // A read that continues where the last one ended needs no seek, so walking the records in
        // order keeps the buffered data of stdio in use.
        if (offset != at_) {
            if (fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
            at_ = offset;
        }
        const std::size_t got = std::fread(out.data(), 1, out.size(), file_);
        // Counts the bytes that really came, also after a short read, so that at_ stays in step
        // with the file.
        at_ += got;
        return got == out.size();
    }

private:
    static const char* not_regular(const struct stat& status) {
        if (S_ISDIR(status.st_mode)) return "it is a folder";
        if (!S_ISREG(status.st_mode)) return "not a regular file";
        return nullptr;
    }

    std::FILE* file_ = nullptr;
    uint64_t size_ = 0;
    // Where the next fread starts; each seek and read must keep it current.
    uint64_t at_ = 0;
};

// Resynchronising reads the stream in pieces of this size.
constexpr std::size_t scan_piece = 64 * 1024;

// Bytes after a record that the player's reader may read on into.
constexpr std::size_t read_on_size = stream::record_prefix_size;

// What is wrong with a record's magic and length, or ok (the trailer is
// checked once the record's bytes are read).
struct PrefixCheck {
    Status status = Status::ok;
    std::string what;
    uint32_t length = 0;  // the record's, when ok
};

}  // namespace

// The walk over one open stream. `source` may point at `memory` or `file` inside this same object,
// so a copied or moved State would still point into the old one.
struct StreamReader::State {
    std::optional<MemorySource> memory;
    std::optional<FileSource> file;
    // Null means that no stream is open; next() and version() test this.
    ByteSource* source = nullptr;
    // Taken once when the stream is opened; later bounds are checked against this value, not
    // against a fresh size.
    uint64_t size = 0;
    uint64_t position = 0;
    uint64_t index = 0;
    // The version byte of the first record, which later records must share unless any_version is
    // set.
    uint8_t version = 0;
    uint64_t passed_over = 0;
    // This and the next two are the caller's settings: reset() leaves them alone, so they may be
    // set before opening and last from one stream to the next.
    bool resynchronise = false;
    bool any_version = false;
    bool read_on = false;
    // Without resynchronise, the damage that ended the walk.
    std::optional<std::pair<Result, Damage>> stuck;
    // Kept between searches so that each damaged place does not allocate the piece again.
    std::vector<uint8_t> scan;

    void reset() {
        source = nullptr;
        memory.reset();
        file.reset();
        size = position = index = passed_over = 0;
        version = 0;
        stuck.reset();
    }

    // Looks only at the first magic and the least size; the first record's length and trailer are
    // left to next(). Every failure sets `source` back to null, so next() then answers
    // invalid_argument.
    Result start(ByteSource& from) {
        source = &from;
        size = from.size();
        std::array<uint8_t, stream::magic_size> magic{};
        if (size == 0) {
            source = nullptr;
            return failure(Status::truncated, "empty file, not a KAZ stream");
        }
        const auto too_short = [&] {
            source = nullptr;
            return failure(Status::truncated, "too short for a KAZ record (" + std::to_string(size) + " bytes)");
        };
        if (size < magic.size()) return too_short();
        if (!from.read(0, magic)) {
            source = nullptr;
            return failure(Status::io_error, "read error");
        }
        if (!stream::has_kaz_letters(magic)) {
            source = nullptr;
            return failure(Status::bad_magic, "not a KAZ stream (no \"KAZ\" magic)");
        }
        if (!stream::is_known_version(magic[3])) {
            source = nullptr;
            return failure(Status::unknown_version, "not a KAZ stream of version 1.1, 2.0 or 3.0");
        }
        // Tested after the magic, so that a short file of another kind is reported as bad_magic
        // and not as truncated.
        if (size < stream::record_prefix_size) return too_short();
        version = magic[3];
        return {};
    }

    // A record magic this walk takes: "KAZ" and the stream's version byte, or any known one.
    bool takes_magic(std::span<const uint8_t, stream::magic_size> magic) const {
        return stream::has_kaz_letters(magic) && (any_version ? stream::is_known_version(magic[3]) : magic[3] == version);
    }

    // The prefix of the record at `at`, before the rest of its bytes are read.
    PrefixCheck check_prefix(const std::array<uint8_t, stream::record_prefix_size>& prefix, uint64_t at) const {
        // Needs `at` to be no greater than `size`, or this would wrap; callers make sure that a
        // whole prefix is left.
        const uint64_t left = size - at;
        const stream::RecordPrefix parsed = stream::parse_record_prefix(prefix);
        if (!takes_magic(parsed.magic)) {
            return {Status::bad_magic, any_version ? "no record magic (\"KAZ\" and version 11h, 20h or 30h)"
                                                   : "magic is not that of the first record"};
        }
        const uint32_t length = parsed.record_length;
        // The lower bound also lets callers subtract the trailer size from the length without
        // wrapping.
        if (length < stream::record_overhead) {
            return {Status::bad_length, "record length " + std::to_string(length) + " is below 24"};
        }
        // next() sizes its buffer by this length, so the limit keeps a damaged length from asking
        // for gigabytes.
        if (length > max_record_length) {
            return {Status::bad_length, "record length " + std::to_string(length) + " is over the limit of " +
                                            std::to_string(max_record_length) + " bytes"};
        }
        // Once this passes, at + length lies within the stream, and callers rely on that without
        // testing again.
        if (length > left) {
            return {Status::length_out_of_file, "file ends inside the record (" + std::to_string(left) + " of its " +
                                                    std::to_string(length) + " bytes)"};
        }
        return {Status::ok, {}, length};
    }

    // Whether a well-formed record starts at `at` (its magic already seen):
    // a length within bounds and the stream, and a trailer that repeats it.
    Result whole_at(uint64_t at, bool& whole) {
        // An ok result with `whole` false means that no record starts here; only a failed read is
        // an error.
        whole = false;
        std::array<uint8_t, stream::record_prefix_size> prefix{};
        if (size - at < prefix.size()) return {};
        if (!source->read(at, prefix)) return failure(Status::io_error, "read error at offset " + std::to_string(at));
        const PrefixCheck c = check_prefix(prefix, at);
        if (c.status != Status::ok) return {};
        const uint32_t length = c.length;
        std::array<uint8_t, stream::trailer_size> trailer{};
        // For a record at 100 with length 40, the four trailer bytes start at 136.
        const uint64_t trailer_at = at + length - trailer.size();
        if (!source->read(trailer_at, trailer)) {
            return failure(Status::io_error, "read error at offset " + std::to_string(trailer_at));
        }
        // The letters and version byte can turn up by chance inside other data; a matching length
        // at both ends is what tells a record from them.
        whole = stream::read_le32(trailer) == length;
        return {};
    }

    // The offset of the first well-formed record at or after `from`, or the end.
    Result find_record(uint64_t from, uint64_t& found) {
        constexpr std::size_t magic_size = stream::magic_size;
        scan.resize(scan_piece);
        uint64_t at = from;
        while (size - at >= magic_size) {
            const std::size_t count = static_cast<std::size_t>(std::min<uint64_t>(scan_piece, size - at));
            if (!source->read(at, std::span<uint8_t>(scan.data(), count))) {
                return failure(Status::io_error, "read error at offset " + std::to_string(at));
            }
            // memchr for the first letter: a damaged stretch may be gigabytes long.
            const uint8_t* piece = scan.data();
            for (std::size_t i = 0; i + magic_size <= count;) {
                // The count is the number of places where a whole magic can still start: with 10
                // bytes and i = 0 it is 7, offsets 0 to 6. A 'K' beyond them is left to the next
                // piece.
                const void* k = std::memchr(piece + i, 'K', count - magic_size + 1 - i);
                if (k == nullptr) break;
                i = static_cast<std::size_t>(static_cast<const uint8_t*>(k) - piece);
                if (takes_magic(std::span<const uint8_t, stream::magic_size>(piece + i, stream::magic_size))) {
                    bool whole = false;
                    if (Result r = whole_at(at + i, whole); !r) return r;
                    if (whole) {
                        found = at + i;
                        return {};
                    }
                }
                // Moves on by one byte only, since a real record may start inside the bytes of a
                // false one.
                ++i;
            }
            if (count < magic_size) break;
            // The next piece overlaps by three bytes, for a magic across the seam.
            at += count - (magic_size - 1);
            if (count < scan_piece) break;
        }
        // Finding nothing is no error: the walk is placed at the end, and the following next()
        // reports end_of_stream.
        found = size;
        return {};
    }
};

StreamReader::StreamReader() : state_(library::make_state<State>()) {}
StreamReader::~StreamReader() = default;
StreamReader::StreamReader(StreamReader&&) noexcept = default;
StreamReader& StreamReader::operator=(StreamReader&&) noexcept = default;

Result StreamReader::open_file(const std::string& path) {
    return library::guarded([&]() -> Result {
        if (!state_) return library::no_state();
        State& s = *state_;
        // The earlier stream is closed first, so a failed open leaves the reader with no stream,
        // not with the old one.
        s.reset();
        // Built in place inside the State, because `source` will point at it.
        s.file.emplace();
        if (const std::string error = s.file->open(path); !error.empty()) {
            s.file.reset();
            return failure(Status::io_error, "cannot open: " + error);
        }
        return s.start(*s.file);
    });
}

// The bytes are not copied: they must outlive the reading, until another open or the end of the
// reader.
Result StreamReader::open_memory(std::span<const uint8_t> bytes) {
    return library::guarded([&]() -> Result {
        if (!state_) return library::no_state();
        State& s = *state_;
        s.reset();
        s.memory.emplace(bytes);
        return s.start(*s.memory);
    });
}

// Only the address of `source` is kept and ownership stays with the caller, who must keep it alive
// while the reader uses it.
Result StreamReader::open_source(ByteSource& source) {
    return library::guarded([&]() -> Result {
        if (!state_) return library::no_state();
        state_->reset();
        return state_->start(source);
    });
}

// Works from the next damaged record on. It does not free a walk that has already stopped at
// damage, since next() looks at `stuck` first; that takes a new open.
void StreamReader::set_resynchronise(bool on) {
    if (state_) state_->resynchronise = on;
}
void StreamReader::set_any_version(bool on) {
    if (state_) state_->any_version = on;
}
void StreamReader::set_read_on(bool on) {
    if (state_) state_->read_on = on;
}
uint64_t StreamReader::bytes_passed_over() const { return state_ ? state_->passed_over : 0; }
uint8_t StreamReader::version() const { return state_ && state_->source != nullptr ? state_->version : 0; }
uint64_t StreamReader::stream_size() const { return state_ ? state_->size : 0; }
uint64_t StreamReader::position() const { return state_ ? state_->position : 0; }

// Checks the prefix, reads the rest, then checks the trailer, and moves the position only when all
// of it holds. The bytes of `record` are replaced before the trailer check, so after a failure
// they may not belong to its `info`.
Result StreamReader::next(Record& record, Damage* damage) {
    return library::guarded([&]() -> Result {
        if (!state_) return library::no_state();
        State& s = *state_;
        if (s.source == nullptr) return failure(Status::invalid_argument, "no stream is open");
        // A stopped walk gives the same answer on each call, without reading the source again.
        if (s.stuck) {
            if (damage != nullptr) *damage = s.stuck->second;
            return s.stuck->first;
        }
        if (s.position >= s.size) return Result{Status::end_of_stream, {}};

        const uint64_t at = s.position;
        const uint64_t left = s.size - at;
        // Handles damage at `at`: either moves the walk to the next whole record or stops it for
        // good. Both ways the caller gets the failure, and with resynchronise on simply calls
        // next() again.
        const auto damaged = [&](Status cause, std::string what) -> Result {
            Damage d;
            d.index = s.index;
            d.offset = at;
            d.cause = cause;
            // Uses `what` before the next line moves it away.
            Result r = failure(cause, library::record_place(s.index, at) + ": " + what);
            d.what = std::move(what);
            if (s.resynchronise) {
                uint64_t found = s.size;
                // Starting one byte on keeps the search from finding the same offset again. If the
                // search itself cannot read, its error is returned with position, index and
                // `*damage` unchanged.
                if (Result scanned = s.find_record(at + 1, found); !scanned) return scanned;
                d.resumed_at = found;
                // Damage at 1000 with the next whole record at 1500 adds 500 bytes here. The index
                // grows by one, however many records were lost in between.
                s.passed_over += found - at;
                s.position = found;
                ++s.index;
            } else {
                d.resumed_at = at;
                s.stuck.emplace(r, d);
            }
            if (damage != nullptr) *damage = std::move(d);
            return r;
        };

        if (left < stream::record_prefix_size) {
            return damaged(Status::truncated, "file ends inside the record (" + std::to_string(left) +
                                                  " bytes left, a record has at least 24)");
        }
        std::array<uint8_t, stream::record_prefix_size> prefix_bytes{};
        // A read error is not treated as damage: nothing is skipped or remembered, so another call
        // tries the same record again.
        if (!s.source->read(at, prefix_bytes)) {
            return failure(Status::io_error, library::record_place(s.index, at) + ": read error");
        }
        PrefixCheck c = s.check_prefix(prefix_bytes, at);
        if (c.status != Status::ok) return damaged(c.status, std::move(c.what));
        const uint32_t length = c.length;
        // Takes what is there and no more, none for the last record. check_prefix() has made sure
        // that length is no greater than `left`.
        const std::size_t follow =
            s.read_on ? static_cast<std::size_t>(std::min<uint64_t>(read_on_size, left - length)) : 0;
        record.bytes.resize(std::size_t{length} + follow);
        std::memcpy(record.bytes.data(), prefix_bytes.data(), prefix_bytes.size());
        if (!s.source->read(at + prefix_bytes.size(), std::span<uint8_t>(record.bytes.data() + prefix_bytes.size(),
                                                                         record.bytes.size() - prefix_bytes.size()))) {
            return failure(Status::io_error, library::record_place(s.index, at) + ": read error");
        }
        const std::span<const uint8_t> bytes(record.bytes);
        // Placed by the record's length and not by the end of the buffer, which may hold read-on
        // bytes after the trailer.
        const uint32_t trailer = stream::read_le32(bytes.subspan(length - stream::trailer_size).first<4>());
        if (trailer != length) {
            return damaged(Status::bad_trailer, "trailer does not repeat the record length " + std::to_string(length));
        }
        record.info.index = s.index;
        record.info.offset = at;
        // With any_version set this may differ from version(), which stays that of the first
        // record.
        record.info.version = prefix_bytes[3];
        record.info.record_length = length;
        record.info.header = library::public_header(
            stream::parse_frame_header(bytes.subspan(stream::frame_header_offset).first<stream::frame_header_size>()));
        // Read-on bytes are not counted, so they are read again as the start of the next record.
        s.position = at + length;
        ++s.index;
        return Result{};
    });
}

}  // namespace kaz
