// The paired parse loops of version 3.0.
#include "decoder/strip_pair_parse_loop.h"

namespace kaz::decoder::strip_parser_detail {

void parse_pair_3_0(const StripParseLane& a, const StripParseLane& b, const VersionTables& values,
                    uint16_t colour_mode, unsigned first, unsigned count) {
    parse_pair_of_version<stream::version_3_0>(a, b, values, colour_mode, first, count);
}

}  // namespace kaz::decoder::strip_parser_detail
