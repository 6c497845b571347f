// Reading a KAZ stream through the input ring, and the frame cycle.
#include <algorithm>
#include <span>

#include "platform/failure_cause.h"
#include "player/fail_causes.h"
#include "player/player.h"

namespace kaz::player {

uint8_t Player::open_stream(const char* file_name) {
    const platform::DosResult opened = machine.open_file(file_name);
    const char* shown = command_line.typed_name.data();
    if (!opened.ok) fail(message_open_failed, exit_error, file_cause(shown, platform::failure_cause(opened)));
    play.handle = opened.value;

    // The first record's magic and length.  A file shorter than that leaves
    // zeros behind what it holds, which no accepted magic matches.
    std::array<uint8_t, stream::record_prefix_size> first{};
    const platform::DosResult read = machine.read_file(play.handle, first.data(), first.size());
    if (!read.ok) fail(message_read_error, exit_error, file_cause(shown, platform::failure_cause(read)));

    const stream::RecordPrefix prefix = stream::parse_record_prefix(first);
    if (!stream::has_kaz_letters(prefix.magic) || !stream::is_known_version(prefix.version())) {
        fail(message_wrong_magic, exit_error, magic_cause(shown, first, read.value));
    }
    ring.remaining = prefix.record_length;
    std::copy_n(first.begin() + stream::record_length_offset, ring.last_read.size(), ring.last_read.begin());
    return prefix.version();
}

uint16_t Player::read_into_ring(uint16_t offset, uint16_t count) {
    const platform::DosResult read = machine.read_file(play.handle, ring.bytes.data() + offset, count);
    if (!read.ok) {
        fail(message_read_error, exit_error,
             file_cause(command_line.typed_name.data(), platform::failure_cause(read)));
    }
    const uint16_t got = std::min(read.value, count);
    note_bytes_read(ring, offset, got);
    ring.record_bytes_read += got;
    if (got < count) ring.file_ended = true;
    return got;
}

namespace {

// Fewer bits than any block of any version takes: version 1.1 sends 8-bit
// symbols, versions 2.0 and 3.0 a luma code of at least 4 bits and a mode bit.
constexpr uint64_t fewest_bits_per_block = 4;

// A header whose frame could not be held in its own record belongs to a
// damaged record.  Frames of any size that their records do hold are played
// (tall ones are panned), so the decoding work stays bounded by the record's
// own size.
bool frame_fits_record(const stream::FrameHeader& header, uint32_t record_length) {
    const uint64_t blocks = uint64_t{header.width / 4u} * (header.height / 4u);
    return blocks * fewest_bits_per_block <= (uint64_t{record_length} - stream::record_overhead) * 8;
}

}  // namespace

FrameOutcome Player::play_frame() {
    const uint32_t record_length = ring.remaining;
    // A record_length below the smallest record cannot be followed to a next
    // record; the stream ends there as it does at the end of the file.
    uint16_t got = 0;
    ring.record_bytes_read = 0;
    ring.file_ended = false;
    if (ring.remaining >= stream::record_overhead) {
        const uint16_t count = static_cast<uint16_t>(std::min<uint32_t>(ring.remaining, ring_size));
        ring.remaining -= count;
        got = read_into_ring(0, count);
    }
    // Nothing read (or not even a frame header): the end of the stream.  The
    // last frame stays for its whole time before the stream starts again.
    if (got < stream::frame_header_size) {
        pending = PendingAction::action_play;
        wait_for_period_end();
        return FrameOutcome::stream_end;
    }
    ring.valid_end = got;
    ring.next_half = RingHalf::first;

    const stream::FrameHeader header =
        stream::parse_frame_header(std::span<const uint8_t, stream::frame_header_size>(ring.bytes.data(),
                                                                                     stream::frame_header_size));
    // Passed over like a record of an unknown colour mode: no wait, no drawing.
    if (header.colour_mode >= stream::colour_mode_limit || !frame_fits_record(header, record_length)) {
        finish_record();
        return FrameOutcome::record_skipped;
    }

    // The frame's read came first, so the disk works while the previous
    // frame is still being shown.
    wait_for_period_end();
    start_wait(uint32_t{header.frame_time} * options.wait_scale);

    decode_frame(header);
    finish_record();
    return FrameOutcome::frame_drawn;
}

void Player::decode_frame(const stream::FrameHeader& header) {
    // A toggle of xpand by key from here on shows with the next frame.
    const bool xpand = options.xpand;
    decoder::begin_frame(strip_decoder, ring.bytes.data(), header);
    display::place_frame(machine, geometry, header.width, header.height, xpand, pan.vertical_pan, placement);
    strip_decoder.variant = decoder::choose_variant(options.mode_number, options.black_and_white, xpand);

    // Once the file has ended, every block costs at least a few bits of what is
    // left in the ring; a frame still going when even that lower bound has run a
    // whole ring past what the file held is drawing stale bytes only (a truncated
    // file whose header claims a huge frame), so its decoding stops there.
    const uint64_t blocks_per_strip = header.width / 4u;
    uint64_t strips_decoded = 0;
    while (display::strip_on_frame(placement)) {
        if (ring.file_ended && strips_decoded * blocks_per_strip * fewest_bits_per_block >
                                   (uint64_t{ring.record_bytes_read} + ring_size) * 8) {
            break;
        }
        ++strips_decoded;
        decoder::decode_strip(strip_decoder, display::begin_strip(machine, geometry, placement));
        display::end_strip(geometry, placement);
        refill_ring(strip_decoder.reader.position);
    }
}

void Player::refill_ring(uint16_t read_position) {
    ring.read_position = read_position;
    uint16_t destination = 0;
    if (ring.next_half == RingHalf::first && read_position > ring_half) {
        destination = 0;
    } else if (ring.next_half == RingHalf::second && read_position < ring_half) {
        destination = ring_half;
    } else {
        return;
    }
    if (ring.remaining == 0) return;

    const uint16_t count = static_cast<uint16_t>(std::min<uint32_t>(ring.remaining, ring_half));
    ring.remaining -= count;
    const uint16_t got = read_into_ring(destination, count);
    ring.valid_end = static_cast<uint16_t>(destination + got);
    ring.next_half = ring.next_half == RingHalf::first ? RingHalf::second : RingHalf::first;
    update_mirror(ring);
}

void Player::finish_record() {
    while (ring.remaining > 0) {
        const uint16_t count = static_cast<uint16_t>(std::min<uint32_t>(ring.remaining, ring_size));
        ring.remaining -= count;
        ring.valid_end = read_into_ring(0, count);
        // The file has ended: what a damaged length still asks for is not there.
        if (ring.valid_end == 0) break;
    }
    // The last four bytes read: the next record's length, or for the last
    // record its trailer (the file ended eight bytes early).
    ring.remaining = last_read_value(ring);
}

}  // namespace kaz::player
