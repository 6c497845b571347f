#include "decoder/strip_pair_parser.h"

#include "decoder/strip_pair_parse_loop.h"

namespace kaz::decoder {

void parse_strip_pair_blocks(const StripParseLane& a, const StripParseLane& b, const VersionTables& values,
                             uint16_t colour_mode, unsigned first, unsigned count) {
    using namespace strip_parser_detail;
    // Only version 2.0 has escapes and only version 1.1 has no modes: the
    // other versions' loops test for neither.
    switch (values.version) {
    case stream::version_1_1: parse_pair_1_1(a, b, values, colour_mode, first, count); break;
    case stream::version_2_0: parse_pair_2_0(a, b, values, colour_mode, first, count); break;
    default: parse_pair_3_0(a, b, values, colour_mode, first, count); break;
    }
}

}  // namespace kaz::decoder
