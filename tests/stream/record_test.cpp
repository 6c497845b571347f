/*
 * Checks that the fixed parts of a stream record, its prefix and frame header, turn into
 * little-endian bytes and back without loss. The tests compare against literal byte arrays as well
 * as going round, because a round trip alone would still pass if parsing and serialising shared
 * the same mistake. Each test builds its own data, so they can run in any order.
 */
#include "stream/record.h"

#include <gtest/gtest.h>

#include <array>

namespace kaz::stream {
namespace {

TEST(Record, FrameHeaderBytesRoundTrip) {
    // Low byte first: 0x34, 0x12 is 0x1234 and 0x40, 0x01 is 0x0140 = 320. U and V differ, so
    // swapping them would show.
    const std::array<uint8_t, frame_header_size> bytes{0x02, 0x00, 0x34, 0x12, 0x00, 0x80, 0x7F, 0x81,
                                                       0x40, 0x01, 0xF0, 0x00};
    const FrameHeader h = parse_frame_header(bytes);
    EXPECT_EQ(h.colour_mode, 2);
    EXPECT_EQ(h.frame_time, 0x1234);
    EXPECT_EQ(h.reserved, 0);
    EXPECT_EQ(h.start_luma, 0x80);
    EXPECT_EQ(h.start_u, 0x7F);
    EXPECT_EQ(h.start_v, 0x81);
    EXPECT_EQ(h.width, 320);
    EXPECT_EQ(h.height, 240);

    std::array<uint8_t, frame_header_size> out{};
    serialise_frame_header(h, out);
    EXPECT_EQ(out, bytes);
}

TEST(Record, FrameHeaderExtremeValues) {
    FrameHeader h;
    h.colour_mode = 0xFFFF;
    h.frame_time = 65535;
    // Nonzero, so that a serialiser writing a constant 0 here would fail.
    h.reserved = 0xA5;
    h.start_luma = 0xFF;
    h.start_u = 0;
    h.start_v = 1;
    h.width = 0xFFFC;
    h.height = 0x0104;
    std::array<uint8_t, frame_header_size> bytes{};
    serialise_frame_header(h, bytes);
    const std::array<uint8_t, frame_header_size> expected{0xFF, 0xFF, 0xFF, 0xFF, 0xA5, 0xFF,
                                                          0x00, 0x01, 0xFC, 0xFF, 0x04, 0x01};
    EXPECT_EQ(bytes, expected);
    EXPECT_EQ(parse_frame_header(bytes), h);
}

TEST(Record, PrefixAndMagic) {
    // The last byte sets bit 31 of the length, which catches a sign or shift mistake in the top
    // byte.
    const std::array<uint8_t, record_prefix_size> bytes{'K', 'A', 'Z', 0x30, 0x18, 0x01, 0x00, 0x80};
    const RecordPrefix p = parse_record_prefix(bytes);
    EXPECT_TRUE(has_kaz_letters(std::span<const uint8_t, magic_size>(p.magic)));
    EXPECT_EQ(p.version(), 0x30);
    EXPECT_EQ(p.record_length, 0x80000118u);

    std::array<uint8_t, record_prefix_size> out{};
    serialise_record_prefix(p, out);
    EXPECT_EQ(out, bytes);

    std::array<uint8_t, magic_size> magic{};
    write_magic(magic, 0x11);
    EXPECT_EQ(magic, (std::array<uint8_t, magic_size>{'K', 'A', 'Z', 0x11}));
    for (auto bad : {std::array<uint8_t, 4>{'k', 'A', 'Z', 0x30}, std::array<uint8_t, 4>{'K', 'A', 'S', 0x30},
                     std::array<uint8_t, 4>{0, 0, 0, 0}})
        EXPECT_FALSE(has_kaz_letters(bad));
}

TEST(Record, LittleEndianHelpers) {
    std::array<uint8_t, 4> b{};
    write_le32(b, 0x01020304u);
    EXPECT_EQ(b, (std::array<uint8_t, 4>{4, 3, 2, 1}));
    EXPECT_EQ(read_le32(b), 0x01020304u);
    write_le16(std::span<uint8_t, 2>(b.data(), 2), 0xBEEF);
    EXPECT_EQ(b[0], 0xEF);
    EXPECT_EQ(b[1], 0xBE);
    EXPECT_EQ(read_le16(std::span<const uint8_t, 2>(b.data(), 2)), 0xBEEF);
    // Padding slipped in between header and bitstream would break this sum.
    EXPECT_EQ(bitstream_offset, frame_header_offset + frame_header_size);
    EXPECT_EQ(record_overhead, bitstream_offset + trailer_size);
}

}  // namespace
}  // namespace kaz::stream
