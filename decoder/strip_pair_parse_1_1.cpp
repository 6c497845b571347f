// The paired parse loops of version 1.1.
#include "decoder/strip_pair_parse_loop.h"

namespace kaz::decoder::strip_parser_detail {

void parse_pair_1_1(const StripParseLane& a, const StripParseLane& b, const VersionTables& values,
                    uint16_t colour_mode, unsigned first, unsigned count) {
    parse_pair_of_version<stream::version_1_1>(a, b, values, colour_mode, first, count);
}

}  // namespace kaz::decoder::strip_parser_detail
