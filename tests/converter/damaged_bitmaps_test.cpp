// Damaged bitmaps: whatever their bytes say, a run ends with a converted frame
// or a message (and its cause), and the stream file holds whole records only.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "bitmap_fixtures.h"
#include "converter/converter.h"
#include "converter/fail.h"
#include "platform/test_machine.h"
#include "stream/record.h"

namespace kaz::converter {
namespace {

// Three small bitmaps are each damaged 300 times, and each damaged copy goes through the whole
// converter on a machine of its own. The exit code picks the checks: a successful run must leave
// one record that fills its output file, a failed one no output file and some text on standard
// error. The fixed seed makes the trials repeat exactly.
TEST(DamagedBitmaps, EndInAFrameOrAMessage) {
    const std::vector<std::pair<std::string, std::vector<uint8_t>>> originals = {
        {"PIC.BMP", testing::make_bmp({.width = 12, .height = 8}, testing::pattern_pixel)},
        {"PIC.TGA", testing::make_tga({.width = 12, .height = 8, .descriptor = 0x20}, testing::pattern_pixel)},
        {"PIC.DIB", testing::make_bmp({.width = 8, .height = 8, .depth = 16, .compression = 3},
                                      testing::pattern_pixel)},
    };
    std::mt19937 random(11);
    for (const auto& [name, original] : originals) {
        for (int trial = 0; trial < 300; ++trial) {
            std::vector<uint8_t> file = original;
            // Header bytes are where damage matters; sometimes cut the file too.
            const int changes = 1 + static_cast<int>(random() % 4);
            // The second remainder bounds the offset by the file's length, so the cut has to come
            // after this loop: an emptied file would mean a division by zero.
            for (int i = 0; i < changes; ++i) file[random() % 56 % file.size()] = static_cast<uint8_t>(random());
            // The new length runs from 0 to one less than the old, so the converter may also meet
            // an empty file.
            if (random() % 4 == 0) file.resize(random() % file.size());
            SCOPED_TRACE(name + " trial " + std::to_string(trial));

            platform::TestMachine machine;
            machine.add_file(name, file);
            machine.set_arguments({name});
            const auto r = machine.run(converter_program);
            ASSERT_TRUE(r.exit_code == 0 || r.exit_code == fail_exit_code) << r.console;
            const std::string output = name.substr(0, name.find('.')) + ".KAZ";
            if (r.exit_code == 0) {
                const auto& stream = machine.file(output);
                ASSERT_GE(stream.size(), stream::record_overhead);
                // One picture makes one record, so the length stored at byte 4 must equal the file
                // size; a partial or extra write would break that.
                EXPECT_EQ(stream::read_le32(std::span<const uint8_t, 4>(stream.data() + 4, 4)), stream.size());
            } else {
                EXPECT_FALSE(machine.has_file(output)) << "a run that writes no record creates nothing";
                EXPECT_FALSE(r.errors.empty()) << "the cause goes to standard error";
            }
        }
    }
}

}  // namespace
}  // namespace kaz::converter
