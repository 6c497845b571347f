// Reading and writing the fixed parts of a frame record.
#include "stream/record.h"

namespace kaz::stream {

// The fourth byte takes no part, so a record of an unknown version still passes here.
bool has_kaz_letters(std::span<const uint8_t, magic_size> magic) {
    return magic[0] == magic_letters[0] && magic[1] == magic_letters[1] && magic[2] == magic_letters[2];
}

void write_magic(std::span<uint8_t, magic_size> magic, uint8_t version) {
    magic[0] = magic_letters[0];
    magic[1] = magic_letters[1];
    magic[2] = magic_letters[2];
    magic[3] = version;
}

// Copies without checking, so eight arbitrary bytes give a prefix too; the letters, the version
// and the range of record_length are left to the caller.
RecordPrefix parse_record_prefix(std::span<const uint8_t, record_prefix_size> bytes) {
    RecordPrefix prefix;
    for (std::size_t i = 0; i < magic_size; ++i) prefix.magic[i] = bytes[magic_offset + i];
    // Least significant byte first: 2C 01 00 00 gives 300.
    prefix.record_length = read_le32(bytes.subspan<record_length_offset, 4>());
    return prefix;
}

void serialise_record_prefix(const RecordPrefix& prefix, std::span<uint8_t, record_prefix_size> bytes) {
    for (std::size_t i = 0; i < magic_size; ++i) bytes[magic_offset + i] = prefix.magic[i];
    write_le32(bytes.subspan<record_length_offset, 4>(), prefix.record_length);
}

// Offsets count from the start of the header, so the span has to begin at frame_header_offset of
// the record. Out-of-range values, such as a colour mode of 3 or a width of 5, come through
// unchanged.
FrameHeader parse_frame_header(std::span<const uint8_t, frame_header_size> bytes) {
    FrameHeader h;
    h.colour_mode = read_le16(bytes.subspan<0, 2>());
    h.frame_time = read_le16(bytes.subspan<2, 2>());
    h.reserved = bytes[4];
    h.start_luma = bytes[5];
    h.start_u = bytes[6];
    h.start_v = bytes[7];
    h.width = read_le16(bytes.subspan<8, 2>());
    h.height = read_le16(bytes.subspan<10, 2>());
    return h;
}

// Must keep the same offsets as parse_frame_header. The reserved byte is written from the struct,
// not forced to 0, so a parsed header goes back byte for byte.
void serialise_frame_header(const FrameHeader& h, std::span<uint8_t, frame_header_size> bytes) {
    write_le16(bytes.subspan<0, 2>(), h.colour_mode);
    write_le16(bytes.subspan<2, 2>(), h.frame_time);
    bytes[4] = h.reserved;
    bytes[5] = h.start_luma;
    bytes[6] = h.start_u;
    bytes[7] = h.start_v;
    write_le16(bytes.subspan<8, 2>(), h.width);
    write_le16(bytes.subspan<10, 2>(), h.height);
}

}  // namespace kaz::stream
