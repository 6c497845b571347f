// The paired parse loops of decoder/strip_pair_parser.h, for the files that
// instantiate them: one loop per colour mode and version, each running the
// one block grammar and rebuilder twice a pass.
#pragma once

#include "decoder/strip_pair_parser.h"
#include "decoder/strip_parse_loop.h"

namespace kaz::decoder::strip_parser_detail {

// Without planes only: strips that want them go one by one.
template <uint16_t colour_mode, uint8_t version>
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
    Rebuild<colour_mode, false> rebuild_a{
        values, *a.out, {pa.luma, pa.first_luma, RunningPredictors::join(pa.u, pa.v)}};
    Rebuild<colour_mode, false> rebuild_b{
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

// The loops of one version, for frames of one pair a block and grey ones.
// Each version's are compiled in a file of their own
// (strip_pair_parse_*.cpp): two grammars inlined into every loop make them
// slow to compile.
template <uint8_t version>
void parse_pair_of_version(const StripParseLane& a, const StripParseLane& b, const VersionTables& values,
                           uint16_t colour_mode, unsigned first, unsigned count) {
    if (colour_mode == colour_grey) {
        parse_pair_as<colour_grey, version>(a, b, values, first, count);
    } else {
        parse_pair_as<colour_single_pair, version>(a, b, values, first, count);
    }
}

void parse_pair_1_1(const StripParseLane& a, const StripParseLane& b, const VersionTables& values,
                    uint16_t colour_mode, unsigned first, unsigned count);
void parse_pair_2_0(const StripParseLane& a, const StripParseLane& b, const VersionTables& values,
                    uint16_t colour_mode, unsigned first, unsigned count);
void parse_pair_3_0(const StripParseLane& a, const StripParseLane& b, const VersionTables& values,
                    uint16_t colour_mode, unsigned first, unsigned count);

}  // namespace kaz::decoder::strip_parser_detail
