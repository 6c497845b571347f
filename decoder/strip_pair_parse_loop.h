// The paired parse loops of decoder/strip_pair_parser.h, for the files that
// instantiate them: one loop per colour mode, version and all_planes
// setting, each running the one block grammar and rebuilder twice a pass.
#pragma once

#include "decoder/strip_pair_parser.h"
#include "decoder/strip_parse_loop.h"

namespace kaz::decoder::strip_parser_detail {

template <uint16_t colour_mode, uint8_t version, bool all_planes>
[[gnu::noinline]] void parse_pair_as(const StripParseLane& a, const StripParseLane& b, const VersionTables& values,
                                     unsigned first, unsigned count) {
    // Locals for the loop: the two readers stay in registers; what is off
    // the symbol chains may wait on the stack.
    StripBitCache reader_a = *a.reader;
    StripBitCache reader_b = *b.reader;
    BlockSyntax syntax_a;
    BlockSyntax syntax_b;
    const Predictors& pa = *a.predictors;
    const Predictors& pb = *b.predictors;
    Rebuild<colour_mode, all_planes> rebuild_a{
        values, *a.out, {pa.luma, pa.first_luma, RunningPredictors::join(pa.u, pa.v)}};
    Rebuild<colour_mode, all_planes> rebuild_b{
        values, *b.out, {pb.luma, pb.first_luma, RunningPredictors::join(pb.u, pb.v)}};
    for (unsigned block = first; block < first + count; ++block) {
        rebuild_a.b = block;
        rebuild_b.b = block;
        read_block<colour_mode, version>(reader_a, values, syntax_a, rebuild_a);
        read_block<colour_mode, version>(reader_b, values, syntax_b, rebuild_b);
    }
    *a.reader = reader_a;
    *b.reader = reader_b;
    // first_luma is not given back: only a strip's first block leaves it
    // for the strip start, and that block is parsed alone.  Dead in the
    // loop, it takes no register.
    const auto give_back = [](const RunningPredictors& running, Predictors& p) {
        p.luma = running.luma;
        p.u = running.u();
        p.v = running.v();
    };
    give_back(rebuild_a.predictors, *a.predictors);
    give_back(rebuild_b.predictors, *b.predictors);
}

template <uint16_t colour_mode, bool all_planes>
void parse_pair_in(const StripParseLane& a, const StripParseLane& b, const VersionTables& values, unsigned first,
                   unsigned count) {
    switch (values.version) {
    case stream::version_1_1: parse_pair_as<colour_mode, stream::version_1_1, all_planes>(a, b, values, first, count); break;
    case stream::version_2_0: parse_pair_as<colour_mode, stream::version_2_0, all_planes>(a, b, values, first, count); break;
    default: parse_pair_as<colour_mode, stream::version_3_0, all_planes>(a, b, values, first, count); break;
    }
}

template <bool all_planes>
void parse_strip_pair_blocks_as(const StripParseLane& a, const StripParseLane& b, const VersionTables& values,
                                uint16_t colour_mode, unsigned first, unsigned count) {
    switch (colour_mode) {
    case colour_grey: parse_pair_in<colour_grey, all_planes>(a, b, values, first, count); break;
    case colour_modes: parse_pair_in<colour_modes, all_planes>(a, b, values, first, count); break;
    default: parse_pair_in<colour_single_pair, all_planes>(a, b, values, first, count); break;
    }
}

// In strip_pair_parser_planes.cpp.
void parse_pair_with_planes(const StripParseLane& a, const StripParseLane& b, const VersionTables& values,
                            uint16_t colour_mode, unsigned first, unsigned count);

}  // namespace kaz::decoder::strip_parser_detail
