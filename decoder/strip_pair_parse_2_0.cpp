// The paired parse loops of version 2.0.
#include "decoder/strip_pair_parse_loop.h"

namespace kaz::decoder::strip_parser_detail {

void parse_pair_2_0(const StripParseLane& a, const StripParseLane& b, const VersionTables& values,
                    uint16_t colour_mode, unsigned first, unsigned count) {
    parse_pair_of_version<stream::version_2_0>(a, b, values, colour_mode, first, count);
}

}  // namespace kaz::decoder::strip_parser_detail
