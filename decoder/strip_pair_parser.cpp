#include "decoder/strip_pair_parser.h"

#include "decoder/strip_pair_parse_loop.h"

namespace kaz::decoder {

void parse_strip_pair_blocks(const StripParseLane& a, const StripParseLane& b, const VersionTables& values,
                             uint16_t colour_mode, bool all_planes, unsigned first, unsigned count) {
    using namespace strip_parser_detail;
    if (all_planes) {
        parse_pair_with_planes(a, b, values, colour_mode, first, count);
    } else {
        parse_strip_pair_blocks_as<false>(a, b, values, colour_mode, first, count);
    }
}

}  // namespace kaz::decoder
