// Which INPUT names are printf-style sequence patterns (%d, %3d, %04d).
#include <gtest/gtest.h>

#include <string>

#include "tools/kazconvert/source_chain.h"

namespace kaz::kazconvert {
namespace {

// Feeds a table of names to is_sequence_pattern and checks that a percent sign, optional digits
// and a lower-case d, directly in that order and anywhere in the name, make a pattern.
TEST(SequencePattern, ANumberFieldAnywhereInTheName) {
    struct Case {
        const char* name;
        bool pattern;
    };
    // In a%%d the second percent sign still starts a field, so doubling does not escape it.
    for (const Case& c : {Case{"frame%d.png", true}, Case{"%04d.bmp", true}, Case{"shots/%3d.tga", true},
                          Case{"a%%d", true}, Case{"50%d", true}, Case{"x%012d%y", true}, Case{"%d", true},
                          Case{"", false}, Case{"100%", false}, Case{"%x.png", false}, Case{"%0", false},
                          Case{"%12", false}, Case{"%-3d", false}, Case{"%1x2d", false}, Case{"%+d", false},
                          Case{"d%", false}, Case{"frame.png", false}, Case{"%D", false}}) {
        EXPECT_EQ(is_sequence_pattern(c.name), c.pattern) << c.name;
    }
}

}  // namespace
}  // namespace kaz::kazconvert
