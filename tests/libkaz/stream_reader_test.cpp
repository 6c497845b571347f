// kaz::StreamReader: records of a stream from a file, from memory and from a
// source of over 4 GiB; damage reported where it is, and passed over on request.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pictures.h"
#include "stream/record.h"

namespace kaz {
namespace {

using testing::make_picture;

// The three pictures differ in width (8, 16 and 4), so a record handed back in the wrong place
// shows in its header. Every record carries the frame time 70.
std::vector<uint8_t> three_records() {
    return testing::encode_stream(
        {make_picture(8, 8, testing::natural), make_picture(16, 4, testing::edges), make_picture(4, 12, testing::noise)},
        {.frame_time = 70});
}

// Reads the little-endian length in bytes 4 to 7 of the record starting at the given offset. The
// length covers the whole record, so adding it to the offset gives the start of the next one.
// There is no bounds check: the caller must pass a record start with at least 8 bytes behind it.
uint32_t length_at(const std::vector<uint8_t>& s, std::size_t at) {
    return stream::read_le32(std::span<const uint8_t, 4>(s.data() + at + 4, 4));
}

// Walks on until next() gives anything but success and drops that last result. The end of the
// stream and damage therefore look alike here, and callers check the number of records instead.
// Each record is copied out because the next call fills the same one again.
std::vector<Record> read_all(StreamReader& reader) {
    std::vector<Record> records;
    Record r;
    while (reader.next(r)) records.push_back(r);
    return records;
}

TEST(StreamReader, FileAndMemoryGiveEveryRecordWithItsPlace) {
    const std::vector<uint8_t> stream = three_records();
    const std::filesystem::path path = std::filesystem::path(::testing::TempDir()) / "libkaz_three.kaz";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the reader opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(stream.data()), stream.size());

