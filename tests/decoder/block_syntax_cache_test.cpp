// The block grammar read through the strip's bit cache against the plain
// ring reader, block after block and across the ring's end.
#include "block_syntax_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

namespace kaz::decoder {
namespace {

using namespace block_syntax_testing;

// Bits that are mostly zeros make the longest codes (and, in version 2.0,
// escapes) in every table: the strip's bit cache, with its top-ups at the
// grammar's fixed points, reads them exactly as the plain ring reader does,
// block after block, up to the ring's end and across it.
TEST_F(BlockSyntaxTest, LongCodesReadTheSameThroughTheCacheAsFromTheRing) {
    std::mt19937 random(11);
    for (uint8_t version : {stream::version_1_1, stream::version_2_0, stream::version_3_0}) {
        const VersionTables& t = tables(version);
        for (unsigned ones_in_16 : {1u, 2u, 4u, 8u}) {
            // Runs of zero bits between random ones: long codes whose last
            // bits, and the bits behind them, are anything.
            for (unsigned i = 0; i < ring_bytes; ++i) {
                uint8_t byte = static_cast<uint8_t>(random());
                if (random() % 16 >= ones_in_16) byte &= static_cast<uint8_t>(random());
                if (random() % 16 >= ones_in_16) byte = 0;
                ring_[i] = byte;
            }
            for (unsigned i = 0; i < ring_mirror_bytes; ++i) ring_[ring_bytes + i] = ring_[i];
            const auto check = [&]<uint16_t mode, uint8_t v>() {
                SCOPED_TRACE(::testing::Message() << "version " << int{v} << ", colour mode " << mode << ", "
                                                << ones_in_16 << " ones in 16");
                BitReader plain;
                plain.start(ring_.data(), ring_bytes - 200);
                BitReader start = plain;
                StripBitCache cache(start);
                const auto plain_at = [&] { return bit_position(plain); };
                const auto cache_at = [&] { return bit_position(cache); };
                const auto expected = read_blocks<mode, v>(plain, t, 1200, plain_at);
                const auto got = read_blocks<mode, v>(cache, t, 1200, cache_at);
                bool wrapped = false;
                for (unsigned b = 0; b < expected.size(); ++b) {
                    ASSERT_EQ(got[b].first, expected[b].first) << "block " << b;
                    ASSERT_EQ(got[b].second, expected[b].second) << "block " << b;
                    wrapped = wrapped || (b > 0 && expected[b].second < expected[b - 1].second);
                }
                EXPECT_TRUE(wrapped);
            };
            in_each_mode(version, check);
        }
    }
}

}  // namespace
}  // namespace kaz::decoder
