#include "decoder/bit_reader.h"
#include "decoder/strip_bit_cache.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace kaz::decoder {
namespace {

using Ring = std::array<uint8_t, ring_bytes + ring_mirror_bytes>;

TEST(BitReader, PeeksFirstBitHighestAndSkipsAcrossBytes) {
    Ring ring{};
    ring[12] = 0b1011'0011;
    ring[13] = 0b0101'1100;
    ring[14] = 0xF0;
    ring[15] = 0x0F;
    ring[16] = 0xAA;
    BitReader r;
    r.start(ring.data());
    EXPECT_EQ(r.position, 12);
    EXPECT_EQ(r.bit_offset, 0);
    EXPECT_EQ(r.peek_bits(1), 1u);
    EXPECT_EQ(r.peek_bits(4), 0b1011u);
    EXPECT_EQ(r.peek_bits(13), 0b1011'0011'0101'1u);
    r.skip_bits(3);  // nothing is consumed by a peek, three bits by the skip
    EXPECT_EQ(r.position, 12);
    EXPECT_EQ(r.bit_offset, 3);
    EXPECT_EQ(r.peek_bits(8), 0b1'0011'010u);
    r.skip_bits(13);
    EXPECT_EQ(r.position, 14);
    EXPECT_EQ(r.bit_offset, 0);
    r.skip_bits(7);
    // 24 bits from bit offset 7 still come out of four bytes.
    // Bit 0 of F0h, then 0Fh, AAh and seven bits of 00h.
    EXPECT_EQ(r.peek_bits(24), 0x07D500u);
}

TEST(BitReader, WidestPeekAtEveryBitOffset) {
    Ring ring{};
    const uint32_t pattern = 0xC3A5'5A3Cu;
    for (unsigned i = 0; i < 4; ++i) ring[100 + i] = static_cast<uint8_t>(pattern >> (24 - 8 * i));
    for (unsigned offset = 0; offset < 8; ++offset) {
        BitReader r;
        r.start(ring.data(), 100);
        r.skip_bits(offset);
        EXPECT_EQ(r.peek_bits(max_peek_bits), (pattern << offset) >> 8) << offset;
        EXPECT_EQ(r.peek_bits(21), (pattern << offset) >> 11) << offset;
    }
}

TEST(BitReader, PeekAtTheRingEndReadsTheMirrorAndWraps) {
    Ring ring{};
    ring[16383] = 0x01;  // only its last bit is left
    ring[0] = 0xAB;
    ring[1] = 0xCD;
    ring[2] = 0xEF;
    // The mirror repeats ring bytes 0 to 3.
    for (unsigned i = 0; i < ring_mirror_bytes; ++i) ring[ring_bytes + i] = ring[i];
    BitReader r;
    r.start(ring.data(), 16383);
    r.skip_bits(7);
    EXPECT_EQ(r.peek_bits(1), 1u);
    EXPECT_EQ(r.peek_bits(13), (1u << 12) | (0xABCu));
    r.skip_bits(13);
    EXPECT_EQ(r.position, 1);
    EXPECT_EQ(r.bit_offset, 4);
    EXPECT_EQ(r.peek_bits(8), 0xDEu);
}

// The strip's bit cache reads what the reader reads, across the ring's end,
// and hands back the same position, whether its top-ups join at once or at
// the next skip.
TEST(StripBitCache, FollowsTheReaderAcrossTheRingEnd) {
    Ring ring{};
    for (unsigned i = 0; i < ring_bytes; ++i) ring[i] = static_cast<uint8_t>(i * 37 + (i >> 8));
    for (unsigned i = 0; i < ring_mirror_bytes; ++i) ring[ring_bytes + i] = ring[i];
    BitReader reader;
    reader.start(ring.data(), 16370);
    reader.skip_bits(5);
    StripBitCache cache(reader);
    const unsigned steps[] = {13, 3, 21, 1, 8, 0, 24, 7, 13, 13, 21, 5, 2, 11};
    for (unsigned round = 0; round < 4; ++round) {
        for (unsigned n : steps) {
            // At least 32 bits are held before each top-up, enough for any step.
            if ((round + n) % 2 != 0) {
                cache.refill_behind();
            } else {
                cache.refill();
            }
            if (n != 0) {
                ASSERT_EQ(cache.peek_bits(n), reader.peek_bits(n)) << reader.position;
            }
            cache.skip_bits(n);
            reader.skip_bits(n);
        }
    }
    BitReader after;
    cache.store(after);
    EXPECT_EQ(after.position, reader.position);
    EXPECT_EQ(after.bit_offset, reader.bit_offset);
    EXPECT_LT(reader.position, 100);  // it did wrap
}

TEST(BitReader, StartPositionWrapsIntoTheRing) {
    Ring ring{};
    BitReader r;
    r.start(ring.data(), 16384 + 5);
    EXPECT_EQ(r.position, 5);
    r.start(ring.data(), 16383);
    r.skip_bits(8 * 3 + 2);
    EXPECT_EQ(r.position, 2);
    EXPECT_EQ(r.bit_offset, 2);
}

}  // namespace
}  // namespace kaz::decoder
