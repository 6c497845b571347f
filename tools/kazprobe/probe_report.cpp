/*
 * Walks a stream's records and builds the totals, lists and verdict of a report. Three stages
 * share one Item per step: the first takes the next record from the reader, the second measures
 * its frame with the worker's own decoder, and the third adds the outcome to the report. The third
 * stage needs stream order and no overlapping calls, since start times and "first record" fields
 * build on what came before. The display modes are worked out once the totals are final.
 */
#include "tools/kazprobe/probe_report.h"

#include <algorithm>

#include "tools/kazframes/ordered_pipeline.h"

namespace kaz::tools {

const std::vector<PlayerMode> player_modes = {
    {0x101, 640, 480}, {0x103, 800, 600}, {0x105, 1024, 768},
    {0x111, 640, 480}, {0x114, 800, 600}, {0x117, 1024, 768},
};

uint64_t ProbeReport::bit_rate() const {
    if (duration_ms == 0) return 0;
    // The 128-bit product keeps the factor of 8000 from overflowing 64 bits. For example, 250000
    // bytes over 2000 ms give 1000000 bits per second.
    return static_cast<uint64_t>(static_cast<unsigned __int128>(record_bytes) * 8 * 1000 / duration_ms);
}

// The first matching cause wins: damage, then mixed versions, then an oversized strip, then
// skipped records. Record numbers start at 1, so 0 can mean "none".
std::string ProbeReport::verdict() const {
    if (!damage.empty()) {
        return "damaged at record " + std::to_string(damage.front().index) + ", offset " +
               std::to_string(damage.front().offset);
    }
    if (mixed_version_record != 0) {
        return "not playable: record " + std::to_string(mixed_version_record) + " has another version than record 1";
    }
    if (unplayable_strip_record != 0) {
        return "not playable: record " + std::to_string(unplayable_strip_record) +
               " has a strip over the player's half ring";
    }
    return skipped != 0 ? "playable with skipped records" : "playable";
}

namespace {

struct Item {
    kaz::Result walk;  // of taking it: ok (a record), damage or a read error
    Record record;
    Damage damage;
    FrameInfo info;
    kaz::Result result;  // of measuring the record
};

}  // namespace

bool probe_stream(StreamFile& file, const std::string& name, unsigned threads, bool frames, ProbeReport& report,
                  std::string& error) {
    report = ProbeReport{};
    report.file = name;
    report.size = file.size();
    // Damage is always passed over, so that the whole file is counted.
    StreamReader reader;
    if (const kaz::Result started = start_walk(reader, file, true); !started) {
        error = started.message;
        return false;
    }
    // One decoder per worker, picked by worker number, so no two workers share decoding state. A
    // thread count of 0 still gives one.
    std::vector<Decoder> decoders(std::max(1u, threads));
    bool failed = false;

    run_ordered<Item>(
        static_cast<unsigned>(decoders.size()),
        [&](Item& item) {
            // Only the end of the stream stops the walk here. Damage and read errors travel on as
            // items, so the last stage meets them in their place.
            item.walk = reader.next(item.record, &item.damage);
            return item.walk.status != Status::end_of_stream;
        },
        [&](unsigned worker, Item& item) {
            if (!item.walk.ok()) return;
            item.info = FrameInfo{};
            item.result = decoders[worker].measure(item.record.bytes, item.info);
        },
        [&](Item& item) {
            if (item.walk.status == Status::io_error) {
                error = item.walk.message;
                failed = true;
                return false;
            }
            if (!item.walk.ok()) {
                report.damage.push_back({item.damage.index + 1, item.damage.offset, item.damage.what});
                return true;
            }
            const RecordInfo& r = item.record.info;
            const uint64_t index = r.index + 1;
            // A skipped record's status is not ok either, so it is told apart here, or it would be
            // listed as damage.
            const bool skipped = item.result.status == Status::skipped_record;
            if (!item.result.ok() && !skipped) {
                // Well formed around a frame that cannot be decoded (too large).
                report.damage.push_back({index, r.offset, item.result.message});
                return true;
            }
            ProbeFrame f;
            f.index = index;
            f.offset = r.offset;
            f.version = r.version;
            f.header = r.header;
            // The sum of the frame times before this record. With frames of 40 ms, a skipped
            // record and another frame, the starts are 0, 40 and 40.
            f.start_ms = report.duration_ms;
            f.record_bytes = r.record_length;
            f.largest_strip_bytes = skipped ? 0 : item.info.largest_strip_bytes;
            f.skipped = skipped;
            ++report.records;
            report.record_bytes += r.record_length;
            if (std::find(report.versions.begin(), report.versions.end(), r.version) == report.versions.end()) {
                report.versions.push_back(r.version);
            }
            // The list cannot be empty here, because this record's version was added above if it
            // was new.
            if (r.version != report.versions.front() && report.mixed_version_record == 0) {
                report.mixed_version_record = index;
            }
            if (skipped) {
                ++report.skipped;
            } else {
                ++report.decoded;
                report.duration_ms += f.header.frame_time;
                ++report.sizes[{f.header.width, f.header.height}];
                ++report.colour_modes[f.header.colour_mode];
                report.max_width = std::max(report.max_width, f.header.width);
                report.max_height = std::max(report.max_height, f.header.height);
                // A tie keeps the earlier record.
                if (f.largest_strip_bytes > report.largest_strip_bytes) {
                    report.largest_strip_bytes = f.largest_strip_bytes;
                    report.largest_strip_record = index;
                }
                if (f.largest_strip_bytes > strip_byte_limit && report.unplayable_strip_record == 0) {
                    report.unplayable_strip_record = index;
                }
            }
            if (frames) report.frames.push_back(f);
            return true;
        });
    if (failed) return false;
    report.passed_over = reader.bytes_passed_over();
    for (const PlayerMode& m : player_modes) {
        // Width and height peak separately: frames of 800 x 200 and 320 x 600 together need 800 x
        // 600.
        if (report.max_width <= m.width && report.max_height <= m.height) report.modes_whole.push_back(m.number);
        // Frames up to 400 x 300 double to 800 x 600, which leaves out both 640 x 480 modes.
        if (2u * report.max_width <= m.width && 2u * report.max_height <= m.height) {
            report.modes_whole_doubled.push_back(m.number);
        }
    }
    return true;
}

}  // namespace kaz::tools
