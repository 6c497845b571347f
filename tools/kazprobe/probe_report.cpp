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
    return static_cast<uint64_t>(static_cast<unsigned __int128>(record_bytes) * 8 * 1000 / duration_ms);
}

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
    RecordReader::Step step = RecordReader::Step::end;
    StreamRecord record;
    RecordDamage damage;
    FrameInfo info;
    kaz::Result result;
};

}  // namespace

bool probe_stream(const StreamFile& file, const std::string& name, unsigned threads, bool frames,
                  ProbeReport& report, std::string& error) {
    report = ProbeReport{};
    report.file = name;
    report.size = file.size();
    RecordReader reader(file);
    std::vector<Decoder> decoders(std::max(1u, threads));
    bool failed = false;

    run_ordered<Item>(
        static_cast<unsigned>(decoders.size()),
        [&](Item& item) {
            item.step = reader.next(item.record, item.damage, error);
            return item.step != RecordReader::Step::end;
        },
        [&](unsigned worker, Item& item) {
            if (item.step != RecordReader::Step::record) return;
            item.info = FrameInfo{};
            item.result = decoders[worker].measure(item.record.bytes, item.info);
        },
        [&](Item& item) {
            if (item.step == RecordReader::Step::failed) {
                failed = true;
                return false;
            }
            if (item.step == RecordReader::Step::damage) {
                report.damage.push_back({item.damage.index, item.damage.offset, item.damage.cause});
                return true;
            }
            const StreamRecord& r = item.record;
            const bool skipped = item.result.status == Status::skipped_record;
            if (!item.result.ok() && !skipped) {
                // Well formed around a frame that cannot be decoded (too large).
                report.damage.push_back({r.index, r.offset, item.result.message});
                return true;
            }
            ProbeFrame f;
            f.index = r.index;
            f.offset = r.offset;
            f.version = r.version;
            f.header = header_of(r);
            f.start_ms = report.duration_ms;
            f.record_bytes = r.record_length;
            f.largest_strip_bytes = skipped ? 0 : item.info.largest_strip_bytes;
            f.skipped = skipped;
            ++report.records;
            report.record_bytes += r.record_length;
            if (std::find(report.versions.begin(), report.versions.end(), r.version) == report.versions.end()) {
                report.versions.push_back(r.version);
            }
            if (r.version != report.versions.front() && report.mixed_version_record == 0) {
                report.mixed_version_record = r.index;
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
                if (f.largest_strip_bytes > report.largest_strip_bytes) {
                    report.largest_strip_bytes = f.largest_strip_bytes;
                    report.largest_strip_record = r.index;
                }
                if (f.largest_strip_bytes > strip_byte_limit && report.unplayable_strip_record == 0) {
                    report.unplayable_strip_record = r.index;
                }
            }
            if (frames) report.frames.push_back(f);
            return true;
        });
    if (failed) return false;
    report.passed_over = reader.bytes_passed_over();
    for (const PlayerMode& m : player_modes) {
        if (report.max_width <= m.width && report.max_height <= m.height) report.modes_whole.push_back(m.number);
        if (2u * report.max_width <= m.width && 2u * report.max_height <= m.height) {
            report.modes_whole_doubled.push_back(m.number);
        }
    }
    return true;
}

}  // namespace kaz::tools
