#include <gtest/gtest.h>

#include <vector>

#include "encoder/bit_writer.h"
#include "encoder_test_support.h"

namespace kaz::encoder {
namespace {

using test::code_tables;

// Room for the longest run below and the writer's scratch bytes past it.
struct WriterFixture {
    std::vector<uint8_t> buffer = std::vector<uint8_t>(128, 0xAA);
    BitWriter writer{buffer.data(), &code_tables()};
    WriterFixture() { writer.reset(20); }
};

TEST(BitWriter, LumaSymbolAndModeStayPendingUntilAByteCompletes) {
    WriterFixture f;
    f.writer.put_symbol(stream::luma_code_table, 0x00);  // 1110
    f.writer.put_mode(BlockMode::whole);                 // 1
    EXPECT_EQ(f.writer.position(), 20u);
    EXPECT_EQ(f.writer.pending_bits(), 5u);
    EXPECT_EQ(f.writer.free_bits(), 27u);
    EXPECT_EQ(test::written_bits(f.buffer, f.writer, 20), "11101");  // no whole byte yet

    f.writer.put_bits(0, 8);
    EXPECT_EQ(f.writer.position(), 21u);
    EXPECT_EQ(f.buffer[20], 0xE8);
    EXPECT_EQ(f.writer.pending_bits(), 5u);
    EXPECT_EQ(f.writer.pending_value(), 0u);
}

TEST(BitWriter, ThirteenBitCodeOnSevenPendingStoresTwoBytes) {
    WriterFixture f;
    f.writer.put_bits(0b1010101, 7);
    // Code table 0, symbol 05: 0000010001100.
    ASSERT_EQ(code_tables().code[0].length[0x05], 13);
    f.writer.put_symbol(stream::pair_code_table, 0x05);
    EXPECT_EQ(f.writer.position(), 22u);
    EXPECT_EQ(f.writer.pending_bits(), 4u);
    // 1010101 0000010001100 -> 10101010 00001000 1100
    EXPECT_EQ(f.buffer[20], 0xAA);
    EXPECT_EQ(f.buffer[21], 0x08);
    EXPECT_EQ(f.writer.pending_value(), 0b1100u);
}

TEST(BitWriter, WholeByteLeavesNothingPendingSoPaddingIsThreeZeroBytes) {
    WriterFixture f;
    f.writer.put_bits(0x5C, 8);
    EXPECT_EQ(f.writer.position(), 21u);
    EXPECT_EQ(f.writer.pending_bits(), 0u);
    EXPECT_EQ(f.writer.free_bits(), 32u);
    for (int i = 0; i < 3; ++i) f.writer.put_bits(0, 8);
    EXPECT_EQ(f.writer.position(), 24u);
    EXPECT_EQ(f.buffer[20], 0x5C);
    EXPECT_EQ(f.buffer[21], 0x00);
    EXPECT_EQ(f.buffer[22], 0x00);
    EXPECT_EQ(f.buffer[23], 0x00);
    EXPECT_EQ(f.buffer[19], 0xAA);  // nothing before the first byte is touched
}

TEST(BitWriter, ModePatterns) {
    const char* expected[] = {"1", "000", "001", "010", "011"};
    for (uint8_t mode = 0; mode < 5; ++mode) {
        WriterFixture f;
        f.writer.put_mode(static_cast<BlockMode>(mode));
        EXPECT_EQ(test::written_bits(f.buffer, f.writer, 20), expected[mode]) << int{mode};
    }
}

// Long runs of mixed appends give exactly the concatenated bit strings, and
// every stored byte is final: the first bit sent is bit 7 of the first byte.
TEST(BitWriter, MixedAppendsConcatenate) {
    WriterFixture f;
    std::string expected;
    uint32_t seed = 12345;
    for (int i = 0; i < 40; ++i) {
        seed = seed * 1103515245u + 12345u;
        const uint8_t symbol = static_cast<uint8_t>(seed >> 16);
        const unsigned table = (seed >> 8) % 3;
        if (seed & 1) {
            f.writer.put_symbol(table, symbol);
            expected += test::code_bits(table, symbol);
        } else {
            const unsigned count = 1 + (seed >> 4) % 8;
            f.writer.put_bits(symbol & ((1u << count) - 1), count);
            expected += test::bit_string(symbol & ((1u << count) - 1), count);
        }
        ASSERT_LE(f.writer.pending_bits(), 7u);
        ASSERT_EQ(test::written_bits(f.buffer, f.writer, 20), expected);
    }
}

// Appends store a few bytes past the write position as scratch; whatever the
// buffer held there before, the bytes up to the position come out the same.
TEST(BitWriter, BytesPastThePositionNeverReachTheOutput) {
    auto run = [](uint8_t fill) {
        std::vector<uint8_t> buffer(1024, fill);
        BitWriter writer{buffer.data(), &code_tables()};
        writer.reset(20);
        uint32_t seed = 99;
        for (int i = 0; i < 120; ++i) {
            seed = seed * 1103515245u + 12345u;
            writer.put_symbol((seed >> 8) % 3, static_cast<uint8_t>(seed >> 16));
            if (seed & 4) writer.put_mode(static_cast<BlockMode>((seed >> 3) % 5));
        }
        for (int i = 0; i < 3; ++i) writer.put_bits(0, 8);
        buffer.resize(writer.position());
        return buffer;
    };
    const auto zeros = run(0x00);
    const auto ones = run(0xFF);
    EXPECT_EQ(std::vector<uint8_t>(zeros.begin() + 20, zeros.end()), std::vector<uint8_t>(ones.begin() + 20, ones.end()));
}

}  // namespace
}  // namespace kaz::encoder
