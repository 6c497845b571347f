// Conformance of frame decoding: hand-made bitstreams of every version,
// decoded through the player's own frame cycle, against values worked out by
// hand from the format rules (steps, deviations, masks, colour terms, output
// tables, dither variants and the doubled outputs).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "decoder/bit_reader.h"
#include "decoder/frame_decode.h"
#include "decoder/strip_bit_cache.h"
#include "display/output_tables.h"
#include "display/palette.h"
#include "stream/code_tables.h"
#include "stream/record.h"

namespace kaz::decoder {
namespace {

// Bits packed first bit highest.
class Bits {
public:
    void put(const std::string& text) {
        for (char c : text) {
            if (c == '0' || c == '1') bit(c == '1');
        }
    }
    void put(uint32_t value, unsigned count) {
        for (unsigned i = count; i-- > 0;) bit((value >> i) & 1);
    }
    void bit(bool on) {
        if (count_ % 8 == 0) bytes_.push_back(0);
        if (on) bytes_.back() |= static_cast<uint8_t>(0x80u >> (count_ % 8));
        ++count_;
    }
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    std::size_t count() const { return count_; }

private:
    std::vector<uint8_t> bytes_;
    std::size_t count_ = 0;
};

// Symbols of one version with the stream's code tables, and the mode patterns.
class Coder {
public:
    explicit Coder(uint8_t version) : version_(version) {
        for (unsigned t = 0; t < stream::code_table_count; ++t) stream::build_code_table(version, t, code_[t]);
    }
    Coder& pair(uint8_t s) { return symbol(stream::pair_code_table, s); }
    Coder& luma(uint8_t s) { return symbol(stream::luma_code_table, s); }
    Coder& mask(uint8_t s) { return symbol(stream::mask_code_table, s); }
    Coder& mode(uint8_t m) {
        static const char* const v3[] = {"1", "000", "001", "010", "011"};
        static const char* const v2[] = {"1", "000", "001", "01", ""};
        if (version_ == stream::version_3_0) bits.put(v3[m]);
        if (version_ == stream::version_2_0) bits.put(v2[m]);
        return *this;
    }
    Coder& raw(const std::string& text) {
        bits.put(text);
        return *this;
    }
    Bits bits;

private:
    Coder& symbol(unsigned table, uint8_t s) {
        // An escape code word is the symbol itself in 21 bits: 13 zeros first.
        bits.put(code_[table].code_word[s], code_[table].length[s]);
        return *this;
    }
    uint8_t version_;
    stream::CodeTable code_[stream::code_table_count];
};

constexpr uint8_t luma_sym(uint8_t spread, uint8_t index) { return static_cast<uint8_t>(spread << 5 | index); }

struct Header {
    uint16_t colour_mode = 0;
    uint16_t width = 4;
    uint16_t height = 4;
    uint8_t luma = 0, u = 0, v = 0;
};

// magic, record_length, frame header, bitstream, three zero bytes, trailer.
std::vector<uint8_t> record_of(uint8_t version, const Header& h, const Bits& bits) {
    const uint32_t length = static_cast<uint32_t>(24 + bits.bytes().size() + 3);
    std::vector<uint8_t> r(length, 0);
    r[0] = 'K', r[1] = 'A', r[2] = 'Z', r[3] = version;
    const auto le16 = [&](std::size_t at, uint16_t v) {
        r[at] = static_cast<uint8_t>(v);
        r[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    const auto le32 = [&](std::size_t at, uint32_t v) {
        le16(at, static_cast<uint16_t>(v));
        le16(at + 2, static_cast<uint16_t>(v >> 16));
    };
    le32(4, length);
    le16(8, h.colour_mode);
    le16(10, 40);  // frame_time
    r[12] = 0;     // reserved
    r[13] = h.luma;
    r[14] = h.u;
    r[15] = h.v;
    le16(16, h.width);
    le16(18, h.height);
    std::copy(bits.bytes().begin(), bits.bytes().end(), r.begin() + 20);
    le32(length - 4, length);
    return r;
}

FramePlanes planes_of(uint8_t version, const Header& h, const Bits& bits) {
    FrameDecoder decoder;
    EXPECT_TRUE(decoder.set_version(version));
    FramePlanes planes;
    EXPECT_EQ(decoder.decode_record(record_of(version, h, bits), &planes, OutputVariant::grey, nullptr),
              FrameStatus::decoded);
    return planes;
}

Surface surface_of(uint8_t version, const Header& h, const Bits& bits, OutputVariant variant) {
    FrameDecoder decoder;
    EXPECT_TRUE(decoder.set_version(version));
    Surface s;
    EXPECT_EQ(decoder.decode_record(record_of(version, h, bits), nullptr, variant, &s), FrameStatus::decoded);
    return s;
}

using Plane = std::array<uint8_t, 16>;

Plane flat(uint8_t v) {
    Plane p;
    p.fill(v);
    return p;
}

// ---------------------------------------------------------------------------
// Bitstream syntax

// The smallest blocks with their codes written out bit by bit: pair 00h is
// 1111, luma 00h 1110, mode 0 is 1; pair 11h is 110, luma 23h 11111 (spread
// 1, step +6), mask 0Fh 11111 and F0h 11101.
TEST(ConformanceSyntax, Version3BlocksFromLiteralBits) {
    struct Case {
        uint16_t colour_mode;
        const char* bits;
    };
    const Case cases[] = {
        {2, "1111 1 1110 1   110 1 11111 1 11111 11101"},
        {0, "1111 1110 1     110 11111 1 11111 11101"},
    };
    for (const Case& c : cases) {
        Bits bits;
        bits.put(c.bits);
        const FramePlanes p = planes_of(stream::version_3_0, {c.colour_mode, 8, 4, 100, 90, 160}, bits);
        ASSERT_EQ(p.blocks.size(), 2u);
        EXPECT_EQ(p.blocks[0].y, flat(100)) << c.colour_mode;
        EXPECT_EQ(p.blocks[0].u, flat(90));
        EXPECT_EQ(p.blocks[0].v, flat(160));
        // Pair 11h: both steps +1.  Mean 106, spread 3, eight of sixteen
        // marked (k 8, ratio 1): marked 103, others 109.  Mask 0Fh marks
        // pixels 4 to 7, mask F0h pixels 8 to 11.
        EXPECT_EQ(p.blocks[1].u, flat(91));
        EXPECT_EQ(p.blocks[1].v, flat(161));
        EXPECT_EQ(p.blocks[1].y, (Plane{109, 109, 109, 109, 103, 103, 103, 103, 103, 103, 103, 103, 109, 109, 109, 109}));
    }
}

// A grey frame carries no chroma: each block starts with its luma symbol,
// and the pair is the neutral (128, 128) whatever the header's chroma.
TEST(ConformanceSyntax, Version3GreyFrameStartsEachBlockWithLuma) {
    Bits bits;
    bits.put("1110 1  11111 1 11111 11101");  // luma 00h; luma 23h with masks 0Fh, F0h
    const FramePlanes p = planes_of(stream::version_3_0, {1, 8, 4, 50, 3, 250}, bits);
    ASSERT_EQ(p.blocks.size(), 2u);
    EXPECT_EQ(p.blocks[0].y, flat(50));
    EXPECT_EQ(p.blocks[1].y, (Plane{59, 59, 59, 59, 53, 53, 53, 53, 53, 53, 53, 53, 59, 59, 59, 59}));
    for (const BlockPlanes& b : p.blocks) {
        EXPECT_EQ(b.u, flat(128));
        EXPECT_EQ(b.v, flat(128));
    }
}

// Quadrants: luma TL, BL, BR, TR; the first mask holds TL then BL, the
// second TR then BR, each sent only when one of its two spreads is non-zero.
TEST(ConformanceSyntax, QuadrantMasksFollowTheirSpreads) {
    // Block 0: spreads 0, 0, 5, 0: only the second mask, 3Ch: TR pixels 6, 7
    // and BR pixels 10, 11 marked.  TL 100 + 1, BL +0, BR +3, TR -1.
    // Block 1: spreads 1, 0, 0, 0: only the first mask, 8Fh: TL pixel 0 and
    // all of BL marked.
    Coder w(stream::version_3_0);
    w.luma(luma_sym(0, 1)).mode(3).luma(luma_sym(0, 0)).luma(luma_sym(5, 2)).luma(luma_sym(0, 31)).mask(0x3C);
    w.luma(luma_sym(1, 0)).mode(3).luma(luma_sym(0, 0)).luma(luma_sym(0, 0)).luma(luma_sym(0, 0)).mask(0x8F);
    const FramePlanes p = planes_of(stream::version_3_0, {1, 8, 4, 100}, w.bits);
    ASSERT_EQ(p.blocks.size(), 2u);
    // TL 101 flat; BL 101 flat; BR mean 104, spread 31, k = 4 x 2 = 8: 73
    // marked, 135 not; TR mean 103, spread 0: flat though two are marked.
    EXPECT_EQ(p.blocks[0].y, (Plane{101, 101, 103, 103, 101, 101, 103, 103, 101, 101, 73, 73, 101, 101, 135, 135}));
    // TL mean 103, spread 3, one marked (k 4): below 3 x 28378 / 16384 = 5,
    // above 3 x 16384 / 28378 = 1.  BL all four marked: k 16 takes the next
    // spread's count-0 entry (3, 3): every pixel 100.  BR, TR flat at 103.
    EXPECT_EQ(p.blocks[1].y, (Plane{98, 104, 103, 103, 104, 104, 103, 103, 100, 100, 103, 103, 100, 100, 103, 103}));
}

// Halves: the first luma covers the top (or left) half, and each half's
// mask follows only when its own spread is non-zero.
TEST(ConformanceSyntax, HalvesAndTheirMaskBitOrder) {
    // Block 0, top/bottom: top spread 0 at 100; bottom spread 7 at 100 with
    // mask 80h (pixel 8): k 2, entry (150, 21): pixel 8 saturates to 0, the
    // others 121.
    // Block 1, left/right: left spread 2 at 100 with mask 41h, bits 6 and 0:
    // pixels 1 and 13 (left half in bit order 0, 1, 4, 5, 8, 9, 12, 13).
    // k 4, below 7 x 28378 / 16384 = 12, above 7 x 16384 / 28378 = 4.
    // Right spread 0, step +1: 101.
    Coder w(stream::version_3_0);
    w.luma(luma_sym(0, 0)).mode(1).luma(luma_sym(7, 0)).mask(0x80);
    w.luma(luma_sym(2, 0)).mode(2).luma(luma_sym(0, 1)).mask(0x41);
    const FramePlanes p = planes_of(stream::version_3_0, {1, 8, 4, 100}, w.bits);
    ASSERT_EQ(p.blocks.size(), 2u);
    EXPECT_EQ(p.blocks[0].y, (Plane{100, 100, 100, 100, 100, 100, 100, 100, 0, 121, 121, 121, 121, 121, 121, 121}));
    EXPECT_EQ(p.blocks[1].y, (Plane{104, 88, 101, 101, 104, 104, 101, 101, 104, 104, 101, 101, 104, 88, 101, 101}));
}

// Every pixel of a region marked: k 16 wraps into the next spread index's
// count-0 entry, from spread 7 to entry 0 (flat at the mean).
TEST(ConformanceSyntax, AllMarkedRegionsTakeTheNextSpreadsEntry) {
    struct Case {
        uint8_t spread;
        uint8_t expected;
    };
    // Mean 100: spreads 0..6 give 100 - spread_levels[c + 1]; spread 7 gives 100.
    const Case cases[] = {{0, 97}, {1, 93}, {2, 87}, {3, 79}, {4, 69}, {5, 57}, {6, 43}, {7, 100}};
    for (const Case& c : cases) {
        if (c.spread == 0) {
            // A spread-0 whole block sends no masks; a quadrant mask marks
            // all of BL instead (TL's spread 1 makes the mask be sent).
            Coder q(stream::version_3_0);
            q.luma(luma_sym(1, 0)).mode(3).luma(luma_sym(0, 0)).luma(luma_sym(0, 0)).luma(luma_sym(0, 0)).mask(0x0F);
            const FramePlanes p = planes_of(stream::version_3_0, {1, 4, 4, 100}, q.bits);
            for (unsigned i : {8u, 9u, 12u, 13u}) EXPECT_EQ(p.blocks[0].y[i], c.expected) << i;
            continue;
        }
        Coder w(stream::version_3_0);
        w.luma(luma_sym(c.spread, 0)).mode(0).mask(0xFF).mask(0xFF);
        const FramePlanes p = planes_of(stream::version_3_0, {1, 4, 4, 100}, w.bits);
        EXPECT_EQ(p.blocks[0].y, flat(c.expected)) << int{c.spread};
    }
}

// Sixteen values run along the serpentine, wrap without clamping and ignore
// the spread bits; the luma predictor ends at pixel 3, the next strip starts
// from pixel 0.
TEST(ConformanceSyntax, SixteenValuesAndTheStripStart) {
    Coder w(stream::version_3_0);
    // Strip 0: block 0 from 254, steps +1 (spread bits set on some); block 1
    // flat, step 0.  Strip 1: two flat blocks, step 0.
    w.luma(luma_sym(7, 0)).mode(4);
    for (unsigned i = 1; i < 16; ++i) w.luma(luma_sym(static_cast<uint8_t>(i % 8), 1));
    w.luma(luma_sym(0, 0)).mode(0);
    w.luma(luma_sym(0, 0)).mode(0).luma(luma_sym(0, 0)).mode(0);
    const FramePlanes p = planes_of(stream::version_3_0, {1, 8, 8, 254}, w.bits);
    ASSERT_EQ(p.blocks.size(), 4u);
    // Serpentine 0, 4, 8, 12, 13, 9, 5, 1, 2, 6, 10, 14, 15, 11, 7, 3 takes
    // 254, 255, 0, 1, ... 13.
    EXPECT_EQ(p.blocks[0].y, (Plane{254, 5, 6, 13, 255, 4, 7, 12, 0, 3, 8, 11, 1, 2, 9, 10}));
    EXPECT_EQ(p.blocks[1].y, flat(13));
    EXPECT_EQ(p.blocks[2].y, flat(254));
    EXPECT_EQ(p.blocks[3].y, flat(254));
}

// Chroma quadrants in the order TL, BL, BR, TR, sixteen pairs along the
// serpentine, pair FFh lowering both by one, and the next strip starting
// from the chroma as the first block left it.
TEST(ConformanceSyntax, ChromaRegionsAndTheStripStart) {
    Coder w(stream::version_3_0);
    // Strip 0: pairs 12h (TL: +1, +7), FFh (BL: -1, -1), 21h (BR: +7, +1), 00h (TR).
    w.pair(0x12).mode(3).pair(0xFF).pair(0x21).pair(0x00).luma(0).mode(0);
    // Strip 1: pair 00h, whole block: the chroma predictors stand at (107, 57).
    w.pair(0x00).mode(0).luma(0).mode(0);
    const FramePlanes p = planes_of(stream::version_3_0, {2, 4, 8, 0, 100, 50}, w.bits);
    ASSERT_EQ(p.blocks.size(), 2u);
    EXPECT_EQ(p.blocks[0].u, (Plane{101, 101, 107, 107, 101, 101, 107, 107, 100, 100, 107, 107, 100, 100, 107, 107}));
    EXPECT_EQ(p.blocks[0].v, (Plane{57, 57, 57, 57, 57, 57, 57, 57, 56, 56, 57, 57, 56, 56, 57, 57}));
    EXPECT_EQ(p.blocks[1].u, flat(107));
    EXPECT_EQ(p.blocks[1].v, flat(57));

    // Sixteen pairs 1Fh (+1, -1) from (250, 0): pixel serpentine[i] gets
    // (251 + i, 255 - i) modulo 256.
    Coder s(stream::version_3_0);
    s.pair(0x1F).mode(4);
    for (unsigned i = 1; i < 16; ++i) s.pair(0x1F);
    s.luma(0).mode(0);
    const FramePlanes q = planes_of(stream::version_3_0, {2, 4, 4, 0, 250, 0}, s.bits);
    EXPECT_EQ(q.blocks[0].u, (Plane{251, 2, 3, 10, 252, 1, 4, 9, 253, 0, 5, 8, 254, 255, 6, 7}));
    EXPECT_EQ(q.blocks[0].v, (Plane{255, 248, 247, 240, 254, 249, 246, 241, 253, 250, 245, 242, 252, 251, 244, 243}));
}

// Version 2.0: 13 zero bits start an escape in every code table, mode 3 is
// the two bits 01, whole-block masks cover pixels 0 to 7 first, the 1.1/2.0
// value tables apply and grey frames carry (126, 127).
TEST(ConformanceSyntax, Version20EscapesModesAndMasks) {
    // Block 0: pair 05h by escape (V step +76), mode 0, luma 00h (11111),
    // mode 0.  Block 1: pair 10h (110, U +4), mode 3 (01), three pairs 00h
    // (111), luma by escape as 13 zeros and 03h (step +12), mode 0.
    // Block 2: pair 00h, mode 0, luma E0h (spread 80) with masks 01h then
    // 00h: pixel 7 marked, k 1: entry (309 modulo 256, 20) = (53, 20).
    Coder w(stream::version_2_0);
    w.raw("0000000000000 00000101  1  11111  1");
    w.raw("110  01  111 111 111  0000000000000 00000011  1");
    w.raw("111 1").luma(0xE0).mode(0).mask(0x01).mask(0x00);
    // Block 3: the same with both masks sent by escape, 80h and 00h: pixel 0.
    w.raw("111 1").luma(0xE0).mode(0).raw("0000000000000 10000000  0000000000000 00000000");
    const FramePlanes p = planes_of(stream::version_2_0, {2, 16, 4, 200, 10, 20}, w.bits);
    ASSERT_EQ(p.blocks.size(), 4u);
    EXPECT_EQ(p.blocks[0].y, flat(200));
    EXPECT_EQ(p.blocks[0].u, flat(10));
    EXPECT_EQ(p.blocks[0].v, flat(96));
    EXPECT_EQ(p.blocks[1].u, flat(14));
    EXPECT_EQ(p.blocks[1].v, flat(96));
    EXPECT_EQ(p.blocks[1].y, flat(212));
    Plane y2 = flat(232);
    y2[7] = 159;
    EXPECT_EQ(p.blocks[2].y, y2);
    Plane y3 = flat(232);
    y3[0] = 159;
    EXPECT_EQ(p.blocks[3].y, y3);

    // Luma index 16 steps by -124; 0Ah is 000000000001 and 09h
    // 0000000000001 (the all-zero path closed by a 1), not escapes.
    Bits g;
    g.put("0000000000001 1  000000000001 1");  // 09h (+60), 0Ah (+68)
    const FramePlanes q = planes_of(stream::version_2_0, {1, 8, 4, 10, 0, 0}, g);
    EXPECT_EQ(q.blocks[0].y, flat(70));
    EXPECT_EQ(q.blocks[1].y, flat(138));
    for (const BlockPlanes& b : q.blocks) {
        EXPECT_EQ(b.u, flat(126));
        EXPECT_EQ(b.v, flat(127));
    }
    Coder n(stream::version_2_0);
    n.luma(luma_sym(0, 16)).mode(0);
    EXPECT_EQ(planes_of(stream::version_2_0, {1, 4, 4, 200}, n.bits).blocks[0].y, flat(76));
}

// Version 1.1: plain bytes, no mode bits (colour mode 2 reads no chroma
// mode), whole-block masks of pixels 8 to 15 first.
TEST(ConformanceSyntax, Version11PlainBytesAndReversedMasks) {
    // Block 0: pair 12h (U +4, V +20), luma E0h (spread 80), masks 80h
    // (pixel 8) then 00h.  Block 1: pair FFh (both -4), luma 10h (step -124).
    Bits bits;
    for (uint8_t b : {0x12, 0xE0, 0x80, 0x00, 0xFF, 0x10}) bits.put(b, 8);
    const FramePlanes p = planes_of(stream::version_1_1, {2, 8, 4, 200, 100, 100}, bits);
    ASSERT_EQ(p.blocks.size(), 2u);
    Plane y0 = flat(220);
    y0[8] = 147;
    EXPECT_EQ(p.blocks[0].y, y0);
    EXPECT_EQ(p.blocks[0].u, flat(104));
    EXPECT_EQ(p.blocks[0].v, flat(120));
    EXPECT_EQ(p.blocks[1].y, flat(76));
    EXPECT_EQ(p.blocks[1].u, flat(100));
    EXPECT_EQ(p.blocks[1].v, flat(116));
}

// A damaged version 3.0 stream: a 13-bit peek of 143 to 255 falls on pair
// lookup entries that no code covers; it reads as pair 00h and consumes that
// symbol's four bits, and reading goes on from there.
TEST(ConformanceSyntax, UncoveredPairEntriesReadAsSymbolZero) {
    stream::CodeTable luma_codes;
    ASSERT_TRUE(stream::build_code_table(stream::version_3_0, stream::luma_code_table, luma_codes));
    // A luma symbol whose code starts 011: after four 0 bits the peek is
    // 0 011x xxxx x, between 143 and 255.
    int found = -1;
    for (unsigned s = 0; s < 256 && found < 0; ++s) {
        const unsigned length = luma_codes.length[s];
        if (length >= 3 && (luma_codes.code_word[s] >> (length - 3)) == 0b011) found = static_cast<int>(s);
    }
    ASSERT_GE(found, 0);
    const uint8_t symbol = static_cast<uint8_t>(found);
    Coder w(stream::version_3_0);
    w.raw("0000").luma(symbol).mode(0);
    if (spread_index(symbol) != 0) w.mask(0x00).mask(0x00);
    w.pair(0x11).luma(0x00).mode(0);
    const FramePlanes p = planes_of(stream::version_3_0, {0, 8, 4, 100, 60, 70}, w.bits);
    ASSERT_EQ(p.blocks.size(), 2u);
    EXPECT_EQ(p.blocks[0].u, flat(60));
    EXPECT_EQ(p.blocks[0].v, flat(70));
    // Nothing marked: every pixel at the high level, mean + spread.
    static constexpr std::array<int, 32> steps{0,   1,   3,   6,   10,  15,  21,  28,  38,  45,  55,
                                               66,  78,  91,  105, 120, -121, -106, -92, -79, -67, -56,
                                               -46, -37, -29, -22, -16, -11, -7,  -4,  -2,  -1};
    static constexpr std::array<int, 8> spreads{0, 3, 7, 13, 21, 31, 43, 57};
    const int mean = (100 + steps[luma_index(symbol)] + 256) % 256;
    const uint8_t high = static_cast<uint8_t>(std::min(255, mean + spreads[spread_index(symbol)]));
    EXPECT_EQ(p.blocks[0].y, flat(high)) << "luma symbol " << int{symbol};
    EXPECT_EQ(p.blocks[1].u, flat(61));
    EXPECT_EQ(p.blocks[1].v, flat(71));
    EXPECT_EQ(p.blocks[1].y, flat(static_cast<uint8_t>(mean)));
}

// The luma mode follows the luma symbol wherever its code ends: after a
// damaged peek that no luma code covers (version 3.0, 13-bit values 129 to
// 255: symbol 00h, four bits), after a full 13-bit code, and as the two-bit
// version 2.0 quadrant pattern.
TEST(ConformanceSyntax, LumaModeAfterCodesOfEveryLength) {
    struct Case {
        const char* name;
        uint8_t version;
        const char* bits;
        Plane block0;
        Plane block1;
    };
    const Plane halves{181, 181, 178, 178, 181, 181, 178, 178, 175, 175, 178, 178, 175, 175, 178, 178};
    const Case cases[] = {
        // 0000 then mode 010 (quadrants) and three lumas 00h; then luma 23h,
        // whole block, masks 0Fh, F0h (as in the literal-bits test).
        {"uncovered", stream::version_3_0, "0000 010 1110 1110 1110   11111 1 11111 11101", flat(100),
         Plane{109, 109, 109, 109, 103, 103, 103, 103, 103, 103, 103, 103, 109, 109, 109, 109}},
        // Luma 2Ch (0000010000000: spread 1, step +78), mode 001 (left and
        // right), luma 00h, the left mask 0Fh (pixels 8, 9, 12, 13, k 8); then
        // a flat block.
        {"thirteen bits", stream::version_3_0, "0000010000000 001 1110 11111   1110 1", halves, flat(178)},
        // Version 2.0: luma 00h, mode 01 (quadrants), 0Ah (+68), 09h (+60),
        // 00h; then a flat block.
        {"two-bit mode", stream::version_2_0, "11111 01 000000000001 0000000000001 11111   11111 1",
         Plane{100, 100, 228, 228, 100, 100, 228, 228, 168, 168, 228, 228, 168, 168, 228, 228}, flat(228)},
    };
    for (const Case& c : cases) {
        Bits bits;
        bits.put(c.bits);
        const FramePlanes p = planes_of(c.version, {1, 8, 4, 100}, bits);
        ASSERT_EQ(p.blocks.size(), 2u) << c.name;
        EXPECT_EQ(p.blocks[0].y, c.block0) << c.name;
        EXPECT_EQ(p.blocks[1].y, c.block1) << c.name;
    }
}

// Every flat luma symbol (spread 0) in every luma mode of versions 3.0 and
// 2.0, whatever the length of its code: the block is flat at the stepped
// mean, and a flat block after it starts at the very next bit.
TEST(ConformanceSyntax, EveryFlatLumaSymbolInEveryMode) {
    struct Version {
        uint8_t version;
        unsigned modes;
        std::array<int, 32> steps;
    };
    const Version versions[] = {
        {stream::version_3_0, 5, {0,   1,   3,   6,   10,  15,  21,  28,  38,  45,  55,  66,  78,  91,  105, 120,
                                  -121, -106, -92, -79, -67, -56, -46, -37, -29, -22, -16, -11, -7,  -4,  -2,  -1}},
        {stream::version_2_0, 4, {0,    4,    8,    12,  20,  28,  36,  44,  52,  60,  68,  76,  84,  96,  108, 120,
                                  -124, -112, -100, -88, -80, -72, -64, -56, -48, -40, -32, -24, -16, -12, -8,  -4}},
    };
    for (const Version& v : versions) {
        FrameDecoder decoder;
        ASSERT_TRUE(decoder.set_version(v.version));
        for (unsigned symbol = 0; symbol < 32; ++symbol) {
            for (uint8_t mode = 0; mode < v.modes; ++mode) {
                static constexpr std::array<unsigned, 5> values{1, 2, 2, 4, 16};
                Coder w(v.version);
                w.luma(static_cast<uint8_t>(symbol)).mode(mode);
                for (unsigned i = 1; i < values[mode]; ++i) w.luma(0x00);
                w.luma(0x00).mode(0);
                FramePlanes p;
                ASSERT_EQ(decoder.decode_record(record_of(v.version, {1, 8, 4, 100}, w.bits), &p, OutputVariant::grey,
                                                nullptr),
                          FrameStatus::decoded);
                const uint8_t mean = static_cast<uint8_t>(100 + v.steps[symbol]);
                EXPECT_EQ(p.blocks[0].y, flat(mean)) << std::hex << int{v.version} << " symbol " << symbol << " mode " << int{mode};
                EXPECT_EQ(p.blocks[1].y, flat(mean)) << std::hex << int{v.version} << " symbol " << symbol << " mode " << int{mode};
            }
        }
    }
}

// The longest blocks each version can send, followed by a small block that
// must start at the very next bit.
TEST(ConformanceSyntax, LongestBlocksKeepStep) {
    // Version 3.0: sixteen pairs 05h (0000010001100: V +55) and sixteen
    // lumas 2Ch (0000010000000: step +78), 423 bits; then pair 00h, luma 00h.
    Bits v3;
    v3.put("0000010001100 011");
    for (unsigned i = 1; i < 16; ++i) v3.put("0000010001100");
    v3.put("0000010000000 011");
    for (unsigned i = 1; i < 16; ++i) v3.put("0000010000000");
    v3.put("1111 1 1110 1");
    const FramePlanes p = planes_of(stream::version_3_0, {2, 8, 4, 0, 30, 0}, v3);
    ASSERT_EQ(p.blocks.size(), 2u);
    EXPECT_EQ(p.blocks[0].u, flat(30));
    EXPECT_EQ(p.blocks[0].v, (Plane{55, 184, 239, 112, 110, 129, 38, 57, 165, 74, 93, 2, 220, 19, 148, 203}));
    EXPECT_EQ(p.blocks[0].y, (Plane{78, 112, 190, 224, 156, 34, 12, 146, 234, 212, 90, 68, 56, 134, 168, 246}));
    EXPECT_EQ(p.blocks[1].v, flat(112));
    EXPECT_EQ(p.blocks[1].y, flat(224));

    // Version 2.0: four escaped pairs 05h (V +76), mode 01, four escaped
    // lumas E0h (spread 80, step 0), mode 01, both quadrant masks 5Bh
    // (00000000001): TL and TR two of four marked (k 8: 80, 80), BL and BR
    // three (k 12: below 80 x 9459 / 16384 = 46, above 80 x 16384 / 9459 =
    // 138).  Then pair 00h, luma 00h.
    Bits v2;
    v2.put("0000000000000 00000101  01");
    for (unsigned i = 1; i < 4; ++i) v2.put("0000000000000 00000101");
    v2.put("0000000000000 11100000  01");
    for (unsigned i = 1; i < 4; ++i) v2.put("0000000000000 11100000");
    v2.put("00000000001 00000000001   111 1 11111 1");
    const FramePlanes q = planes_of(stream::version_2_0, {2, 8, 4, 100, 30, 0}, v2);
    ASSERT_EQ(q.blocks.size(), 2u);
    EXPECT_EQ(q.blocks[0].u, flat(30));
    EXPECT_EQ(q.blocks[0].v, (Plane{76, 76, 48, 48, 76, 76, 48, 48, 152, 152, 228, 228, 152, 152, 228, 228}));
    EXPECT_EQ(q.blocks[0].y, (Plane{180, 20, 180, 20, 180, 20, 180, 20, 54, 238, 54, 238, 54, 54, 54, 54}));
    EXPECT_EQ(q.blocks[1].v, flat(48));
    EXPECT_EQ(q.blocks[1].y, flat(100));
}

// A frame narrower than four pixels has no block in its strips.
TEST(ConformanceSyntax, FramesNarrowerThanABlock) {
    Bits bits;
    bits.put("1110 1");
    FrameDecoder decoder;
    ASSERT_TRUE(decoder.set_version(stream::version_3_0));
    FramePlanes planes;
    Surface surface;
    EXPECT_EQ(decoder.decode_record(record_of(stream::version_3_0, {1, 3, 8, 200}, bits), &planes,
                                    OutputVariant::grey, &surface),
              FrameStatus::decoded);
    EXPECT_TRUE(planes.blocks.empty());
    EXPECT_EQ(surface.bytes, std::vector<uint8_t>(3 * 8, 0));
}

// The reader at the ring's last bit reads on from the mirror and wraps.
TEST(ConformanceSyntax, ReaderAtTheRingEnd) {
    std::vector<uint8_t> ring(ring_bytes + ring_mirror_bytes, 0);
    ring[ring_bytes - 1] = 0x01;  // last bit 1
    ring[0] = 0xA5;
    ring[1] = 0x3C;
    for (unsigned i = 0; i < ring_mirror_bytes; ++i) ring[ring_bytes + i] = ring[i];
    BitReader r;
    r.start(ring.data(), 0);
    r.position = ring_bytes - 1;
    r.bit_offset = 7;
    // 1, then A5h, then 3Ch's top four bits: 1 1010 0101 0011.
    EXPECT_EQ(r.peek_bits(13), 0b1101001010011u);
    EXPECT_EQ(r.peek_bits(21), 0b110100101001111000000u);
    StripBitCache cache(r);
    EXPECT_EQ(cache.peek_bits(13), 0b1101001010011u);
    r.skip_bits(5);
    EXPECT_EQ(r.position, 0);
    EXPECT_EQ(r.bit_offset, 4);
    cache.skip_bits(5);
    BitReader stored = r;
    cache.store(stored);
    EXPECT_EQ(stored.position, 0);
    EXPECT_EQ(stored.bit_offset, 4);
}

// ---------------------------------------------------------------------------
// Colour output tables and palettes

TEST(ConformanceTables, PaletteFormCheckEntries) {
    display::OutputTables t;
    display::build_output_tables(0x101, t);
    const auto& p = t.palette_form;
    struct Entry {
        unsigned index;
        uint32_t red, green, blue;  // variants 0..3 in bytes 0..3
    };
    const Entry entries[] = {
        {0, 0, 0, 0},
        {227, 0x20202040, 0x0C080C0C, 0},
        {300, 0x60606080, 0x14141414, 0x01010001},
        {482, 0xE0E0E0E0, 0x1C1C1C1C, 0x03030303},
        {559, 0xE0E0E0E0, 0x1C1C1C1C, 0x03030303},
        // Green 48: q 5 (a 3, b 2): 1, 1, 1, 2.
        {170, 0, 0x08040404, 0},
        // Red 96: q 10 (a 5, b 5): 3, 2, 3, 2; green 153: q 17 (a 9, b 8):
        // 4, 4, 4, 5; blue 48: q 2 (a 1, b 1): 1, 0, 1, 0.
        {275, 0x40604060, 0x14101010, 0x00010001},
    };
    for (const Entry& e : entries) {
        EXPECT_EQ(p.red_table[e.index], e.red) << e.index;
        EXPECT_EQ(p.green_table[e.index], e.green) << e.index;
        EXPECT_EQ(p.blue_table[e.index], e.blue) << e.index;
    }
}

TEST(ConformanceTables, DirectFormCheckPixels) {
    display::OutputTables t;
    display::build_output_tables(0x111, t);
    const auto& d = t.direct_form;
    struct Entry {
        unsigned index;
        std::array<uint16_t, 4> pixels;
    };
    const Entry entries[] = {
        {0, {0, 0, 0, 0}},
        {230, {0x3B61, 0x3360, 0x3360, 0x3360}},
        {300, {0x7DA9, 0x7D89, 0x7D89, 0x7DA9}},
        {482, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}},
        {559, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}},
    };
    for (const Entry& e : entries) {
        for (unsigned k = 0; k < 4; ++k) {
            const unsigned i = e.index;
            const uint16_t pixel = static_cast<uint16_t>(d.red_table[k][i] << 8 | d.green_table[3 - k][i] | d.blue_table[k][i]);
            EXPECT_EQ(pixel, e.pixels[k]) << i << " variant " << k;
        }
    }
    // The top levels are never raised: red 255 (base 248), green 255 (63), blue 255 (31).
    EXPECT_EQ(d.red_table[0][179 + 255], 248);
    EXPECT_EQ(d.green_table[0][122 + 255], 63 << 5);
    EXPECT_EQ(d.blue_table[0][227 + 255], 31);
    // Red 250: base 248 is the top, so fraction 2 raises nothing.
    EXPECT_EQ(d.red_table[0][179 + 250], 248);
}

TEST(ConformanceTables, Palettes) {
    display::PaletteTable colour, grey;
    display::build_palette(false, colour);
    display::build_palette(true, grey);
    struct Entry {
        unsigned index;
        std::array<uint8_t, 3> colour, grey;
    };
    const Entry entries[] = {
        {0, {0, 0, 0}, {0, 0, 0}},
        {63, {9, 63, 63}, {63, 63, 63}},
        {64, {18, 0, 0}, {0, 0, 0}},
        {0x45, {18, 9, 21}, {0, 0, 0}},
        {31, {0, 63, 63}, {31, 31, 31}},
        {255, {63, 63, 63}, {0, 0, 0}},
    };
    for (const Entry& e : entries) {
        EXPECT_EQ((std::array<uint8_t, 3>{colour.red(e.index), colour.green(e.index), colour.blue(e.index)}), e.colour)
            << e.index;
        EXPECT_EQ((std::array<uint8_t, 3>{grey.red(e.index), grey.green(e.index), grey.blue(e.index)}), e.grey)
            << e.index;
    }
}

// ---------------------------------------------------------------------------
// Pixels

uint16_t word_at(const Surface& s, unsigned line, unsigned pixel) {
    const std::size_t at = std::size_t{line} * s.pitch + 2 * pixel;
    return static_cast<uint16_t>(s.bytes[at] | s.bytes[at + 1] << 8);
}

// A grey frame (neutral terms) in the colour variants: each pixel takes the
// variant (column mod 2) + 2 (row mod 2) of the tables, green the opposite
// one in high colour.
TEST(ConformancePixels, VariantsByPosition) {
    Bits bits;
    bits.put("1110 1");  // luma 00h, whole block
    // Y 48, palette: red 227 (40h, 20h, 20h, 20h), green 170 (04h, 04h, 04h,
    // 08h), blue 275 (1, 0, 1, 0): pixels 45h, 24h, 25h, 28h.
    const Surface p = surface_of(stream::version_3_0, {1, 4, 4, 48}, bits, OutputVariant::palette_colour);
    const std::vector<uint8_t> palette{0x45, 0x24, 0x45, 0x24, 0x25, 0x28, 0x25, 0x28,
                                       0x45, 0x24, 0x45, 0x24, 0x25, 0x28, 0x25, 0x28};
    EXPECT_EQ(p.bytes, palette);
    // Y 51, high colour: red 51 (38h, 30h, 30h, 30h), green 51 (13, 12, 13,
    // 13), blue 51 (7, 6, 6, 6): pixels 39A7h, 31A6h, 3186h, 31A6h.
    const Surface h = surface_of(stream::version_3_0, {1, 4, 4, 51}, bits, OutputVariant::high_colour);
    for (unsigned r = 0; r < 4; ++r) {
        const std::array<uint16_t, 4> row = r % 2 == 0 ? std::array<uint16_t, 4>{0x39A7, 0x31A6, 0x39A7, 0x31A6}
                                                       : std::array<uint16_t, 4>{0x3186, 0x31A6, 0x3186, 0x31A6};
        for (unsigned c = 0; c < 4; ++c) EXPECT_EQ(word_at(h, r, c), row[c]) << r << "," << c;
    }
    // Grey: Y 0 gives 0; 131 gives 32 everywhere; 255 gives 62 but 63 in variant 2.
    struct Case {
        uint8_t y;
        uint8_t v0, v1, v2, v3;
    };
    for (const Case& c : {Case{0, 0, 0, 0, 0}, Case{131, 32, 32, 32, 32}, Case{255, 62, 62, 63, 62},
                          Case{60, 14, 15, 15, 14}}) {
        const Surface g = surface_of(stream::version_3_0, {1, 4, 4, c.y}, bits, OutputVariant::grey);
        const std::vector<uint8_t> expected{c.v0, c.v1, c.v0, c.v1, c.v2, c.v3, c.v2, c.v3,
                                            c.v0, c.v1, c.v0, c.v1, c.v2, c.v3, c.v2, c.v3};
        EXPECT_EQ(g.bytes, expected) << int{c.y};
    }
}

// The colour terms at the edges of both sets, seen in high colour pixels.
TEST(ConformancePixels, ColourTermsAtTheEdges) {
    // Version 3.0, pair (255, 255): red term 356, blue 453, green -14 taken
    // as 0.  Y 0: red sum 356 (R 177: B0h), green 0, blue 453 (B 226: 28,
    // raised to 29 in variant 0).  Y 200 (step -56): red and blue past the
    // tables' ends at their brightest; green sum 200 (G 78: 19, raised to 20
    // in variants 0 and 3).
    Bits bits;
    bits.put("1111 1110 1");  // pair 00h, luma 00h, mode 0
    Coder more(stream::version_3_0);
    more.bits = bits;
    more.pair(0x00).luma(luma_sym(0, 21)).mode(0);
    const Surface s = surface_of(stream::version_3_0, {0, 8, 4, 0, 255, 255}, more.bits, OutputVariant::high_colour);
    const std::array<uint16_t, 4> dark{0xB01D, 0xB01C, 0xB01C, 0xB01C};
    const std::array<uint16_t, 4> bright{0xFA9F, 0xFA7F, 0xFA7F, 0xFA9F};
    for (unsigned r = 0; r < 4; ++r) {
        for (unsigned c = 0; c < 4; ++c) {
            const unsigned k = c % 2 + 2 * (r % 2);
            EXPECT_EQ(word_at(s, r, c), dark[k]) << r << "," << c;
            EXPECT_EQ(word_at(s, r, 4 + c), bright[k]) << r << "," << c;
        }
    }
    // The same two blocks in palette colour.  Y 0: R 177 (q 20: A0h), G 0,
    // B 226 (q 11, a 6, b 5: 3, 2, 3, 3): A3h, A2h, A3h, A3h.  Y 200: R 255
    // (E0h), G 78 (q 8: 2 in every variant, 08h), blue sum 653, past the
    // display tables, B 255 (03h): EBh everywhere.
    const Surface p = surface_of(stream::version_3_0, {0, 8, 4, 0, 255, 255}, more.bits, OutputVariant::palette_colour);
    const std::array<uint8_t, 4> dark_index{0xA3, 0xA2, 0xA3, 0xA3};
    for (unsigned r = 0; r < 4; ++r) {
        for (unsigned c = 0; c < 4; ++c) {
            EXPECT_EQ(p.bytes[r * p.pitch + c], dark_index[c % 2 + 2 * (r % 2)]) << r << "," << c;
            EXPECT_EQ(p.bytes[r * p.pitch + 4 + c], 0xEB) << r << "," << c;
        }
    }
    // Version 2.0, pair (0, 0), Y 0: red sum 306 (R 127), green 32 (G 0),
    // blue 353 (B 126): pixels 8010h, 780Fh, 8010h, 8010h.
    Bits v2;
    v2.put("111 11111 1");
    const Surface t = surface_of(stream::version_2_0, {0, 4, 4, 0, 0, 0}, v2, OutputVariant::high_colour);
    const std::array<uint16_t, 4> legacy{0x8010, 0x780F, 0x8010, 0x8010};
    for (unsigned r = 0; r < 4; ++r) {
        for (unsigned c = 0; c < 4; ++c) EXPECT_EQ(word_at(t, r, c), legacy[c % 2 + 2 * (r % 2)]) << r << "," << c;
    }
}

// Each pixel takes the colour terms of the pair that covers it: halves of a
// block in chroma modes 1 and 2, seen in high colour.
TEST(ConformancePixels, ChromaHalvesColourTheirOwnPixels) {
    // First pair 00h keeps (128, 128): Y 100 in every channel: pixels 6B2Dh,
    // 632Ch, 632Ch, 6B2Dh.  Second pair 70h: U 240: blue term 426 (B 255),
    // green 174 - 91 = 83 (G 61), red 179 (R 100): 69FFh, 61FFh, 61FFh, 6A1Fh.
    const std::array<uint16_t, 4> neutral{0x6B2D, 0x632C, 0x632C, 0x6B2D};
    const std::array<uint16_t, 4> blue{0x69FF, 0x61FF, 0x61FF, 0x6A1F};
    for (uint8_t mode : {uint8_t{1}, uint8_t{2}}) {
        Coder w(stream::version_3_0);
        w.pair(0x00).mode(mode).pair(0x70).luma(0x00).mode(0);
        const Surface s = surface_of(stream::version_3_0, {2, 4, 4, 100, 128, 128}, w.bits, OutputVariant::high_colour);
        for (unsigned r = 0; r < 4; ++r) {
            for (unsigned c = 0; c < 4; ++c) {
                const bool second = mode == 1 ? r >= 2 : c >= 2;
                const unsigned k = c % 2 + 2 * (r % 2);
                EXPECT_EQ(word_at(s, r, c), second ? blue[k] : neutral[k]) << int{mode} << ": " << r << "," << c;
            }
        }
    }
}

// Grey frames of every version show all three channels at Y: the neutral
// pairs (128, 128) and (126, 127) give the terms 227, 179 and 122.
TEST(ConformancePixels, GreyFramesOfEveryVersionShowEqualChannels) {
    struct Case {
        uint8_t version;
        const char* bits;  // one block, luma 00h, mode 0
    };
    for (const Case& c : {Case{stream::version_3_0, "1110 1"}, Case{stream::version_2_0, "11111 1"},
                          Case{stream::version_1_1, "00000000"}}) {
        Bits bits;
        bits.put(c.bits);
        const Surface s = surface_of(c.version, {1, 4, 4, 51, 0, 0}, bits, OutputVariant::high_colour);
        const std::array<uint16_t, 4> expected{0x39A7, 0x31A6, 0x3186, 0x31A6};
        for (unsigned r = 0; r < 4; ++r) {
            for (unsigned col = 0; col < 4; ++col) {
                EXPECT_EQ(word_at(s, r, col), expected[col % 2 + 2 * (r % 2)]) << std::hex << int{c.version};
            }
        }
    }
}

// 65,536-colour modes draw high colour whatever B says; B picks grey only in
// 256-colour modes; X the doubled form of each.
TEST(ConformancePixels, OutputVariantPerFrame) {
    struct Case {
        uint16_t mode;
        bool black_and_white, xpand;
        OutputVariant expected;
    };
    const Case cases[] = {
        {0x101, false, false, OutputVariant::palette_colour},
        {0x105, false, true, OutputVariant::palette_colour_doubled},
        {0x103, true, false, OutputVariant::grey},
        {0x101, true, true, OutputVariant::grey_doubled},
        {0x111, true, false, OutputVariant::high_colour},
        {0x117, true, true, OutputVariant::high_colour_doubled},
        {0x114, false, false, OutputVariant::high_colour},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(choose_variant(c.mode, c.black_and_white, c.xpand), c.expected) << std::hex << c.mode;
    }
}

// ---------------------------------------------------------------------------
// Doubled output

// A version 3.0 grey frame of 2 x 2 blocks, luma:
//   strip 0: block A left half 0, right half 120; block B flat 255
//   strip 1: block C top half 120, bottom half 255; block D flat 0
Bits two_by_two_grey_frame() {
    Coder w(stream::version_3_0);
    w.luma(luma_sym(0, 0)).mode(2).luma(luma_sym(0, 15));  // 0, 120
    w.luma(luma_sym(0, 16)).mode(0);                       // 255
    w.luma(luma_sym(0, 15)).mode(1).luma(luma_sym(0, 16));  // from 0 (block A): 120, 255
    w.luma(luma_sym(0, 1)).mode(0);                        // 0
    return w.bits;
}

// Grey indices used below (variants 0..3): Y 0: 0 0 0 0; 60: 14 15 15 14;
// 120: 29 29 30 29; 127: 31 all; 187: 45 46 46 45; 255: 62 62 63 62.
TEST(ConformanceDoubled, GreyInterpolatesAcrossBlocksAndStrips) {
    const Surface s = surface_of(stream::version_3_0, {1, 8, 8, 0}, two_by_two_grey_frame(), OutputVariant::grey_doubled);
    ASSERT_EQ(s.width, 16u);
    ASSERT_EQ(s.height, 16u);
    using Line = std::array<uint8_t, 16>;
    const Line even_ab{0, 0, 0, 0, 0, 15, 29, 29, 29, 46, 62, 62, 62, 62, 62, 62};
    const Line odd_ab{0, 0, 0, 0, 0, 14, 30, 29, 30, 45, 63, 62, 63, 62, 63, 62};
    const Line mid_ab{0, 0, 0, 0, 0, 14, 29, 29, 29, 45, 62, 62, 62, 62, 62, 62};
    const std::array<Line, 16> expected{{
        even_ab,  // first strip: its own first line stands above
        even_ab,
        even_ab,
        mid_ab,
        odd_ab,
        mid_ab,
        even_ab,
        mid_ab,
        odd_ab,  // strip 1 line 0: the last interpolated line of the strip above
        {14, 14, 14, 14, 14, 21, 29, 29, 29, 30, 31, 31, 31, 31, 31, 31},
        {29, 29, 29, 29, 29, 29, 29, 29, 29, 15, 0, 0, 0, 0, 0, 0},
        {29, 29, 29, 29, 29, 29, 29, 29, 29, 14, 0, 0, 0, 0, 0, 0},
        {30, 29, 30, 29, 30, 29, 30, 29, 30, 14, 0, 0, 0, 0, 0, 0},
        {46, 45, 46, 45, 46, 45, 46, 45, 46, 22, 0, 0, 0, 0, 0, 0},
        {62, 62, 62, 62, 62, 62, 62, 62, 62, 31, 0, 0, 0, 0, 0, 0},
        {62, 62, 62, 62, 62, 62, 62, 62, 62, 31, 0, 0, 0, 0, 0, 0},
    }};
    for (unsigned j = 0; j < 16; ++j) {
        for (unsigned k = 0; k < 16; ++k) {
            EXPECT_EQ(s.bytes[j * s.pitch + k], expected[j][k]) << "line " << j << " column " << k;
        }
    }
}

// Two blocks side by side, grey: the left block's last column is first shown
// at the right block's first output column.  Block A: sixteen values, columns
// 0 to 2 at 0 and column 3 at 255; block B flat 255.
TEST(ConformanceDoubled, GreyShowsTheLastColumnInTheNextBlock) {
    Coder w(stream::version_3_0);
    w.luma(0x00).mode(4);
    // Serpentine: columns 0, 1 and 2 stay at 0, pixel 15 steps by -1, then 0.
    for (unsigned i = 1; i < 16; ++i) w.luma(i == 12 ? luma_sym(0, 31) : luma_sym(0, 0));
    w.luma(0x00).mode(0);
    const Surface s = surface_of(stream::version_3_0, {1, 8, 4, 0}, w.bits, OutputVariant::grey_doubled);
    // Rows 0, 2 (variants 0, 1): A: 0 0 0 0 0 0 0 31 (avg 127); B: 62 all.
    // Rows 1, 3 (variants 2, 3): A the same; B: 63 62 63 62 ...
    using Line = std::array<uint8_t, 16>;
    const Line even{0, 0, 0, 0, 0, 0, 0, 31, 62, 62, 62, 62, 62, 62, 62, 62};
    const Line odd{0, 0, 0, 0, 0, 0, 0, 31, 63, 62, 63, 62, 63, 62, 63, 62};
    const Line mid{0, 0, 0, 0, 0, 0, 0, 31, 62, 62, 62, 62, 62, 62, 62, 62};
    const std::array<Line, 8> expected{even, even, even, mid, odd, mid, even, mid};
    for (unsigned j = 0; j < 8; ++j) {
        for (unsigned k = 0; k < 16; ++k) EXPECT_EQ(s.bytes[j * s.pitch + k], expected[j][k]) << j << "," << k;
    }
}

// High colour pixel of a grey version 3.0 sample (neutral terms: each
// channel is Y) for dither variant k, from the 5-6-5 table rules.
uint16_t grey_high_colour(uint8_t y, unsigned k) {
    static constexpr std::array<unsigned, 4> eighth{2, 8, 6, 4}, quarter{1, 4, 3, 2};
    const unsigned red = (y & 0xF8u) + ((y & 7u) >= eighth[k] && (y & 0xF8u) != 248 ? 8 : 0);
    const unsigned g = 3 - k;
    const unsigned green = (y >> 2) + ((y & 3u) >= quarter[g] && (y >> 2) != 63 ? 1 : 0);
    const unsigned blue = (y >> 3) + ((y & 7u) >= eighth[k] && (y >> 3) != 31 ? 1 : 0);
    return static_cast<uint16_t>(red << 8 | green << 5 | blue);
}

TEST(ConformanceDoubled, HighColourInterpolatesLuma) {
    ASSERT_EQ(grey_high_colour(51, 0), 0x39A7);
    ASSERT_EQ(grey_high_colour(51, 2), 0x3186);
    const Surface s =
        surface_of(stream::version_3_0, {1, 8, 8, 0}, two_by_two_grey_frame(), OutputVariant::high_colour_doubled);
    ASSERT_EQ(s.width, 16u);
    ASSERT_EQ(s.height, 16u);
    // Luma of every output pixel.  Source pixels stand on the odd lines and
    // columns; the first strip's line 0 averages row 0 with itself doubled.
    using Line = std::array<uint8_t, 16>;
    const Line row_ab{0, 0, 0, 0, 60, 120, 120, 120, 187, 255, 255, 255, 255, 255, 255, 255};
    const std::array<Line, 16> luma{{
        {0, 0, 0, 0, 90, 120, 120, 120, 221, 255, 255, 255, 255, 255, 255, 255},
        row_ab, row_ab, row_ab, row_ab, row_ab, row_ab, row_ab,
        {60, 60, 60, 60, 90, 120, 120, 120, 123, 127, 127, 127, 127, 127, 127, 127},
        {120, 120, 120, 120, 120, 120, 120, 120, 60, 0, 0, 0, 0, 0, 0, 0},
        {120, 120, 120, 120, 120, 120, 120, 120, 60, 0, 0, 0, 0, 0, 0, 0},
        {120, 120, 120, 120, 120, 120, 120, 120, 60, 0, 0, 0, 0, 0, 0, 0},
        {187, 187, 187, 187, 187, 187, 187, 187, 93, 0, 0, 0, 0, 0, 0, 0},
        {255, 255, 255, 255, 255, 255, 255, 255, 127, 0, 0, 0, 0, 0, 0, 0},
        {255, 255, 255, 255, 255, 255, 255, 255, 127, 0, 0, 0, 0, 0, 0, 0},
        {255, 255, 255, 255, 255, 255, 255, 255, 127, 0, 0, 0, 0, 0, 0, 0},
    }};
    for (unsigned j = 0; j < 16; ++j) {
        for (unsigned k = 0; k < 16; ++k) {
            EXPECT_EQ(word_at(s, j, k), grey_high_colour(luma[j][k], k % 2 + 2 * (j % 2)))
                << "line " << j << " column " << k << " luma " << int{luma[j][k]};
        }
    }
}

// Palette colour doubled repeats each pixel as its four variants, with no
// interpolation: Y 48 gives 45h, 24h over 25h, 28h.
TEST(ConformanceDoubled, PaletteColourRepeatsEachPixel) {
    Coder w(stream::version_3_0);
    w.luma(luma_sym(0, 0)).mode(2).luma(luma_sym(0, 16));  // left 48, right 48 - 121 = 183
    const Surface s = surface_of(stream::version_3_0, {1, 4, 4, 48}, w.bits, OutputVariant::palette_colour_doubled);
    ASSERT_EQ(s.width, 8u);
    // Y 183: red 362 (R 183, q 20: 5 5 5 5 -> A0h), green 305 (G 183, q 20:
    // 5 5 5 5 -> 14h), blue 410 (B 183, q 9: a 5, b 4: 3 2 2 2).
    const std::array<uint8_t, 4> left{0x45, 0x24, 0x25, 0x28};
    const std::array<uint8_t, 4> right{0xB7, 0xB6, 0xB6, 0xB6};
    for (unsigned j = 0; j < 8; ++j) {
        for (unsigned k = 0; k < 8; ++k) {
            const unsigned variant = k % 2 + 2 * (j % 2);
            EXPECT_EQ(s.bytes[j * s.pitch + k], k < 4 ? left[variant] : right[variant]) << j << "," << k;
        }
    }
}

// ---------------------------------------------------------------------------
// Strips against the line length

class ConformanceStrip : public ::testing::Test {
protected:
    void SetUp() override {
        display::build_output_tables(0x101, *output);
        build_fixed_tables(*output, *fixed);
        ASSERT_TRUE(build_version_tables(stream::version_3_0, *fixed, *values));
        decoder.fixed = fixed.get();
        decoder.values = values.get();
    }
    // Grey frame bits into the ring after the header.
    void load(const Bits& bits) {
        ring.fill(0);
        std::copy(bits.bytes().begin(), bits.bytes().end(), ring.begin() + bitstream_start);
    }
    void begin(uint16_t width, uint16_t height, OutputVariant variant) {
        stream::FrameHeader h;
        h.colour_mode = 1;
        h.width = width;
        h.height = height;
        begin_frame(decoder, ring.data(), h);
        decoder.variant = variant;
    }
    StripContext context(uint8_t* strip, uint16_t pitch, uint16_t width, bool first) const {
        StripContext c;
        c.strip = strip;
        c.pitch = pitch;
        c.line_bytes = pitch;
        c.current_line = 0;
        c.first_strip_flag = first;
        c.width = width;
        return c;
    }

