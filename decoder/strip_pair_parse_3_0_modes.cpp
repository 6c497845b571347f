// The paired parse loop of version 3.0, colour mode 2 (chroma modes).
#include "decoder/strip_pair_parse_loop.h"

namespace kaz::decoder::strip_parser_detail {

void parse_pair_3_0_modes(const StripParseLane& a, const StripParseLane& b, const VersionTables& values,
                          unsigned first, unsigned count) {
    parse_pair_as<colour_modes, stream::version_3_0, false>(a, b, values, first, count);
}

}  // namespace kaz::decoder::strip_parser_detail
