// One complete record: its prefix, header and trailer checked.
#include <string>

#include "libkaz/library_internal.h"
#include "stream/code_tables.h"

namespace kaz {

using library::failure;

// Each output may be null and is filled as soon as its value is known, so some are set even on
// failure. Decoder::decode relies on this when it carries on after bad_trailer.
Result parse_record(std::span<const uint8_t> record, uint8_t* version, uint32_t* record_length,
                    FrameHeader* header) {
    return library::guarded([&]() -> Result {
    if (record.size() < stream::record_prefix_size) {
        return failure(Status::truncated, "the record ends before its length field");
    }
    // The fixed-size first<>() has the size test above as its precondition.
    const stream::RecordPrefix prefix =
        stream::parse_record_prefix(record.first<stream::record_prefix_size>());
    if (version != nullptr) *version = prefix.version();
    if (record_length != nullptr) *record_length = prefix.record_length;
    if (!stream::has_kaz_letters(std::span<const uint8_t, stream::magic_size>(prefix.magic))) {
        return failure(Status::bad_magic, "no \"KAZ\" magic");
    }
    if (!stream::is_known_version(prefix.version())) {
        return failure(Status::unknown_version, "version byte " + std::to_string(prefix.version()) +
                                                    " is not that of version 1.1, 2.0 or 3.0");
    }
    // Must precede the reads below: a shorter length would put the header outside the record and
    // make the trailer's offset wrap below zero.
    if (prefix.record_length < stream::record_overhead) {
        return failure(Status::bad_length,
                       "record length " + std::to_string(prefix.record_length) + " is below 24");
    }
    // Bytes beyond the record's length are allowed, so a caller may pass a buffer that goes on
    // into the next record.
    if (prefix.record_length > record.size()) {
        return failure(Status::truncated, "record length " + std::to_string(prefix.record_length) + " but only " +
                                              std::to_string(record.size()) + " bytes");
    }
    if (header != nullptr) {
        *header = library::public_header(stream::parse_frame_header(
            record.subspan(stream::frame_header_offset).first<stream::frame_header_size>()));
    }
    // The trailer's place is counted back from the record's own length, not from the end of the
    // span, which may reach further.
    const uint32_t trailer =
        stream::read_le32(record.subspan(prefix.record_length - stream::trailer_size).first<4>());
    if (trailer != prefix.record_length) {
        return failure(Status::bad_trailer, "trailer " + std::to_string(trailer) +
                                                " does not repeat the record length " +
                                                std::to_string(prefix.record_length));
    }
    return {};
    });
}

}  // namespace kaz
