// The paired parse loops of version 1.1.
#include "decoder/strip_pair_parse_loop.h"

namespace kaz::decoder::strip_parser_detail {

void parse_pair_1_1(const StripParseLane& a, const StripParseLane& b, const VersionTables& values,
                    uint16_t colour_mode, unsigned first, unsigned count) {
    if (colour_mode == colour_modes) {
        parse_pair_as<colour_modes, stream::version_1_1, false>(a, b, values, first, count);
    } else {
        parse_pair_one_pair_or_grey<stream::version_1_1>(a, b, values, colour_mode, first, count);
    }
}

}  // namespace kaz::decoder::strip_parser_detail
