// The parse loops of decoder/strip_parser.h, for the files that instantiate
// them: one loop per colour mode, version and all_planes setting.
#pragma once

#include "decoder/block_syntax.h"
#include "decoder/strip_parser.h"

namespace kaz::decoder::strip_parser_detail {

// Rebuilds each block as the grammar hands it over.
template <uint16_t colour_mode, bool all_planes>
struct Rebuild {
    const VersionTables& values;
    StripBlocks& out;
    RunningPredictors predictors;
    unsigned b = 0;

    template <uint8_t layout>
    [[gnu::always_inline]] void two_level(uint8_t pair, bool chroma_regions, const BlockSyntax& syntax,
                                          const std::array<uint8_t, 4>& luma, uint8_t first_mask,
                                          uint8_t second_mask) {
        BlockShape& shape = out.shape[b];
        if (colour_mode == colour_modes && chroma_regions) {
            rebuild_chroma_regions(syntax.chroma_mode, syntax.pairs, values, predictors, shape);
            out.kind[b] = layout + kind_chroma_regions;
        } else {
            rebuild_one_pair<colour_mode>(pair, values, predictors, shape);
            out.kind[b] = layout;
        }
        if constexpr (layout == mode_whole) {
            rebuild_whole_luma(luma[0], first_mask, second_mask, values, predictors, shape);
        } else {
            rebuild_region_luma<layout>(luma, first_mask, second_mask, values, predictors, shape);
        }
        if constexpr (all_planes) two_level_planes<layout>(shape, out.general[b].planes);
    }

    [[gnu::always_inline]] void general(const BlockSyntax& syntax) {
        GeneralBlock& g = out.general[b];
        Predictors p;
        p.luma = predictors.luma;
        p.u = predictors.u();
        p.v = predictors.v();
        // The shape is not read for a general block.
        reconstruct_block(syntax, values, colour_mode, false, p, g.planes, out.shape[b]);
        predictors.luma = p.luma;
        predictors.first_luma = p.first_luma;
        predictors.uv = RunningPredictors::join(p.u, p.v);
        g.pair_count = syntax.pair_count;
        g.chroma_mode = syntax.chroma_mode;
        out.kind[b] = kind_general;
    }
};

// The one parse loop, in three pieces so that the fused stages
// (strip_fused_loop.h) can run it with a drawing after each block, inside a
// function compiled for wider lanes.  Its reader, syntax and rebuild are
// separate locals of the function that runs it, so that they stay in
// registers from block to block (held in one struct, they went to memory
// with the syntax, whose address is taken).
template <uint16_t colour_mode, bool all_planes>
[[gnu::always_inline]] inline Rebuild<colour_mode, all_planes> start_rebuild(const VersionTables& values,
                                                                              StripBlocks& out,
                                                                              const Predictors& predictors) {
    return {values, out, {predictors.luma, predictors.first_luma, RunningPredictors::join(predictors.u, predictors.v)}};
}

template <uint16_t colour_mode, uint8_t version, bool all_planes>
[[gnu::always_inline]] inline void parse_block(StripBitCache& reader, BlockSyntax& syntax,
                                               Rebuild<colour_mode, all_planes>& rebuild, unsigned b) {
    rebuild.b = b;
    read_block<colour_mode, version>(reader, rebuild.values, syntax, rebuild);
}

template <uint16_t colour_mode, bool all_planes>
[[gnu::always_inline]] inline void end_rebuild(const Rebuild<colour_mode, all_planes>& rebuild,
                                               Predictors& predictors) {
    predictors.luma = rebuild.predictors.luma;
    predictors.u = rebuild.predictors.u();
    predictors.v = rebuild.predictors.v();
    predictors.first_luma = rebuild.predictors.first_luma;
}

template <uint16_t colour_mode, uint8_t version, bool all_planes>
[[gnu::noinline]] void parse_as(StripBitCache& cache, Predictors& predictors, const VersionTables& values,
                                unsigned first, unsigned count, StripBlocks& out) {
    StripBitCache reader = cache;
    BlockSyntax syntax;
    auto rebuild = start_rebuild<colour_mode, all_planes>(values, out, predictors);
    for (unsigned b = first; b < first + count; ++b) parse_block<colour_mode, version>(reader, syntax, rebuild, b);
    cache = reader;
    end_rebuild(rebuild, predictors);
}

template <uint16_t colour_mode, bool all_planes>
void parse_in(StripBitCache& reader, Predictors& p, const VersionTables& values, unsigned first, unsigned count,
              StripBlocks& out) {
    // Only version 2.0 has escapes and only version 1.1 has no modes: the
    // other versions' loops test for neither.
    switch (values.version) {
    case stream::version_1_1: parse_as<colour_mode, stream::version_1_1, all_planes>(reader, p, values, first, count, out); break;
    case stream::version_2_0: parse_as<colour_mode, stream::version_2_0, all_planes>(reader, p, values, first, count, out); break;
    default: parse_as<colour_mode, stream::version_3_0, all_planes>(reader, p, values, first, count, out); break;
    }
}

// The loops of one setting of all_planes, each in a file of its own.
template <bool all_planes>
void parse_strip_blocks_as(StripBitCache& reader, Predictors& p, const VersionTables& values, uint16_t colour_mode,
                           unsigned first, unsigned count, StripBlocks& out) {
    switch (colour_mode) {
    case colour_grey: parse_in<colour_grey, all_planes>(reader, p, values, first, count, out); break;
    case colour_modes: parse_in<colour_modes, all_planes>(reader, p, values, first, count, out); break;
    default: parse_in<colour_single_pair, all_planes>(reader, p, values, first, count, out); break;
    }
}

// In strip_parser_planes.cpp.
void parse_with_planes(StripBitCache& reader, Predictors& p, const VersionTables& values, uint16_t colour_mode,
                       unsigned first, unsigned count, StripBlocks& out);

}  // namespace kaz::decoder::strip_parser_detail