    StreamReader from_memory, from_file;
    ASSERT_TRUE(from_memory.open_memory(stream));
    ASSERT_TRUE(from_file.open_file(path.string()));
    EXPECT_EQ(from_file.version(), format_3_0);
    EXPECT_EQ(from_file.stream_size(), stream.size());
    const std::vector<Record> a = read_all(from_memory), b = read_all(from_file);
    ASSERT_EQ(a.size(), 3u);
    ASSERT_EQ(b.size(), 3u);
    // Expected start of the current record, kept as the running sum of the lengths before it.
    uint64_t offset = 0;
    const uint16_t widths[] = {8, 16, 4};
    for (std::size_t i = 0; i < 3; ++i) {
        for (const Record* r : {&a[i], &b[i]}) {
            EXPECT_EQ(r->info.index, i);
            EXPECT_EQ(r->info.offset, offset);
            EXPECT_EQ(r->info.version, format_3_0);
            // The expected length comes from the raw bytes, not from the reader's own account of
            // them.
            EXPECT_EQ(r->info.record_length, length_at(stream, offset));
            EXPECT_EQ(r->info.header.width, widths[i]);
            EXPECT_EQ(r->info.header.frame_time, 70);
            EXPECT_EQ(r->bytes, std::vector<uint8_t>(stream.begin() + offset, stream.begin() + offset + r->bytes.size()));
        }
        offset += a[i].info.record_length;
    }
    Record r;
    // Asked twice, since the end must be a lasting state and not a one-time answer.
    EXPECT_EQ(from_file.next(r).status, Status::end_of_stream);
    EXPECT_EQ(from_file.next(r).status, Status::end_of_stream);
    EXPECT_EQ(from_file.position(), stream.size());
    std::filesystem::remove(path);
}

TEST(StreamReader, RefusesToOpenWhatIsNoStream) {
    StreamReader reader;
    Result r = reader.open_file("/nonexistent/libkaz/none.kaz");
    EXPECT_EQ(r.status, Status::io_error);
    EXPECT_NE(r.message.find("No such file"), std::string::npos) << r.message;
    r = reader.open_file(::testing::TempDir());
    EXPECT_EQ(r.status, Status::io_error);
    EXPECT_NE(r.message.find("folder"), std::string::npos) << r.message;
    // The four inputs fail at successive checks. Four bytes hold a magic and a version but no
    // length, so they are too short; nine bytes of something else are long enough to be judged by
    // their magic; the last has the right letters and only its version byte, 21h, is unknown.
    const std::vector<uint8_t> empty, short_one{'K', 'A', 'Z', 0x30}, other{'R', 'I', 'F', 'F', 0, 0, 0, 0, 0},
        version_21{'K', 'A', 'Z', 0x21, 24, 0, 0, 0};
    EXPECT_EQ(reader.open_memory(empty).status, Status::truncated);
    EXPECT_EQ(reader.open_memory(short_one).status, Status::truncated);
    EXPECT_EQ(reader.open_memory(other).status, Status::bad_magic);
    EXPECT_EQ(reader.open_memory(version_21).status, Status::unknown_version);
    Record record;
    // After a failed open the reader holds no stream: reading is then a misuse by the caller
    // rather than an end of stream, and the version reads 0.
    EXPECT_EQ(reader.next(record).status, Status::invalid_argument);
    EXPECT_EQ(reader.version(), 0);
}

TEST(StreamReader, ReportsDamageWhereItIsAndResynchronisesOnRequest) {
    const std::vector<uint8_t> good = three_records();
    const uint32_t first = length_at(good, 0);
    const uint32_t second = length_at(good, first);
    // Offset of the third record in the undamaged stream. It is also where the walk goes on when
    // only the second record is broken.
    const std::size_t third_at = first + second;
    struct Case {
        const char* what;
        // Edits a fresh copy of the good stream. The lambdas use offsets measured on the undamaged
        // bytes, so an edit that inserts or cuts has to allow for the shift in the expected
        // values.
        std::function<void(std::vector<uint8_t>&)> damage;
        Status cause;
        std::size_t at;          // the damaged record's offset
        uint64_t resumed_at;     // where the walk goes on with resynchronise
        std::size_t after;       // records found after the damage then
    };
    // Lengths are judged against fixed limits before the stream's size: 23 and FFFFFFF0h are bad
    // lengths in themselves, while 1 MiB is a possible length that merely runs past the end. In
    // the garbage case 6 bytes go in before the second record, so the walk resumes at first + 6
    // with two records left; the trailing "KA" directly before a real "KAZ" must not make the
    // search skip that one.
    const Case cases[] = {
        {"bad magic", [&](auto& s) { s[first + 2] = 'X'; }, Status::bad_magic, first, third_at, 1},
        {"other version", [&](auto& s) { s[first + 3] = 0x20; }, Status::bad_magic, first, third_at, 1},
        {"bad trailer", [&](auto& s) { s[third_at - 1] ^= 0x40; }, Status::bad_trailer, first, third_at, 1},
        {"length below 24", [&](auto& s) { stream::write_le32(std::span<uint8_t, 4>(s.data() + first + 4, 4), 23); },
         Status::bad_length, first, third_at, 1},
        {"length out of file",
         [&](auto& s) { stream::write_le32(std::span<uint8_t, 4>(s.data() + first + 4, 4), 1u << 20); },
         Status::length_out_of_file, first, third_at, 1},
        {"beyond the largest record",
         [&](auto& s) { stream::write_le32(std::span<uint8_t, 4>(s.data() + first + 4, 4), 0xFFFFFFF0u); },
         Status::bad_length, first, third_at, 1},
        {"cut in the last record", [&](auto& s) { s.resize(s.size() - 3); }, Status::length_out_of_file, third_at,
         good.size() - 3, 0},
        {"bytes behind the last record", [&](auto& s) { s.insert(s.end(), {'K', 'A', 'Z'}); }, Status::truncated,
         good.size(), good.size() + 3, 0},
        {"garbage between records",
         [&](auto& s) { s.insert(s.begin() + first, {'j', 'u', 'n', 'k', 'K', 'A'}); }, Status::bad_magic, first,
         first + 6, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> s = good;
        c.damage(s);
        // Both passes read the same damaged bytes. The first report must be the same either way;
        // the setting only decides what the following call does.
        for (const bool resync : {false, true}) {
            StreamReader reader;
            ASSERT_TRUE(reader.open_memory(s));
            reader.set_resynchronise(resync);
            Record record;
            Damage damage;
            // Counts the whole records before the damage: 1 when the second is hit, 2 when the
            // last is cut, 3 when bytes trail behind it.
            std::size_t good_before = 0;
            Result r;
            while ((r = reader.next(record, &damage))) ++good_before;
            ASSERT_EQ(r.status, c.cause) << r.message;
            EXPECT_EQ(damage.cause, c.cause);
            EXPECT_EQ(damage.offset, c.at);
            EXPECT_EQ(damage.index, good_before);
            // The message counts records from one and the index from zero, so damage with index 1
            // is reported as "record 2".
            const std::string place = "record " + std::to_string(good_before + 1) + " at offset " + std::to_string(c.at);
            // rfind with position 0 can match only at the very start, which makes this a prefix
            // test.
            EXPECT_EQ(r.message.rfind(place, 0), 0u) << r.message;
            if (!resync) {
                // The walk stays at the damage.
                Damage again;
                EXPECT_EQ(reader.next(record, &again).status, c.cause);
                EXPECT_EQ(again.offset, c.at);
                continue;
            }
            EXPECT_EQ(damage.resumed_at, c.resumed_at);
            std::size_t after = 0;
            while ((r = reader.next(record, &damage))) {
                // The damaged stretch uses up one index of its own. With one good record before
                // it, the damage has index 1 and the first record found afterwards has index 2,
                // even when the stretch was mere garbage between two whole records.
                EXPECT_EQ(record.info.index, good_before + 1 + after);
                ++after;
            }
            EXPECT_EQ(r.status, Status::end_of_stream) << r.message;
            EXPECT_EQ(after, c.after);
        }
    }
}

// A stray "KAZ" inside damaged bytes is no record unless its length and
// trailer say so: the damaged stretch is passed over as one, and counted.
TEST(StreamReader, ResynchronisesOnlyAtAWholeRecordAndCountsWhatItPassesOver) {
    const std::vector<uint8_t> good = three_records();
    const uint32_t first = length_at(good, 0);
    const uint32_t second = length_at(good, first);
    // Before record 2: a stray magic with a length past the stream, one with a
    // length whose trailer does not repeat it, and one cut by the next.
    const std::vector<uint8_t> junk = {'x', 'K', 'A', 'Z', 0x30, 0xFF, 0xFF, 0, 0, 'K', 'A', 'Z', 0x30, 24, 0, 0,
                                       0, 'y', 'y', 'y', 'y', 'y', 'y', 'y', 'y', 'y', 'y', 'y', 'y', 'K', 'A', 'Z'};
    std::vector<uint8_t> s = good;
    // The second stray magic starts 9 bytes into the junk and claims 24 bytes, so its end falls on
    // the closing "KAZ" and the first byte of the real record, not on a repeat of 24. The closing
    // "KAZ" is followed by that record's own 'K' where a version byte belongs.
    s.insert(s.begin() + first, junk.begin(), junk.end());
    // And the third record's trailer broken: a second stretch, to the end.
    s[s.size() - 1] ^= 0x10;

    StreamReader reader;
    ASSERT_TRUE(reader.open_memory(s));
    reader.set_resynchronise(true);
    Record r;
    Damage damage;
    ASSERT_TRUE(reader.next(r, &damage));
    // One call reports the whole stretch, however many stray magics it holds; the record behind it
    // comes only with the call after.
    Result d = reader.next(r, &damage);
    EXPECT_EQ(d.status, Status::bad_magic);
    EXPECT_EQ(damage.offset, first);
    EXPECT_EQ(damage.resumed_at, first + junk.size());
    EXPECT_EQ(d.message, "record 2 at offset " + std::to_string(first) + ": " + damage.what);
    EXPECT_EQ(reader.bytes_passed_over(), junk.size());
    ASSERT_TRUE(reader.next(r, &damage)) << "record 2 after the junk";
    EXPECT_EQ(r.info.offset, first + junk.size());
    // Index 2 although this is the second whole record: the junk took index 1.
    EXPECT_EQ(r.info.index, 2u);
    d = reader.next(r, &damage);
    EXPECT_EQ(d.status, Status::bad_trailer);
    EXPECT_EQ(damage.what, "trailer does not repeat the record length " + std::to_string(length_at(good, first + second)));
    EXPECT_EQ(damage.resumed_at, s.size());
    // The count adds up over all stretches. The term in brackets is the length of the third
    // record, which is passed over entirely because no whole record follows it.
    EXPECT_EQ(reader.bytes_passed_over(), junk.size() + (good.size() - first - second));
    EXPECT_EQ(reader.next(r, &damage).status, Status::end_of_stream);

    // Opening again starts the count again.
    ASSERT_TRUE(reader.open_memory(good));
    EXPECT_EQ(reader.bytes_passed_over(), 0u);
}

// Streams looked at from outside: records of every known version, each with
// the bytes the player reads on into after it.
TEST(StreamReader, AnyVersionAndTheBytesReadOnInto) {
    std::vector<uint8_t> s = three_records();
    const uint32_t first = length_at(s, 0);
    const uint32_t second = length_at(s, first);
    // Only the version byte changes. The length and trailer stay valid, so the walk depends on
    // nothing but whether this version is accepted here.
    s[first + 3] = format_2_0;

    StreamReader reader;
    ASSERT_TRUE(reader.open_memory(s));
    Record r;
    ASSERT_TRUE(reader.next(r));
    EXPECT_EQ(reader.next(r).status, Status::bad_magic) << "by default the first record's version throughout";

    // Both settings are made before the stream is opened again, and they still hold for the later
    // open_memory() further down.
    reader.set_any_version(true);
    reader.set_read_on(true);
    ASSERT_TRUE(reader.open_memory(s));
    EXPECT_EQ(reader.version(), format_3_0);
    const std::vector<Record> records = read_all(reader);
    ASSERT_EQ(records.size(), 3u);
    const uint8_t versions[] = {format_3_0, format_2_0, format_3_0};
    const std::size_t starts[] = {0, first, std::size_t{first} + second};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(records[i].info.version, versions[i]);
        // Reading on adds up to 8 bytes of what follows the record, cut off at the end of the
        // stream. The first two records get all 8 from their successor; the last gets none, so its
        // bytes are exactly as long as its record length.
        const std::size_t end = std::min(s.size(), starts[i] + records[i].info.record_length + 8);
        EXPECT_EQ(records[i].bytes, std::vector<uint8_t>(s.begin() + starts[i], s.begin() + end));
    }
    EXPECT_EQ(records[2].bytes.size(), records[2].info.record_length);

    // A version byte of no known version is still damage, named as such.
    s[first + 3] = 0x21;
    ASSERT_TRUE(reader.open_memory(s));
    Damage damage;
    ASSERT_TRUE(reader.next(r, &damage));
    EXPECT_EQ(reader.next(r, &damage).status, Status::bad_magic);
    EXPECT_EQ(damage.what, "no record magic (\"KAZ\" and version 11h, 20h or 30h)");
}

TEST(StreamReader, AFifoOrAnEmptyFileIsRefusedAtOnce) {
    const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "libkaz_fifo";
    std::filesystem::create_directories(dir);
    const std::filesystem::path fifo = dir / "stream.kaz", empty = dir / "empty.kaz";
    // A FIFO left by an earlier run would make mkfifo fail, as it does not replace an existing
    // name.
    std::filesystem::remove(fifo);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::ofstream(empty, std::ios::binary).close();
    StreamReader reader;
    // Opening a FIFO for reading would wait for a writer that never comes.
    Result r = reader.open_file(fifo.string());
    EXPECT_EQ(r.status, Status::io_error);
    EXPECT_NE(r.message.find("not a regular file"), std::string::npos) << r.message;
    r = reader.open_file(empty.string());
    EXPECT_EQ(r.status, Status::truncated);
    EXPECT_NE(r.message.find("empty file"), std::string::npos) << r.message;
    std::filesystem::remove_all(dir);
}

// 5 GiB: one record, zeros, and a record again beyond 4 GiB; made up as read.
class HugeSource final : public ByteSource {
public:
    explicit HugeSource(std::vector<uint8_t> record) : record_(std::move(record)) {}
    // 4 GiB + 1000 = 4294968296. Cut to 32 bits this would be 1000, so an offset held too narrowly
    // anywhere on the way gives a plainly wrong place.
    static constexpr uint64_t far_offset = (uint64_t{4} << 30) + 1000;
    // A further 1 GiB of zeros follows the second record, so the stream ends in damage and not at
    // a record.
    uint64_t size() const override { return far_offset + record_.size() + (uint64_t{1} << 30); }
    // Fills the request piece by piece, since one read may span a record and the zeros around it.
    // The loop header has no increment: each branch moves i on by what it wrote. Offsets are
    // expected to lie below size().
    bool read(uint64_t offset, std::span<uint8_t> out) override {
        for (std::size_t i = 0; i < out.size();) {
            const uint64_t at = offset + i;
            // Start of the latest record at or before this byte. At far_offset + 3 the difference
            // is 3, inside the record; at far_offset - 1 it is counted from 0 and lies far beyond
            // the record, so a zero is due.
            const uint64_t base = at < far_offset ? 0 : far_offset;
            if (at - base < record_.size()) {
                out[i++] = record_[at - base];
            } else {
                // Zeros up to the next record (or the end).
                const uint64_t end = at < far_offset ? far_offset : size();
                // The minimum is taken in 64 bits and narrowed only afterwards, because the
                // distance to the next record can exceed 4 GiB. The result never exceeds what is
                // left of the buffer.
                const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(end - at, out.size() - i));
                std::memset(out.data() + i, 0, n);
                i += n;
            }
        }
        return true;
    }

private:
    std::vector<uint8_t> record_;
};

