// Reading through the host's buffer gives exactly what reading the file
// directly gives, for every read size and seek pattern, with a source that
// gives short reads and fails at a bad spot.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/read_buffer.h"

namespace kaz::platform {
namespace {

// A file in memory whose reads come in pieces of at most `piece` bytes and
// stop at `bad`: a read that starts there fails, one that runs into it ends
// just before it (as a disk with an unreadable spot answers).
class FakeFile final : public RawFile {
public:
    explicit FakeFile(size_t size) : bytes_(size) {
        std::mt19937 random(7);
        for (auto& b : bytes_) b = static_cast<uint8_t>(random());
    }
    size_t piece = SIZE_MAX;
    std::optional<uint64_t> bad;
    size_t reads = 0;

    long read_at(uint64_t offset, void* into, size_t count) override {
        ++reads;
        if (bad && offset == *bad) return -1;
        if (offset >= bytes_.size()) return 0;
        size_t n = std::min({count, piece, bytes_.size() - static_cast<size_t>(offset)});
        if (bad && offset < *bad && offset + n > *bad) n = static_cast<size_t>(*bad - offset);
        std::memcpy(into, bytes_.data() + offset, n);
        return static_cast<long>(n);
    }

private:
    std::vector<uint8_t> bytes_;
};

struct Answer {
    bool ok = false;
    size_t done = 0;
    std::vector<uint8_t> bytes;
    bool operator==(const Answer&) const = default;
};

// Reading the file directly, as the host did before it had a buffer.
Answer read_directly(FakeFile& file, uint64_t position, size_t count) {
    Answer answer;
    answer.bytes.assign(count, 0xEE);
    while (answer.done < count) {
        const long got = file.read_at(position + answer.done, answer.bytes.data() + answer.done, count - answer.done);
        if (got < 0) {
            answer.bytes.assign(count, 0xEE);  // what a failed call left is not compared
            answer.done = 0;
            return answer;
        }
        if (got == 0) break;
        answer.done += static_cast<size_t>(got);
    }
    answer.ok = true;
    return answer;
}

Answer read_buffered(ReadBuffer& buffer, FakeFile& file, uint64_t position, size_t count) {
    Answer answer;
    answer.bytes.assign(count, 0xEE);
    answer.ok = buffer.read(file, position, answer.bytes.data(), count, answer.done);
    if (!answer.ok) {
        answer.bytes.assign(count, 0xEE);
        answer.done = 0;
    }
    return answer;
}

// Where each read of a pattern starts.
std::vector<uint64_t> positions(const std::string& pattern, size_t read_size, size_t file_size) {
    std::vector<uint64_t> at;
    const uint64_t end = file_size + 2 * read_size;  // a little past the end too
    if (pattern == "forward") {
        for (uint64_t p = 0; p < end && at.size() < 4000; p += read_size) at.push_back(p);
    } else if (pattern == "backward") {
        // Strips of four rows from the bottom of the file up, each read row by row.
        for (uint64_t strip = file_size; strip >= 4 * read_size && at.size() < 4000; strip -= 4 * read_size) {
            for (int row = 0; row < 4; ++row) at.push_back(strip - 4 * read_size + row * read_size);
        }
    } else {
        std::mt19937 random(static_cast<uint32_t>(read_size));
        for (int i = 0; i < 600; ++i) at.push_back(random() % end);
    }
    return at;
}

TEST(ReadBuffer, SameBytesAsReadingDirectlyForEveryReadSizeAndSeekPattern) {
    constexpr size_t file_size = 50'000;
    struct Source {
        const char* name;
        size_t piece;
        std::optional<uint64_t> bad;
    };
    const Source sources[] = {
        {"whole reads", SIZE_MAX, std::nullopt},
        {"short reads", 777, std::nullopt},
        {"bad spot", SIZE_MAX, 23'456},
        {"short reads and a bad spot", 300, 40'001},
        {"bad first byte", SIZE_MAX, 0},
    };
    for (const Source& source : sources) {
        for (size_t capacity : {size_t{1000}, size_t{4096}, ReadBuffer::default_capacity}) {
            for (size_t read_size : {size_t{1}, size_t{3}, size_t{999}, size_t{1000}, size_t{1001}, size_t{1920},
                                     size_t{8192}, size_t{16384}, size_t{65535}}) {
                for (const char* pattern : {"forward", "backward", "random"}) {
                    FakeFile direct(file_size);
                    FakeFile buffered(file_size);
                    direct.piece = buffered.piece = source.piece;
                    direct.bad = buffered.bad = source.bad;
                    ReadBuffer buffer(capacity);
                    for (uint64_t at : positions(pattern, read_size, file_size)) {
                        const Answer want = read_directly(direct, at, read_size);
                        const Answer got = read_buffered(buffer, buffered, at, read_size);
                        ASSERT_EQ(got, want) << source.name << ", capacity " << capacity << ", reads of " << read_size
                                             << ", " << pattern << ", at " << at << ": ok " << got.ok << " vs "
                                             << want.ok << ", " << got.done << " vs " << want.done << " bytes";
                    }
                }
            }
        }
    }
}

TEST(ReadBuffer, ABottomUpBitmapTakesAFewReadsOfTheFileNotOnePerRow) {
    // 640 x 480 at 24 bits: rows of 1920 bytes; a seek to each strip's four
    // rows, from the last strip of the file to the first, then its rows.
    constexpr size_t row = 1920;
    FakeFile file(54 + 480 * row);
    ReadBuffer buffer;
    std::vector<uint8_t> into(row);
    size_t done = 0;
    for (int strip = 0; strip < 120; ++strip) {
        for (int r = 0; r < 4; ++r) {
            const uint64_t at = 54 + (size_t{119} - strip) * 4 * row + r * row;
            ASSERT_TRUE(buffer.read(file, at, into.data(), row, done));
            ASSERT_EQ(done, row);
        }
    }
    // Each piece read backwards overlaps the one before by a quarter.
    EXPECT_LE(file.reads, 480 * row / (ReadBuffer::default_capacity * 3 / 4) + 3) << "instead of 480 reads";
}

}  // namespace
}  // namespace kaz::platform
