// Decoding whole frames into memory, for tests and tools.
//
// This runs the player's own decoding: the same tables, a 16 KB ring with its
// mirror filled and refilled between strips exactly as the player reads a
// record, the same decode_strip per strip, drawing into a plain surface that
// holds the frame at its own size from its top-left corner.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "decoder/block_planes.h"
#include "decoder/decoder_tables.h"
#include "decoder/strip_decoder.h"
#include "display/output_tables.h"
#include "stream/record.h"

namespace kaz::decoder {

// Largest frame side decoded into memory, in frame pixels.  Stream frames are
// at most 1024 x 1024; this leaves room while keeping a damaged header from
// asking for gigabytes.
inline constexpr uint16_t max_memory_frame_side = 4096;

// Pixels as the player writes them into video memory: one byte per pixel
// (256-colour variants) or two, low byte first (high colour), row by row.
struct Surface {
    uint32_t width = 0;   // screen pixels per line
    uint32_t height = 0;  // screen lines
    uint32_t bytes_per_pixel = 1;
    uint32_t pitch = 0;   // bytes per line: width x bytes_per_pixel, no padding
    std::vector<uint8_t> bytes;
};

// The rebuilt samples of one frame.
struct FramePlanes {
    uint16_t width = 0;   // the header's frame size
    uint16_t height = 0;
    uint16_t blocks_across = 0;  // width / 4
    uint16_t strips = 0;         // height / 4
    std::vector<BlockPlanes> blocks;  // strip by strip, left to right
    // width x height each, top row first; pixels outside every block are 0.
    std::vector<uint8_t> y, u, v;
};

// One record as the player reads it: the file's bytes from the byte after the
// record's length field on (they may run on into the next record, which the
// player also reads), and the record_length, which is the count it asks for.
struct RecordBytes {
    std::span<const uint8_t> source;
    uint32_t record_length = 0;
};

enum class FrameStatus {
    decoded,
    skipped,          // colour_mode 3 or more: the player passes over it
    no_header,        // fewer than 12 bytes after the length field
    too_large,        // beyond max_memory_frame_side or the longest line
    no_version,       // set_version has not succeeded yet
};

// What to decode one record into: `header` receives its frame header
// whenever it has one; `planes` and `surface` are filled when given (the
// surface in `variant`).
struct FrameRequest {
    RecordBytes record;
    stream::FrameHeader* header = nullptr;
    FramePlanes* planes = nullptr;
    OutputVariant variant = OutputVariant::palette_colour;
    Surface* surface = nullptr;
};

// The bytes the player reads for a complete record, from its magic on
// (magic, length, header, bitstream, trailer); empty when too short for
// its length field.
RecordBytes whole_record_bytes(std::span<const uint8_t> record);

// The tables every frame decoder reads and none writes: the colour output
// tables of both pixel forms and the fixed decoding tables built from them.
// Built once, they can be shared by decoders on several threads.
struct DecoderTables {
    display::OutputTables palette_output;
    display::OutputTables direct_output;
    FixedTables palette_fixed;
    FixedTables direct_fixed;
};

std::shared_ptr<const DecoderTables> make_decoder_tables();

// One decoder serves one thread at a time.  Decoders that share their
// DecoderTables can decode on several threads at once: every record starts
// its predictors from its own header, so frames need no order between them.
class FrameDecoder {
public:
    // With tables of its own.
    FrameDecoder();
    // Reading `tables`, which it keeps alive.
    explicit FrameDecoder(std::shared_ptr<const DecoderTables> tables);
    ~FrameDecoder();
    FrameDecoder(const FrameDecoder&) = delete;
    FrameDecoder& operator=(const FrameDecoder&) = delete;

    // The per-version step; false for a version byte other than 11h, 20h, 30h.
    bool set_version(uint8_t version);
    uint8_t version() const;

    // Decodes one record.  `header` receives the frame header whenever the
    // record has one; `planes` and `surface` are filled when given (the
    // surface in `variant`).  A surface already of the frame's shape is drawn
    // over without clearing, so a caller can decode frame after frame with no
    // allocation; pixels that no block covers keep what they held (0 when the
    // surface was made).
    FrameStatus decode(const RecordBytes& record, stream::FrameHeader* header, FramePlanes* planes,
                       OutputVariant variant, Surface* surface);

    // A complete record from its magic on (magic, length, header, bitstream, trailer).
    FrameStatus decode_record(std::span<const uint8_t> record, FramePlanes* planes, OutputVariant variant,
                              Surface* surface);

    // Two records of the stream decoded side by side, exactly as decode()
    // of the first and then of the second would leave every target, with
    // their statuses.  Frames of one colour mode (0 or 1) and width are
    // parsed in one loop (two independent symbol chains on one core), strip
    // by strip (strip_pair_decoder.h); any other pair, and the strips of the
    // taller frame past the other's end, go one frame at a time.  The two
    // requests' targets must differ.
    std::array<FrameStatus, 2> decode_two(const FrameRequest& first, const FrameRequest& second);

    // The coded bytes of each strip of the frame decoded last (after
    // decode_two, its second record's), top strip first: how far the
    // player's reader moved through the ring over the strip (so a strip of
    // 16 KB or more counts modulo 16 KB).  Empty after a record that was
    // not decoded.
    std::span<const uint32_t> strip_bytes() const;

private:
    struct Lane;
    struct State;
    FrameStatus begin_frame_lane(Lane& lane, const FrameRequest& request);
    std::unique_ptr<State> state_;
};

// One record of a stream file, found by walking the records from the start.
struct StreamRecord {
    uint32_t offset = 0;  // of its magic in the file
    uint32_t record_length = 0;
};

// Checks the layout of a whole stream file: the first magic ("KAZ" and a
// known version), then every record's magic, a record_length of at least 24
// that stays inside the file, and its trailer.  On failure returns false and
// says why in `error`.
bool walk_stream(std::span<const uint8_t> file, uint8_t& version, std::vector<StreamRecord>& records,
                 std::string& error);

// The bytes the player reads for a record of a walked file.
RecordBytes record_bytes(std::span<const uint8_t> file, const StreamRecord& record);

}  // namespace kaz::decoder
