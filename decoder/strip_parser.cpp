/*
 * Turns the run-time all_planes flag into a template argument once per call, so no loop tests it
 * per block.
 */
#include "decoder/strip_parser.h"

#include "decoder/strip_parse_loop.h"

namespace kaz::decoder {

void parse_strip_blocks(StripBitCache& reader, Predictors& p, const VersionTables& values, uint16_t colour_mode,
                        bool all_planes, unsigned first, unsigned count, StripBlocks& out) {
    using namespace strip_parser_detail;
    if (all_planes) {
        parse_with_planes(reader, p, values, colour_mode, first, count, out);
    } else {
        // A colour_mode that is neither colour_grey nor colour_modes runs the single-pair loops.
        parse_strip_blocks_as<false>(reader, p, values, colour_mode, first, count, out);
    }
}

}  // namespace kaz::decoder
