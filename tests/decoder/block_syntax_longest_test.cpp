// The longest code of every place, block after block, read through the
// strip's bit cache against the plain ring reader.
#include "block_syntax_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

namespace kaz::decoder {
namespace {

using namespace block_syntax_testing;

// Blocks of one region whose every symbol has the longest code its table
// allows there (a luma code of 10 bits, so that its mode shares the lookup):
// the most bits the grammar lets stand between two top-ups.  The cache reads
// them as the plain ring reader does.
TEST_F(BlockSyntaxTest, TheLongestCommonBlocksReadTheSameThroughTheCache) {
    for (uint8_t version : {stream::version_1_1, stream::version_2_0, stream::version_3_0}) {
        const VersionTables& t = tables(version);
        std::array<stream::CodeTable, stream::code_table_count> codes{};
        for (unsigned n = 0; n < stream::code_table_count; ++n) stream::build_code_table(version, n, codes[n]);
        const auto longest = [&](unsigned table, unsigned limit, bool needs_spread) {
            unsigned best = 256, best_length = 0;
            for (unsigned s = 0; s < 256; ++s) {
                const unsigned length = codes[table].length[s];
                if (length > limit || (needs_spread && spread_index(static_cast<uint8_t>(s)) == 0)) continue;
                if (best == 256 || length > best_length) {
                    best = s;
                    best_length = length;
                }
            }
            return static_cast<uint8_t>(best);
        };
        const uint8_t pair = longest(stream::pair_code_table, stream::max_code_length, false);
        const uint8_t mask = longest(stream::mask_code_table, stream::max_code_length, false);
        const uint8_t luma = longest(stream::luma_code_table, stream::max_code_length - stream::mode_peek_bits, true);
        const auto check = [&]<uint16_t mode, uint8_t v>() {
            SCOPED_TRACE(::testing::Message() << "version " << int{v} << ", colour mode " << mode);
            SymbolWriter w(v);
            for (unsigned b = 0; b < 600; ++b) {
                if (mode != colour_grey) w.pair(pair);
                if (mode == colour_modes) w.mode(0);
                w.luma(luma);
                w.mode(0);
                w.mask(mask);
                w.mask(mask);
            }
            ring_.fill(0);
            std::copy(w.bits.bytes().begin(), w.bits.bytes().end(), ring_.begin() + bitstream_start);
            BitReader plain;
            plain.start(ring_.data());
            StripBitCache cache(plain);
            const auto plain_at = [&] { return bit_position(plain); };
            const auto cache_at = [&] { return bit_position(cache); };
            const auto expected = read_blocks<mode, v>(plain, t, 600, plain_at);
            const auto got = read_blocks<mode, v>(cache, t, 600, cache_at);
            EXPECT_EQ(expected.back().second, bitstream_start * 8 + w.bits.bit_count());
            EXPECT_EQ(expected[0].first.luma[0], luma);
            for (unsigned b = 0; b < expected.size(); ++b) {
                ASSERT_EQ(got[b].first, expected[b].first) << "block " << b;
                ASSERT_EQ(got[b].second, expected[b].second) << "block " << b;
            }
        };
        in_each_mode(version, check);
    }
}

}  // namespace
}  // namespace kaz::decoder
