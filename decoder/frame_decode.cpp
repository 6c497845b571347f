/*
 * Turns coded records held in memory into sample planes, output pixels or both, and walks a stream
 * file to find its records. A decoder owns two lanes, each with its own ring and strip decoder,
 * which share one set of version tables, so a version must be set before the first frame.
 * begin_frame_lane fills the ring, checks the header and prepares the targets; after each strip
 * the bytes are counted, wanted planes copied and the ring topped up. decode runs one lane,
 * decode_two steps both together while their strips pair.
 */
#include "decoder/frame_decode.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "decoder/strip_pair_decoder.h"
#include "display/output_tables.h"
#include "stream/code_tables.h"

namespace kaz::decoder {

namespace {

constexpr uint32_t ring_half = ring_bytes / 2;
using Ring = std::array<uint8_t, ring_bytes + ring_mirror_bytes>;

// The player's input ring, fed from memory the way the player reads a file:
// one read of up to 16 KB at offset 0, then up to 8 KB into the half the
// reader has left, between strips; the mirror is renewed after each refill.
struct MemoryRing {
    // Points at the ring of the lane that holds this feed, so a lane must not move while a frame
    // is under way.
    Ring* bytes = nullptr;
    std::span<const uint8_t> source;
    std::size_t consumed = 0;
    // Counts bytes still to be asked for, not bytes delivered: it falls by the full request even
    // when the source ends early.
    uint32_t remaining = 0;
    // True when the lower half is the next to be overwritten, which has to wait until the reader
    // is past the middle.
    bool next_first = true;

    // Copies what the source still has, up to count, and returns that number; after a short read
    // the rest of the destination keeps its old bytes.
    uint32_t read(uint32_t offset, uint32_t count) {
        const std::size_t available = source.size() - consumed;
        const uint32_t got = static_cast<uint32_t>(std::min<std::size_t>(count, available));
        if (got != 0) std::memcpy(bytes->data() + offset, source.data() + consumed, got);
        consumed += got;
        return got;
    }

    uint32_t fill() {
        const uint32_t count = std::min(remaining, ring_bytes);
        remaining -= count;
        next_first = true;
        return read(0, count);
    }

    // Renews at most one half per call, and only the half the reader is not in. With a 16384-byte
    // ring, position 9000 after the first fill loads bytes 0 to 8191; once the reader has wrapped
    // to 500, the next call loads 8192 to 16383. A position of exactly 8192 loads nothing in
    // either state.
    void refill(uint16_t position) {
        uint32_t destination = 0;
        if (next_first && position > ring_half) {
            destination = 0;
        } else if (!next_first && position < ring_half) {
            destination = ring_half;
        } else {
            return;
        }
        if (remaining == 0) return;
        const uint32_t count = std::min(remaining, ring_half);
        remaining -= count;
        read(destination, count);
        next_first = !next_first;
        // The mirror repeats the ring's first bytes behind its end, so it must follow a change of
        // the lower half before the reader gets there. After an upper-half refill the copy changes
        // nothing.
        std::memcpy(bytes->data() + ring_bytes, bytes->data(), ring_mirror_bytes);
    }
};

// Must be called once per strip from the top down, because the blocks are appended while the
// samples go to computed places. The blocks vector needs at least blocks_across entries.
void fill_planes(FramePlanes& planes, unsigned strip, const std::vector<BlockPlanes>& blocks) {
    const unsigned width = planes.width;
    for (unsigned b = 0; b < planes.blocks_across; ++b) {
        const BlockPlanes& block = blocks[b];
        planes.blocks.push_back(block);
        for (unsigned r = 0; r < block_side; ++r) {
            // Index of the block's row r in the whole plane: for width 320, strip 2, row 1 and
            // block 3 it is (2 * 4 + 1) * 320 + 12 = 2892.
            const std::size_t at = (std::size_t{strip} * block_side + r) * width + b * block_side;
            for (unsigned c = 0; c < block_side; ++c) {
                planes.y[at + c] = block.y[4 * r + c];
                planes.u[at + c] = block.u[4 * r + c];
                planes.v[at + c] = block.v[4 * r + c];
            }
        }
    }
}

}  // namespace

// One frame in decoding: its ring, its strip decoder and where its strips
// go.  A decoder has two, so that two records can be decoded side by side.
struct FrameDecoder::Lane {
    Ring ring{};
    StripDecoder decoder;
    // Receives one strip's blocks and is reused for the next, so fill_planes has to copy them out
    // in between.
    std::vector<BlockPlanes> strip_blocks;
    std::vector<uint32_t> strip_bytes;

