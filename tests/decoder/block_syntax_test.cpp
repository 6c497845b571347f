#include "block_syntax_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

namespace kaz::decoder {
namespace {

using namespace block_syntax_testing;


TEST_F(BlockSyntaxTest, SmallestVersion3BlocksInEachColourMode) {
    // Pair 00h is 1111, luma 00h is 1110, mode 0 is 1.
    struct Case {
        uint16_t colour_mode;
        const char* bits;
        unsigned length;
        uint8_t pair_count;
    };
    for (const Case& c : {Case{colour_modes, "1111 1 1110 1", 10, 1}, Case{colour_single_pair, "1111 1110 1", 9, 1},
                          Case{colour_grey, "1110 1", 5, 0}}) {
        SCOPED_TRACE(c.colour_mode);
        // A run of ones behind the block would read as other symbols if the
        // block took too many bits.
        const Parsed p = parse(stream::version_3_0, c.colour_mode, bits_of(std::string(c.bits) + "0000000000"));
        EXPECT_EQ(p.bits, c.length);
        EXPECT_EQ(p.syntax.pair_count, c.pair_count);
        EXPECT_EQ(p.syntax.chroma_mode, 0);
        EXPECT_EQ(p.syntax.pairs[0], 0);
        EXPECT_EQ(p.syntax.luma_mode, 0);
        EXPECT_EQ(p.syntax.luma_count, 1);
        EXPECT_EQ(p.syntax.luma[0], 0);
        EXPECT_EQ(p.syntax.masks, (std::array<uint8_t, 2>{0, 0}));
    }
}

TEST_F(BlockSyntaxTest, ColourMode0SendsNoChromaModeEvenWhenTheBitsLookLikeOne) {
    // Pair 10h (1110), then luma 00h (1110) and mode 0: had a chroma mode been
    // read, "1" of the luma code would have been taken for it.
    const Parsed p = parse(stream::version_3_0, colour_single_pair, bits_of("1110 1110 1"));
    EXPECT_EQ(p.bits, 9u);
    EXPECT_EQ(p.syntax.pairs[0], 0x10);
    EXPECT_EQ(p.syntax.luma[0], 0x00);
}

TEST_F(BlockSyntaxTest, MasksFollowOnlyNonZeroSpreads) {
    SymbolWriter w(stream::version_3_0);
    // Luma mode 3, spreads 0, 0, 5, 0 (TL, BL, BR, TR): only the second mask.
    w.luma(0x03);
    w.mode(3);
    w.luma(0x01);
    w.luma(0xA2);
    w.luma(0x1F);
    w.mask(0x6D);
    const Parsed quads = parse(stream::version_3_0, colour_grey, w.bits);
    EXPECT_EQ(quads.bits, w.bits.bit_count());
    EXPECT_EQ(quads.syntax.luma_mode, 3);
    EXPECT_EQ(quads.syntax.luma_count, 4);
    EXPECT_EQ(quads.syntax.luma[2], 0xA2);
    EXPECT_EQ(quads.syntax.masks, (std::array<uint8_t, 2>{0x00, 0x6D}));

    // Luma mode 1, spread only in the bottom half: L1, mode, L2, one mask.
    SymbolWriter h(stream::version_3_0);
    h.luma(0x05);
    h.mode(1);
    h.luma(0x43);
    h.mask(0x0F);
    const Parsed halves = parse(stream::version_3_0, colour_grey, h.bits);
    EXPECT_EQ(halves.bits, h.bits.bit_count());
    EXPECT_EQ(halves.syntax.masks, (std::array<uint8_t, 2>{0x00, 0x0F}));

    // Luma mode 0 with spread 0: the symbol and the bit "1", nothing more.
    const Parsed flat = parse(stream::version_3_0, colour_grey, bits_of("1110 1 11111111"));
    EXPECT_EQ(flat.bits, 5u);
    EXPECT_EQ(flat.syntax.luma[0], 0x00);
    EXPECT_EQ(flat.syntax.masks, (std::array<uint8_t, 2>{0, 0}));
}

TEST_F(BlockSyntaxTest, Version11IsPlainBytesWithoutModesAndMasksInReverse) {
    // Pair, luma with spread 1, the mask of pixels 8..15, then of 0..7; then a
    // byte that would be a mode bit in other versions.
    BitString b;
    b.put(0x5A, 8);
    b.put(0x2C, 8);
    b.put(0x81, 8);
    b.put(0x7E, 8);
    b.put(0x00, 8);
    const Parsed p = parse(stream::version_1_1, colour_modes, b);
    EXPECT_EQ(p.bits, 32u);
    EXPECT_EQ(p.syntax.chroma_mode, 0);
    EXPECT_EQ(p.syntax.pair_count, 1);
    EXPECT_EQ(p.syntax.pairs[0], 0x5A);
    EXPECT_EQ(p.syntax.luma_mode, 0);
    EXPECT_EQ(p.syntax.luma[0], 0x2C);
    // masks[0] covers pixels 0..7, masks[1] pixels 8..15.
    EXPECT_EQ(p.syntax.masks, (std::array<uint8_t, 2>{0x7E, 0x81}));

    const Parsed flat = parse(stream::version_1_1, colour_single_pair, bits_of("00010001 00011111 1111"));
    EXPECT_EQ(flat.bits, 16u);
    EXPECT_EQ(flat.syntax.luma[0], 0x1F);
}

TEST_F(BlockSyntaxTest, Version20EscapesAndTheTwoBitQuadrantMode) {
    // Pair 05h is escaped: 13 zero bits and the plain byte.  Chroma mode 3 is
    // "01", then three pairs: 00h (111), 10h (110), 11h (1011).  Luma 00h
    // (11111), luma mode "01", three more luma 00h, no masks (spread 0).
    const Parsed p = parse(stream::version_2_0, colour_modes,
                           bits_of("0000000000000 00000101  01  111 110 1011  11111 01 11111 11111 11111"));
    EXPECT_EQ(p.bits, 21u + 2 + 10 + 5 + 2 + 15);
    EXPECT_EQ(p.syntax.chroma_mode, 3);
    EXPECT_EQ(p.syntax.pair_count, 4);
    EXPECT_EQ((std::array<uint8_t, 4>{p.syntax.pairs[0], p.syntax.pairs[1], p.syntax.pairs[2], p.syntax.pairs[3]}),
              (std::array<uint8_t, 4>{0x05, 0x00, 0x10, 0x11}));
    EXPECT_EQ(p.syntax.luma_mode, 3);
    EXPECT_EQ(p.syntax.luma_count, 4);

    // Version 2.0 luma 09h is 0000000000001: twelve zeros closed by a one, not an escape.
    const Parsed l = parse(stream::version_2_0, colour_grey, bits_of("0000000000001 1"));
    EXPECT_EQ(l.bits, 14u);
    EXPECT_EQ(l.syntax.luma[0], 0x09);
}

TEST_F(BlockSyntaxTest, Version3SixteenValuesAndSixteenPairs) {
    SymbolWriter w(stream::version_3_0);
    w.pair(0x11);
    w.mode(4);
    for (unsigned i = 1; i < 16; ++i) w.pair(static_cast<uint8_t>(i % 2 ? 0x10 : 0xE1));
    w.luma(0x23);
    w.mode(4);
    for (unsigned i = 1; i < 16; ++i) w.luma(static_cast<uint8_t>(i % 3 ? 0x01 : 0x3D));
    const Parsed p = parse(stream::version_3_0, colour_modes, w.bits);
    EXPECT_EQ(p.bits, w.bits.bit_count());
    EXPECT_EQ(p.syntax.chroma_mode, 4);
    EXPECT_EQ(p.syntax.pair_count, 16);
    EXPECT_EQ(p.syntax.luma_mode, 4);
    EXPECT_EQ(p.syntax.luma_count, 16);
    EXPECT_EQ(p.syntax.pairs[15], 0x10);
    EXPECT_EQ(p.syntax.luma[15], 0x3D);
    EXPECT_EQ(p.syntax.masks, (std::array<uint8_t, 2>{0, 0}));  // sixteen values carry no masks
}

// Every chroma mode with every luma mode of versions 2.0 and 3.0, spreads
// non-zero so every mask is sent: the syntax comes back as written and the
// block ends on its last bit.
TEST_F(BlockSyntaxTest, EveryModeOfEveryVersionRoundTrips) {
    const std::array<uint8_t, 16> pairs{0x00, 0x10, 0x11, 0x01, 0xE1, 0x1E, 0xF0, 0x0F,
                                        0x00, 0x10, 0x11, 0x01, 0xE1, 0x1E, 0xF0, 0x0F};
    const std::array<uint8_t, 16> lumas{0x23, 0x3D, 0x3C, 0x43, 0x22, 0x21, 0x24, 0x3B,
                                        0x23, 0x3D, 0x3C, 0x43, 0x22, 0x21, 0x24, 0x3B};
    for (uint8_t version : {stream::version_2_0, stream::version_3_0}) {
        const unsigned modes = version == stream::version_3_0 ? 5 : 4;
        for (uint16_t colour_mode : {colour_single_pair, colour_grey, colour_modes}) {
            for (uint8_t chroma_mode = 0; chroma_mode < (colour_mode == colour_modes ? modes : 1); ++chroma_mode) {
                for (uint8_t luma_mode = 0; luma_mode < modes; ++luma_mode) {
                    SCOPED_TRACE(::testing::Message() << std::hex << int(version) << " colour " << colour_mode
                                                      << " chroma " << int(chroma_mode) << " luma " << int(luma_mode));
                    SymbolWriter w(version);
                    BlockSyntax expected;
                    if (colour_mode != colour_grey) {
                        expected.pair_count = mode_value_count[chroma_mode];
                        expected.chroma_mode = chroma_mode;
                        w.pair(pairs[0]);
                        if (colour_mode == colour_modes) w.mode(chroma_mode);
                        for (unsigned i = 0; i < expected.pair_count; ++i) expected.pairs[i] = pairs[i];
                        for (unsigned i = 1; i < expected.pair_count; ++i) w.pair(pairs[i]);
                    }
                    expected.luma_mode = luma_mode;
                    expected.luma_count = mode_value_count[luma_mode];
                    w.luma(lumas[0]);
                    w.mode(luma_mode);
                    for (unsigned i = 0; i < expected.luma_count; ++i) expected.luma[i] = lumas[i];
                    for (unsigned i = 1; i < expected.luma_count; ++i) w.luma(lumas[i]);
                    if (luma_mode != mode_sixteen) {
                        expected.masks = {0xAA, 0x55};
                        w.mask(0xAA);
                        w.mask(0x55);
                    }
                    w.bits.put(0x1FFF, 13);  // what follows must stay unread
                    const Parsed p = parse(version, colour_mode, w.bits);
                    EXPECT_EQ(p.bits, w.bits.bit_count() - 13);
                    EXPECT_EQ(p.syntax, expected);
                }
            }
        }
    }
}

// The pair and its chroma mode, read in one lookup or one by one: a pair
// code of every length the version has (an escape in version 2.0), each
// followed by every chroma mode, so that some modes lie within the peek and
// some beyond it.
TEST_F(BlockSyntaxTest, PairCodesOfEveryLengthWithEveryChromaMode) {
    for (uint8_t version : {stream::version_2_0, stream::version_3_0}) {
        stream::CodeTable pair_code;
        stream::build_code_table(version, stream::pair_code_table, pair_code);
        // The first symbol of each code length.
        std::array<int, 32> of_length;
        of_length.fill(-1);
        for (unsigned symbol = 256; symbol-- > 0;) of_length[pair_code.length[symbol]] = static_cast<int>(symbol);
        const unsigned modes = version == stream::version_3_0 ? 5 : 4;
        for (unsigned length = 0; length < of_length.size(); ++length) {
            if (of_length[length] < 0) continue;
            const auto pair = static_cast<uint8_t>(of_length[length]);
            for (uint8_t chroma_mode = 0; chroma_mode < modes; ++chroma_mode) {
                SCOPED_TRACE(::testing::Message() << std::hex << int(version) << " pair " << int(pair) << " length "
                                                  << std::dec << length << " chroma mode " << int(chroma_mode));
                SymbolWriter w(version);
                BlockSyntax expected;
                expected.chroma_mode = chroma_mode;
                expected.pair_count = mode_value_count[chroma_mode];
                expected.pairs.fill(0);
                expected.pairs[0] = pair;
                w.pair(pair);
                w.mode(chroma_mode);
                for (unsigned i = 1; i < expected.pair_count; ++i) {
                    expected.pairs[i] = static_cast<uint8_t>(i % 2 ? pair : 0x10);
                    w.pair(expected.pairs[i]);
                }
                // Luma 23h (spread 1) in mode 0, both masks.
                expected.luma_mode = mode_whole;
                expected.luma_count = 1;
                expected.luma[0] = 0x23;
                expected.masks = {0xAA, 0x55};
                w.luma(0x23);
                w.mode(mode_whole);
                w.mask(0xAA);
                w.mask(0x55);
                w.bits.put(0x1FFF, 13);  // what follows must stay unread
                const Parsed p = parse(version, colour_modes, w.bits);
                EXPECT_EQ(p.bits, w.bits.bit_count() - 13);
                EXPECT_EQ(p.syntax, expected);
            }
        }
    }
}

// The short lookups stand in for the full ones: for every 13-bit peek an
// entry is either the full entry or 0 (look it up in full), and the peek of
// 13 zero bits, a version 2.0 escape, is always looked up in full.
TEST_F(BlockSyntaxTest, QuickLookupsAgreeWithTheFullOnes) {
    for (uint8_t version : {stream::version_1_1, stream::version_2_0, stream::version_3_0}) {
        const VersionTables& t = tables(version);
        const std::array<const std::array<uint16_t, 8192>*, 3> full{&t.symbol_lookup[stream::pair_code_table],
                                                                    &t.symbol_lookup[stream::luma_code_table],
                                                                    &t.symbol_lookup[stream::mask_code_table]};
        for (unsigned quick = 0; quick <= full.size(); ++quick) {
            SCOPED_TRACE(::testing::Message() << std::hex << int(version) << " quick lookup " << quick);
            unsigned covered = 0;
            for (uint32_t peek = 0; peek < 8192; ++peek) {
                const bool luma_mode = quick == quick_luma_and_mode;
                const uint32_t entry = luma_mode ? quick_luma_mode_entry(t, peek) : quick_entry(t, quick, peek);
                if (entry == 0) continue;
                ++covered;
                ASSERT_EQ(entry, luma_mode ? t.luma_mode_lookup[peek] : (*full[quick])[peek]) << peek;
            }
            // Most peeks must be served by the short lookup, or it saves nothing.
            EXPECT_GT(covered, 8192u / 2);
            if (version == stream::version_2_0) {
                EXPECT_EQ(quick == quick_luma_and_mode ? quick_luma_mode_entry(t, 0) : quick_entry(t, quick, 0), 0u);
            }
        }
        // The pair-and-mode lookup: the pair's full entry and the mode
        // entry of the bits behind its code, all within the quick peek.
        SCOPED_TRACE(::testing::Message() << std::hex << int(version) << " pair and mode");
        unsigned covered = 0;
        for (uint32_t peek = 0; peek < 8192; ++peek) {
            const uint32_t entry = quick_pair_mode_entry(t, peek);
            if (entry == 0) continue;
            ++covered;
            const uint16_t pair = t.symbol_lookup[stream::pair_code_table][peek];
            const unsigned behind = (peek << entry_bits(pair)) >> (stream::max_code_length - stream::mode_peek_bits);
            const uint16_t mode = t.mode_lookup[behind & 7];
            ASSERT_LE(entry_bits(pair) + entry_bits(mode), quick_pair_mode_bits) << peek;
            ASSERT_EQ(entry, (entry_bits(pair) + entry_bits(mode)) | uint32_t{entry_symbol(pair)} << 8 |
                                 uint32_t{entry_symbol(mode)} << 16)
                << peek;
        }
        EXPECT_GT(covered, 8192u / 2);
        if (version == stream::version_2_0) {
            EXPECT_EQ(quick_pair_mode_entry(t, 0), 0u);
        }
    }
}

TEST_F(BlockSyntaxTest, DamagedVersion3BitsStillParseToSomeBlock) {
    // Peek 143 of code table 0 falls on an entry no code covers: it reads as
    // symbol 0 and takes symbol 0's four bits; the next three bits, 010, are
    // chroma mode 3.
    const Parsed p = parse(stream::version_3_0, colour_modes, bits_of("0000 0100 0111 1"));
    EXPECT_EQ(p.syntax.pairs[0], 0x00);
    EXPECT_EQ(p.syntax.chroma_mode, 3);
    EXPECT_EQ(p.syntax.pair_count, 4);
}

}  // namespace
}  // namespace kaz::decoder
