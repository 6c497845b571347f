// The block grammar's test fixture: one block parsed from a bitstream through
// the strip's bit cache, or blocks read in a row through any reader.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "decoder/block_syntax.h"
#include "decoder/strip_bit_cache.h"
#include "stream_writer.h"
#include "tables_fixture.h"
namespace kaz::decoder::block_syntax_testing {

using testing::BitString;
using testing::SymbolWriter;

struct Parsed {
    BlockSyntax syntax;
    unsigned bits = 0;  // consumed
};

class BlockSyntaxTest : public ::testing::Test {
protected:
    const VersionTables& tables(uint8_t version) {
        auto& t = built_[version];
        if (!t) t = std::make_unique<testing::DecoderTables>(version);
        return *t->values;
    }

    // Parses one block from the start of the bitstream with the block
    // grammar the strip loop runs, over the strip's bit cache.
    Parsed parse(uint8_t version, uint16_t colour_mode, const BitString& bits) {
        ring_.fill(0);
        std::copy(bits.bytes().begin(), bits.bytes().end(), ring_.begin() + bitstream_start);
        BitReader start;
        start.start(ring_.data());
        StripBitCache cache(start);
        const VersionTables& t = tables(version);
        Parsed p;
        Record record{p.syntax, colour_mode};
        const auto read = [&]<uint16_t mode, uint8_t v>() { read_block<mode, v>(cache, t, p.syntax, record); };
        switch (colour_mode) {
        case colour_grey: in_version<colour_grey>(version, read); break;
        case colour_modes: in_version<colour_modes>(version, read); break;
        default: in_version<colour_single_pair>(version, read); break;
        }
        cache.store(start);
        p.bits = (start.position - bitstream_start) * 8u + start.bit_offset;
        return p;
    }

    // Calls `f.template operator()<mode, version>()` with the run-time
    // version as a template argument.
    template <uint16_t mode, class F>
    static void in_version(uint8_t version, const F& f) {
        switch (version) {
        case stream::version_1_1: f.template operator()<mode, stream::version_1_1>(); break;
        case stream::version_2_0: f.template operator()<mode, stream::version_2_0>(); break;
        default: f.template operator()<mode, stream::version_3_0>(); break;
        }
    }

    // The same in each colour mode in turn.
    template <class F>
    static void in_each_mode(uint8_t version, const F& f) {
        in_version<colour_grey>(version, f);
        in_version<colour_single_pair>(version, f);
        in_version<colour_modes>(version, f);
    }

    // A reader's position in bits from the ring's start.
    static unsigned bit_position(const BitReader& r) { return r.position * 8u + r.bit_offset; }
    static unsigned bit_position(const StripBitCache& cache) {
        BitReader r;
        cache.store(r);
        return bit_position(r);
    }

    // Reads `blocks` blocks one after the other from the ring as the strip
    // loop does, through `reader`; the syntax and position after each.
    template <uint16_t mode, uint8_t version, class Reader>
    std::vector<std::pair<BlockSyntax, unsigned>> read_blocks(Reader& reader, const VersionTables& t,
                                                              unsigned blocks, const auto& position) {
        std::vector<std::pair<BlockSyntax, unsigned>> out;
        for (unsigned b = 0; b < blocks; ++b) {
            BlockSyntax syntax;
            Record record{syntax, mode};
            read_block<mode, version>(reader, t, syntax, record);
            out.emplace_back(syntax, position());
        }
        return out;
    }

    // What the grammar hands over, as the block's whole syntax.
    struct Record {
        BlockSyntax& out;
        uint16_t colour_mode;

        template <uint8_t layout>
        void two_level(uint8_t pair, bool chroma_regions, const BlockSyntax& syntax,
                       const std::array<uint8_t, 4>& luma, uint8_t first_mask, uint8_t second_mask) {
            if (!chroma_regions) {
                out.chroma_mode = mode_whole;
                out.pair_count = colour_mode == colour_grey ? 0 : 1;
                out.pairs[0] = colour_mode == colour_grey ? 0 : pair;
            } else {
                EXPECT_EQ(&syntax, &out);
            }
            out.luma_mode = layout;
            out.luma_count = mode_value_count[layout];
            for (unsigned i = 0; i < out.luma_count; ++i) out.luma[i] = luma[i];
            out.masks = {first_mask, second_mask};
        }
        void general(const BlockSyntax& syntax) { EXPECT_EQ(&syntax, &out); }
    };

    std::array<std::unique_ptr<testing::DecoderTables>, 256> built_;
    std::array<uint8_t, ring_bytes + ring_mirror_bytes> ring_{};
};

inline BitString bits_of(const std::string& s) {
    BitString b;
    b.put(s);
    return b;
}

}  // namespace kaz::decoder::block_syntax_testing
