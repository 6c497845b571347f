// What kazprobe finds in a stream: every record walked (damage passed over
// so that the whole file is counted), each frame parsed by libkaz's decoder
// for its strip sizes, and the totals and verdict built from them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tools/kazframes/stream_file.h"

namespace kaz::tools {

struct ProbeFrame {
    uint64_t index = 0;   // record number, from 1
    uint64_t offset = 0;
    uint8_t version = 0;
    FrameHeader header;
    uint64_t start_ms = 0;  // when the player starts showing it
    uint32_t record_bytes = 0;
    uint32_t largest_strip_bytes = 0;
    bool skipped = false;  // colour mode 3 or more
};

struct ProbeDamage {
    uint64_t index = 0;
    uint64_t offset = 0;
    std::string cause;
};

// A VESA mode of the player and its screen.
struct PlayerMode {
    uint16_t number;
    uint16_t width;
    uint16_t height;
};
extern const std::vector<PlayerMode> player_modes;

struct ProbeReport {
    std::string file;
    uint64_t size = 0;
    std::vector<uint8_t> versions;  // in the order they first appear
    std::vector<ProbeFrame> frames;  // every whole record, skipped ones too (when asked for)
    std::vector<ProbeDamage> damage;
    uint64_t records = 0;          // whole records
    uint64_t decoded = 0;
    uint64_t skipped = 0;
    uint64_t record_bytes = 0;     // of the whole records
    uint64_t passed_over = 0;      // bytes of damage
    uint64_t duration_ms = 0;      // frame times of the decoded frames
    std::map<std::pair<uint16_t, uint16_t>, uint64_t> sizes;  // frames by width, height
    std::map<uint16_t, uint64_t> colour_modes;                 // frames by colour mode
    uint32_t largest_strip_bytes = 0;
    uint64_t largest_strip_record = 0;
    uint16_t max_width = 0, max_height = 0;
    std::vector<uint16_t> modes_whole;          // VESA modes that show every frame whole
    std::vector<uint16_t> modes_whole_doubled;  // the same with the X option
    uint64_t mixed_version_record = 0;          // first record of another version than the first, 0 if none
    uint64_t unplayable_strip_record = 0;       // first record with a strip over the limit, 0 if none

    bool strips_fit() const { return largest_strip_bytes <= strip_byte_limit; }
    uint64_t bit_rate() const;  // bits per second of the whole records; 0 without duration
    std::string verdict() const;
    bool whole() const { return damage.empty(); }
};

// Walks the open stream on `threads` threads; `frames` keeps every record's
// line (otherwise only the totals are kept).  False (with `error`) when it
// is no KAZ stream at all or cannot be read.
bool probe_stream(StreamFile& file, const std::string& name, unsigned threads, bool frames, ProbeReport& report,
                  std::string& error);

// The report as text lines, and as JSON of the shape the README documents.
std::string probe_text(const ProbeReport& report, bool frames);
std::string probe_json(const ProbeReport& report, bool frames);

}  // namespace kaz::tools