    std::unique_ptr<display::OutputTables> output = std::make_unique<display::OutputTables>();
    std::unique_ptr<FixedTables> fixed = std::make_unique<FixedTables>();
    std::unique_ptr<VersionTables> values = std::make_unique<VersionTables>();
    std::array<uint8_t, ring_bytes + ring_mirror_bytes> ring{};
    StripDecoder decoder;
};

// Blocks go on to the next position only while the block there still fits
// in the line, so none is written past the line's end even when the pitch is
// not a whole number of blocks.
TEST_F(ConformanceStrip, BlocksNeverPassTheLineEnd) {
    // Flat blocks 0, 120, 255, 254 (grey indices: 0; 29 29 30 29; 62 62 63 62; 62).
    Coder w(stream::version_3_0);
    w.luma(luma_sym(0, 0)).mode(0).luma(luma_sym(0, 15)).mode(0);
    w.luma(luma_sym(0, 16)).mode(0).luma(luma_sym(0, 31)).mode(0);
    load(w.bits);
    begin(16, 4, OutputVariant::grey);
    std::vector<uint8_t> area(4 * 10 + 6, 0xEE);
    decode_strip(decoder, context(area.data(), 10, 16, true));
    // Positions 0 and 4 fit in a 10-byte line; blocks 1 to 3 all go to 4,
    // the last of them showing; bytes 8 and 9 of every line stay untouched.
    const std::vector<uint8_t> line{0, 0, 0, 0, 62, 62, 62, 62, 0xEE, 0xEE};
    for (unsigned r = 0; r < 4; ++r) {
        EXPECT_EQ(std::vector<uint8_t>(area.begin() + 10 * r, area.begin() + 10 * r + 10), line) << r;
    }
    EXPECT_EQ(std::vector<uint8_t>(area.begin() + 40, area.end()), std::vector<uint8_t>(6, 0xEE));
}

// A doubled frame wider than the line: the blocks beyond it are drawn at the
// last position that fits, each with the one before it as left neighbour.
TEST_F(ConformanceStrip, WideDoubledFrameDrawsItsLastBlockAtTheLastPosition) {
    Coder w(stream::version_3_0);
    w.luma(luma_sym(0, 0)).mode(0).luma(luma_sym(0, 15)).mode(0);   // 0, 120
    w.luma(luma_sym(0, 16)).mode(0).luma(luma_sym(0, 31)).mode(0);  // 255, 254
    load(w.bits);
    begin(16, 4, OutputVariant::grey_doubled);
    std::vector<uint8_t> area(8 * 16, 0xEE);
    decode_strip(decoder, context(area.data(), 16, 16, true));
    // Bytes 8..15: block 3 (254, grey 62 in every variant) with block 2's
    // last column (255) on its left: odd source rows start with variant 2
    // of 255, 63.  Output line 4 is source row 1's own line.
    for (unsigned j = 0; j < 8; ++j) {
        for (unsigned k = 0; k < 8; ++k) {
            EXPECT_EQ(area[j * 16 + 8 + k], j == 4 && k == 0 ? 63 : 62) << j << "," << k;
        }
    }
    // Bytes 0..7: block 0, flat 0.
    for (unsigned j = 0; j < 8; ++j) {
        for (unsigned k = 0; k < 8; ++k) EXPECT_EQ(area[j * 16 + k], 0) << j << "," << k;
    }
}

}  // namespace
}  // namespace kaz::decoder