    // The frame under way (begin_frame_lane).
    MemoryRing feed;
    FramePlanes* planes = nullptr;
    Surface* surface = nullptr;
    uint32_t pitch = 0;
    // Output lines one strip covers: the block side times the variant's pixel scale.
    uint32_t strip_lines = 0;
    unsigned strips = 0;
    uint16_t width = 0;

    // The strip's context for decode_strip.
    StripContext context(unsigned strip) const {
        StripContext context;
        if (surface != nullptr) {
            // Widened to size_t before multiplying; strip 3 of 8 lines at a pitch of 640 starts at
            // byte 15360.
            context.strip = surface->bytes.data() + std::size_t{strip} * strip_lines * pitch;
            context.current_line = static_cast<int16_t>(std::min<uint32_t>(strip * strip_lines, INT16_MAX));
        } else {
            context.current_line = -1;  // rebuilt, not drawn
        }
        context.pitch = static_cast<uint16_t>(std::min<uint32_t>(pitch, UINT16_MAX));
        context.line_bytes = context.pitch;
        context.first_strip_flag = strip == 0;
        context.width = width;
        return context;
    }

    // What follows a strip's decoding: its bytes, its planes, the refill.
    void after_strip(unsigned strip, uint16_t strip_start) {
        StripDecoder& d = decoder;
        // The mask undoes a wrap at the ring's end, which works because the ring size is a power
        // of two: from 16000 to 200 gives 584 bytes, not a negative count.
        strip_bytes.push_back((d.reader.position - strip_start) & (ring_bytes - 1));
        if (planes != nullptr) fill_planes(*planes, strip, strip_blocks);
        feed.refill(d.reader.position);
    }

    void decode_one_strip(unsigned strip) {
        // Taken before decoding, which moves the reader on; after_strip needs both ends to count
        // the bytes.
        const uint16_t strip_start = decoder.reader.position;
        decode_strip(decoder, context(strip));
        after_strip(strip, strip_start);
    }

