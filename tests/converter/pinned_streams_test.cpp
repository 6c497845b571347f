// Whole stream files of small bitmaps, pinned by size and checksum, so that
// any change in what the converter writes shows.  The round trips check that
// the player decodes them as the encoder predicted; these check that they stay.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bitmap_fixtures.h"
#include "converter/converter.h"
#include "platform/test_machine.h"

namespace kaz::converter {
namespace {

// 64-bit FNV-1a: each byte is XORed in before the multiplication, and the product wraps modulo
// 2^64. Swapping the two steps would void every checksum pinned below.
uint64_t fnv1a(const std::vector<uint8_t>& bytes) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (uint8_t b : bytes) h = (h ^ b) * 0x100000001b3ull;
    return h;
}

// Runs the whole program on a fresh machine, so no case sees the files of the one before. The
// options follow the list's name as separate arguments.
std::vector<uint8_t> convert_list(const std::vector<std::string>& options) {
    platform::TestMachine machine;
    machine.add_file("A.BMP", testing::make_bmp({.width = 16, .height = 8}, testing::pattern_pixel));
    machine.add_file("B.BMP", testing::make_bmp({.width = 18, .height = 9, .depth = 16},
                                                [](unsigned x, unsigned y) {
                                                    // Within 18 x 9 pixels the largest word is 17 * 1111
                                                    // + 8 * 4321 = 53455, so the cast cuts nothing off.
                                                    return testing::word_pixel(static_cast<uint16_t>(x * 1111 + y * 4321));
                                                }));
    machine.add_file("C.BMP", testing::make_bmp({.width = 12, .height = 12, .depth = 8}, testing::pattern_pixel));
    machine.add_file("FRAMES.LST", "A.BMP\r\nB.BMP\r\nC.BMP\r\nA.BMP\r\n");
    std::vector<std::string> arguments = {"FRAMES.LST"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    machine.set_arguments(arguments);
    const auto r = machine.run(converter_program);
    // ASSERT needs a function returning void, hence the EXPECT: after a failed run the caller
    // still compares whatever the machine holds.
    EXPECT_EQ(r.exit_code, 0) << r.console;
    return machine.file("FRAMES.KAZ");
}

TEST(PinnedStreams, ListOfThreePixelFormats) {
    struct Case {
        std::vector<std::string> options;
        size_t size;
        uint64_t checksum;
    };
    const Case cases[] = {
        {{}, 380, 0x7b06388a2fd63f3cull},
        {{"+++"}, 1000, 0xd24a63f42700c24eull},
        {{"---"}, 277, 0x525006efa234903bull},
        {{"+"}, 533, 0xea2288c3fc7a7de0ull},
        {{"++"}, 902, 0x2f4dfb1ed1dedcd6ull},
        {{"B", "40"}, 350, 0x775100bd54999d3full},
    };
    for (const Case& c : cases) {
        const auto file = convert_list(c.options);
        std::string name;
        for (const auto& o : c.options) name += o + " ";
        SCOPED_TRACE(name);
        EXPECT_EQ(file.size(), c.size);
        // The message gives the checksum in hex, as the table writes it, so an intended change can
        // be copied over.
        EXPECT_EQ(fnv1a(file), c.checksum) << std::hex << fnv1a(file);
    }
}

}  // namespace
}  // namespace kaz::converter
