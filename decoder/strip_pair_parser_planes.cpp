// The paired parse loops that also build the planes of every block.
#include "decoder/strip_pair_parse_loop.h"

namespace kaz::decoder::strip_parser_detail {

void parse_pair_with_planes(const StripParseLane& a, const StripParseLane& b, const VersionTables& values,
                            uint16_t colour_mode, unsigned first, unsigned count) {
    parse_strip_pair_blocks_as<true>(a, b, values, colour_mode, first, count);
}

}  // namespace kaz::decoder::strip_parser_detail
