// Frame record layout of a KAZ stream file.  A file is one or more records
// back to back, nothing before, between or after them; all multi-byte fields
// are little-endian and unsigned.
//
//   offset  size                field
//   0       4                   magic: "KAZ" + version byte (0x11, 0x20, 0x30)
//   4       4                   record_length: whole record, magic to trailer
//   8       12                  FrameHeader
//   20      record_length - 24  bitstream
//   rl - 4  4                   trailer: record_length again
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kaz::stream {

inline constexpr std::size_t magic_offset = 0;
inline constexpr std::size_t magic_size = 4;
inline constexpr std::size_t record_length_offset = 4;
inline constexpr std::size_t record_length_size = 4;
inline constexpr std::size_t frame_header_offset = 8;
inline constexpr std::size_t frame_header_size = 12;
inline constexpr std::size_t bitstream_offset = 20;
inline constexpr std::size_t trailer_size = 4;
// Bytes of a record that are not bitstream: magic, length, header, trailer.
// Also the smallest well-formed record_length.
inline constexpr std::size_t record_overhead = 24;
// The first eight bytes of a record: magic and record_length.
inline constexpr std::size_t record_prefix_size = 8;

inline constexpr std::array<uint8_t, 3> magic_letters{'K', 'A', 'Z'};

// Little-endian field access over byte spans.
constexpr uint16_t read_le16(std::span<const uint8_t, 2> bytes) {
    return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}
constexpr uint32_t read_le32(std::span<const uint8_t, 4> bytes) {
    return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
           (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}
constexpr void write_le16(std::span<uint8_t, 2> bytes, uint16_t value) {
    bytes[0] = static_cast<uint8_t>(value);
    bytes[1] = static_cast<uint8_t>(value >> 8);
}
constexpr void write_le32(std::span<uint8_t, 4> bytes, uint32_t value) {
    bytes[0] = static_cast<uint8_t>(value);
    bytes[1] = static_cast<uint8_t>(value >> 8);
    bytes[2] = static_cast<uint8_t>(value >> 16);
    bytes[3] = static_cast<uint8_t>(value >> 24);
}

// True when the four bytes are "KAZ" followed by any byte; the version byte
// is checked separately (is_known_version in code_tables.h).
bool has_kaz_letters(std::span<const uint8_t, magic_size> magic);
// The magic of a record of the given version.
void write_magic(std::span<uint8_t, magic_size> magic, uint8_t version);

// Magic and record_length, the first eight bytes of a record.
struct RecordPrefix {
    std::array<uint8_t, magic_size> magic{};
    uint32_t record_length = 0;
    uint8_t version() const { return magic[3]; }
};
RecordPrefix parse_record_prefix(std::span<const uint8_t, record_prefix_size> bytes);
void serialise_record_prefix(const RecordPrefix& prefix, std::span<uint8_t, record_prefix_size> bytes);

// Colour modes 3 and above make the player skip the record.
inline constexpr uint16_t colour_mode_limit = 3;

// The 12-byte FrameHeader (offsets within the header):
//   0  2  colour_mode    0, 1 or 2
//   2  2  frame_time     milliseconds until the next frame starts
//   4  1  reserved       written as 0, never read by the player
//   5  1  start_luma     luma predictor at the start of the frame
//   6  1  start_u        U predictor
//   7  1  start_v        V predictor
//   8  2  width          pixels, a multiple of 4
//   10 2  height         pixels, a multiple of 4
struct FrameHeader {
    uint16_t colour_mode = 0;
    uint16_t frame_time = 0;
    uint8_t reserved = 0;
    uint8_t start_luma = 0;
    uint8_t start_u = 0;
    uint8_t start_v = 0;
    uint16_t width = 0;
    uint16_t height = 0;

    friend bool operator==(const FrameHeader&, const FrameHeader&) = default;
};

FrameHeader parse_frame_header(std::span<const uint8_t, frame_header_size> bytes);
void serialise_frame_header(const FrameHeader& header, std::span<uint8_t, frame_header_size> bytes);

}  // namespace kaz::stream