    // Drops the pointer into strip_blocks; begin_frame_lane sets it anew for the next frame that
    // wants planes.
    void end_frame() { decoder.block_sink = nullptr; }
};

// Kept on the heap behind a unique_ptr, so the pointers the lanes hold into it stay valid for the
// decoder's life.
struct FrameDecoder::State {
    std::shared_ptr<const DecoderTables> tables;
    // Both lanes' strip decoders point here, so a change of version reaches both and must not
    // happen during a decode.
    VersionTables values;
    std::array<Lane, 2> lanes;
    // The lane of the record decoded last, whose strip_bytes are told.
    unsigned last_lane = 0;
};

// The output tables are built first because each set of fixed tables is derived from one of them.
std::shared_ptr<const DecoderTables> make_decoder_tables() {
    auto tables = std::make_shared<DecoderTables>();
    // Both pixel forms, so one decoder serves every output variant.
    display::build_output_tables(0x101, tables->palette_output);
    display::build_output_tables(display::first_direct_colour_mode, tables->direct_output);
    build_fixed_tables(tables->palette_output, tables->palette_fixed);
    build_fixed_tables(tables->direct_output, tables->direct_fixed);
    return tables;
}

FrameDecoder::FrameDecoder() : FrameDecoder(make_decoder_tables()) {}

FrameDecoder::FrameDecoder(std::shared_ptr<const DecoderTables> tables) : state_(std::make_unique<State>()) {
    state_->tables = std::move(tables);
    for (Lane& lane : state_->lanes) lane.decoder.values = &state_->values;
}

FrameDecoder::~FrameDecoder() = default;

bool FrameDecoder::set_version(uint8_t version) {
    return build_version_tables(version, state_->tables->palette_fixed, state_->values);
}

uint8_t FrameDecoder::version() const { return state_->values.version; }

// Prepares a lane up to its first strip. The lane is reset before the first check, so a refused
// record leaves no strips and no byte counts from the frame before. The caller's planes and
// surface are touched only after the last refusal, while the header is handed out as soon as it is
// parsed, even for a skipped or too large frame.
FrameStatus FrameDecoder::begin_frame_lane(Lane& lane, const FrameRequest& request) {
    State& s = *state_;
    lane.strip_bytes.clear();
    lane.strips = 0;
    lane.planes = nullptr;
    lane.surface = nullptr;
    if (s.values.version == 0) return FrameStatus::no_version;

    lane.feed = MemoryRing{&lane.ring, request.record.source, 0, request.record.record_length, true};
    // A damaged or short record lets the reader run past its bytes: it must
    // find zeros there, never the last frame's bytes.  The fill wrote the
    // ring from 0 up, so only the rest (the mirror at least) is cleared.
    const uint32_t filled = lane.feed.fill();
    std::fill(lane.ring.begin() + filled, lane.ring.end(), uint8_t{0});
    if (filled < stream::frame_header_size) return FrameStatus::no_header;

    const stream::FrameHeader header = stream::parse_frame_header(
        std::span<const uint8_t, stream::frame_header_size>(lane.ring.data(), stream::frame_header_size));
    if (request.header != nullptr) *request.header = header;
    if (header.colour_mode >= stream::colour_mode_limit) return FrameStatus::skipped;
    if (header.width > max_memory_frame_side || header.height > max_memory_frame_side) {
        return FrameStatus::too_large;
    }

    const OutputVariant variant = request.variant;
    Surface* surface = request.surface;
    FramePlanes* planes = request.planes;
    const unsigned scale = pixel_scale(variant);
    const unsigned bpp = bytes_per_pixel(variant);
    // Bytes per output line: a width of 320 at scale 2 with 2 bytes per pixel gives 1280.
    const uint32_t pitch = uint32_t{header.width} * scale * bpp;
    if (surface != nullptr && pitch > max_line_bytes) return FrameStatus::too_large;

    // Whole blocks only: a width of 322 gives 80 blocks, and the last 2 columns are not drawn.
    const unsigned blocks_across = header.width / block_side;
    const unsigned strips = header.height / block_side;
    if (planes != nullptr) {
        *planes = FramePlanes{};
        planes->width = header.width;
        planes->height = header.height;
        planes->blocks_across = static_cast<uint16_t>(blocks_across);
        planes->strips = static_cast<uint16_t>(strips);
        // Reserved for the whole frame, so the appends in fill_planes do not reallocate.
        planes->blocks.reserve(std::size_t{blocks_across} * strips);
        const std::size_t area = std::size_t{header.width} * header.height;
        planes->y.assign(area, 0);
        planes->u.assign(area, 0);
        planes->v.assign(area, 0);
    }
    if (surface != nullptr) {
        const uint32_t width = uint32_t{header.width} * scale;
        const uint32_t height = uint32_t{header.height} * scale;
        // Every block of the frame is drawn anew, so a surface of the same
        // shape needs no clearing: what no block covers stayed 0.
        if (surface->width != width || surface->height != height || surface->bytes_per_pixel != bpp ||
            surface->bytes.size() != std::size_t{pitch} * height) {
            surface->width = width;
            surface->height = height;
            surface->bytes_per_pixel = bpp;
            surface->pitch = pitch;
            surface->bytes.assign(std::size_t{pitch} * height, 0);
        }
    }

    StripDecoder& d = lane.decoder;
    d.fixed = bpp == 2 ? &s.tables->direct_fixed : &s.tables->palette_fixed;
    d.variant = variant;
    begin_frame(d, lane.ring.data(), header);
    // At least one entry even for a frame narrower than a block, so data() is not null: a null
    // sink means that no planes are wanted. The size must then stay fixed for the frame, since the
    // sink points into this vector.
    lane.strip_blocks.resize(std::max(1u, blocks_across));
    // The planes of each strip only when asked for: the player keeps none.
    d.block_sink = planes != nullptr ? lane.strip_blocks.data() : nullptr;

    lane.planes = planes;
    lane.surface = surface;
    lane.pitch = pitch;
    lane.strip_lines = block_side * scale;
    lane.strips = strips;
    lane.width = header.width;
    return FrameStatus::decoded;
}

FrameStatus FrameDecoder::decode(const RecordBytes& record, stream::FrameHeader* header_out, FramePlanes* planes,
                                 OutputVariant variant, Surface* surface) {
    State& s = *state_;
    Lane& lane = s.lanes[0];
    // Set before the checks, so after a refused record strip_bytes() shows this lane's emptied
    // list instead of an older frame's.
    s.last_lane = 0;
    const FrameStatus status = begin_frame_lane(lane, {record, header_out, planes, variant, surface});
    if (status != FrameStatus::decoded) return status;
    for (unsigned strip = 0; strip < lane.strips; ++strip) lane.decode_one_strip(strip);
    lane.end_frame();
    return FrameStatus::decoded;
}

std::array<FrameStatus, 2> FrameDecoder::decode_two(const FrameRequest& first, const FrameRequest& second) {
    State& s = *state_;
    Lane& a = s.lanes[0];
    Lane& b = s.lanes[1];
    s.last_lane = 1;
    const std::array<FrameStatus, 2> status{begin_frame_lane(a, first), begin_frame_lane(b, second)};
    // A refused frame counts as having no strips, so the paired loop does not run and the other
    // frame is decoded alone.
    const unsigned strips_a = status[0] == FrameStatus::decoded ? a.strips : 0;
    const unsigned strips_b = status[1] == FrameStatus::decoded ? b.strips : 0;
    // Strip by strip together while both have one and they pair; what is
    // left of either frame then goes on alone.
    unsigned strip = 0;
    // Stops at the shorter frame's end or at the first strip that does not pair, and that strip is
    // still undecoded in both lanes. With 60 and 45 pairing strips it ends at 45, and the first
    // lane goes on alone with 45 to 59.
    for (; strip < std::min(strips_a, strips_b); ++strip) {
        const StripContext context_a = a.context(strip);
        const StripContext context_b = b.context(strip);
        if (!strips_pair(a.decoder, context_a, b.decoder, context_b)) break;
        const uint16_t start_a = a.decoder.reader.position;
        const uint16_t start_b = b.decoder.reader.position;
        decode_strip_pair(a.decoder, context_a, b.decoder, context_b);
        a.after_strip(strip, start_a);
        b.after_strip(strip, start_b);
    }
    for (unsigned k = strip; k < strips_a; ++k) a.decode_one_strip(k);
    for (unsigned k = strip; k < strips_b; ++k) b.decode_one_strip(k);
    a.end_frame();
    b.end_frame();
    return status;
}

// A view into the lane's own vector, so it holds only until the next decode on that lane clears
// and refills it.
std::span<const uint32_t> FrameDecoder::strip_bytes() const { return state_->lanes[state_->last_lane].strip_bytes; }

RecordBytes whole_record_bytes(std::span<const uint8_t> record) {
    // An empty result asks for no bytes, so decoding it fails for want of a header.
    if (record.size() < stream::record_prefix_size) return {};
    const stream::RecordPrefix prefix =
        stream::parse_record_prefix(record.first<stream::record_prefix_size>());
    // The length counts from the magic but the source starts after the prefix, so the count
    // reaches a prefix's size beyond the record; if the span ends with the record, the ring's read
    // simply comes up short.
    return {record.subspan(stream::record_prefix_size), prefix.record_length};
}

FrameStatus FrameDecoder::decode_record(std::span<const uint8_t> record, FramePlanes* planes, OutputVariant variant,
                                        Surface* surface) {
    // Checked before decode, so a record too short for its prefix gives no_header even when no
    // version is set.
    if (record.size() < stream::record_prefix_size) return FrameStatus::no_header;
    return decode(whole_record_bytes(record), nullptr, planes, variant, surface);
}

// Each record's length leads to the next, and the walk succeeds only when the last one ends
// exactly at the file's end. On a failure inside the loop, version is already set and records
// keeps those that passed.
bool walk_stream(std::span<const uint8_t> file, uint8_t& version, std::vector<StreamRecord>& records,
                 std::string& error) {
    records.clear();
    if (file.size() < stream::record_prefix_size) {
        error = "file too short for a KAZ record";
        return false;
    }
    // Views four bytes at any offset without a bounds check, also for the length and the trailer;
    // the size checks before each use keep it inside the file.
    const auto magic = [&](std::size_t at) { return std::span<const uint8_t, 4>(file.data() + at, 4); };
    if (!stream::has_kaz_letters(magic(0)) || !stream::is_known_version(file[3])) {
        error = "not a KAZ stream of version 1.1, 2.0 or 3.0";
        return false;
    }
    version = file[3];
    std::size_t at = 0;
    while (at < file.size()) {
        const std::string where = "record " + std::to_string(records.size() + 1) + " at offset " + std::to_string(at);
        if (file.size() - at < stream::record_prefix_size) {
            error = where + ": file ends inside the record";
            return false;
        }
        if (!stream::has_kaz_letters(magic(at)) || file[at + 3] != version) {
            error = where + ": magic is not that of the first record";
            return false;
        }
        const uint32_t length = stream::read_le32(magic(at + stream::record_length_offset));
        // The minimum also guards the walk itself: a length of 0 would never advance, and a very
        // small one would put the trailer before the record's start.
        if (length < stream::record_overhead) {
            error = where + ": record length " + std::to_string(length) + " is below 24";
            return false;
        }
        // Compared with what is left rather than by adding to the offset, so a huge length cannot
        // overflow the sum.
        if (length > file.size() - at) {
            error = where + ": file ends inside the record";
            return false;
        }
        const uint32_t trailer = stream::read_le32(magic(at + length - stream::trailer_size));
        if (trailer != length) {
            error = where + ": trailer does not repeat the record length";
            return false;
        }
        records.push_back({static_cast<uint32_t>(at), length});
        at += length;
    }
    return true;
}

// The record must come from a walk of this same file, as subspan does not check the offset. The
// source runs to the file's end, so the first bytes of a following record can be read too.
RecordBytes record_bytes(std::span<const uint8_t> file, const StreamRecord& record) {
    return {file.subspan(record.offset + stream::record_prefix_size), record.record_length};
}

}  // namespace kaz::decoder
