// The parse loops that also build the planes of every block: for the
// output variants that interpolate, and for tests and tools.
#include "decoder/strip_parse_loop.h"

namespace kaz::decoder::strip_parser_detail {

void parse_with_planes(StripBitCache& reader, Predictors& p, const VersionTables& values, uint16_t colour_mode,
                       unsigned first, unsigned count, StripBlocks& out) {
    parse_strip_blocks_as<true>(reader, p, values, colour_mode, first, count, out);
}

}  // namespace kaz::decoder::strip_parser_detail
