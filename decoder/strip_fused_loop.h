// The parse loop with a drawing stage inside it (strip_fused.h), for the
// files that instantiate it.
#pragma once

#include "decoder/strip_fused.h"
#include "decoder/strip_parse_loop.h"

#if defined(KAZ_PIXEL_LANES)
namespace kaz::decoder::fused_detail {

// After block b of a chunk is parsed, draws the pair of blocks b - 3 and
// b - 2: their shapes are long stored by then and their work waits on
// nothing in flight.  Drawn right after its second block, a pair's 16-byte
// loads wait for that block's narrower stores to leave the store buffer,
// which was slower; four or eight blocks at a time took more instructions
// and more time.
template <class Drawer>
struct DrawBehind {
    const Drawer& drawer;
    uint8_t* dst;  // block 0 of the chunk
    uint32_t pitch;

    [[gnu::always_inline, gnu::target("avx2")]] void parsed(unsigned b) {
        if ((b & 1) != 0 && b >= 3) drawer.pair(b - 3, dst + (b - 3) * Drawer::block_bytes, pitch);
    }

    // The blocks no pair took while the chunk's `count` blocks were parsed.
    [[gnu::always_inline, gnu::target("avx2")]] void finish(unsigned count) {
        unsigned p = count >= 4 ? ((count - 4) & ~1u) + 2 : 0;
        for (; p + 1 < count; p += 2) drawer.pair(p, dst + p * Drawer::block_bytes, pitch);
        if (p < count) drawer.single(p, dst + p * Drawer::block_bytes, pitch);
        drawer.end();
    }
};

// The parse loop with the drawing behind it; Drawer is made with (fixed,
// values, blocks) and draws pair(b, dst, pitch) and single(b, dst, pitch).
template <uint16_t colour_mode, uint8_t version, class Drawer>
[[gnu::always_inline, gnu::target("avx2")]] inline void parse_and_draw(StripBitCache& reader, Predictors& predictors,
                                                                       const VersionTables& values,
                                                                       const FixedTables& fixed, unsigned first,
                                                                       unsigned count, StripBlocks& out,
                                                                       StripTarget& target, DoubledState& doubled) {
    const Drawer drawer(fixed, values, out, ChunkPlace{target, doubled, first == 1});
    DrawBehind<Drawer> behind{drawer, target.strip + target.x, target.pitch};
    using namespace strip_parser_detail;
    StripBitCache cache = reader;
    BlockSyntax syntax;
    auto rebuild = start_rebuild<colour_mode, false>(values, out, predictors);
    for (unsigned b = first; b < count; ++b) {
        parse_block<colour_mode, version>(cache, syntax, rebuild, b);
        behind.parsed(b);
    }
    reader = cache;
    end_rebuild(rebuild, predictors);
    behind.finish(count);
    // As the chunk stages leave it: at the last block's place when no
    // block after it would fit.
    const uint32_t end = target.x + count * Drawer::block_bytes;
    target.x = end + Drawer::block_bytes <= target.line_limit ? end : end - Drawer::block_bytes;
}

// The stages of one drawer for the colour modes and versions they serve.
template <class Drawer>
struct FusedStages {
    template <uint16_t colour_mode, uint8_t version>
    [[gnu::target("avx2")]] [[gnu::noinline]] static void stage(StripBitCache& reader, Predictors& predictors,
                                                              const VersionTables& values, const FixedTables& fixed,
                                                              unsigned first, unsigned count, StripBlocks& out,
                                                              StripTarget& target, DoubledState& doubled) {
        parse_and_draw<colour_mode, version, Drawer>(reader, predictors, values, fixed, first, count, out, target,
                                                     doubled);
    }

    static FusedStage of(uint16_t colour_mode, uint8_t version) {
        using namespace strip_parser_detail;
        const bool v3 = version == stream::version_3_0;
        if (!v3 && version != stream::version_2_0) return nullptr;
        switch (colour_mode) {
        case colour_single_pair:
            return v3 ? &stage<colour_single_pair, stream::version_3_0> : &stage<colour_single_pair, stream::version_2_0>;
        case colour_grey: return v3 ? &stage<colour_grey, stream::version_3_0> : &stage<colour_grey, stream::version_2_0>;
        default: return nullptr;
        }
    }
};

}  // namespace kaz::decoder::fused_detail
#endif