TEST(StreamReader, OffsetsBeyondFourGibibytes) {
    std::vector<uint8_t> record = three_records();
    // Keeps the first of the three records only.
    record.resize(length_at(record, 0));
    HugeSource source(record);
    StreamReader reader;
    ASSERT_TRUE(reader.open_source(source));
    reader.set_resynchronise(true);
    Record r;
    Damage damage;
    ASSERT_TRUE(reader.next(r, &damage));
    // The search has to cross more than 4 GiB of zeros within this one call, and reports them as a
    // single stretch that starts right behind the first record.
    EXPECT_EQ(reader.next(r, &damage).status, Status::bad_magic);
    EXPECT_EQ(damage.offset, record.size());
    EXPECT_EQ(damage.resumed_at, HugeSource::far_offset);
    ASSERT_TRUE(reader.next(r, &damage));
    EXPECT_EQ(r.info.offset, HugeSource::far_offset);
    EXPECT_EQ(r.info.index, 2u);
    EXPECT_EQ(r.bytes, record);
    const Result last = reader.next(r, &damage);
    EXPECT_EQ(last.status, Status::bad_magic);
    EXPECT_NE(last.message.find("offset " + std::to_string(HugeSource::far_offset + record.size())), std::string::npos)
        << last.message;
    // With no record left to find, the resume point is the end of the source, and the next call
    // reports the end of the stream.
    EXPECT_EQ(damage.resumed_at, source.size());
    EXPECT_EQ(reader.next(r, &damage).status, Status::end_of_stream);
}

}  // namespace
}  // namespace kaz
