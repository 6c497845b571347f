#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "stream/code_tables.h"
#include "tests/stream/bit_io.h"

namespace kaz::stream {
namespace {

using testing::StringReader;
using testing::StringWriter;

struct ModeCase {
    uint8_t version;
    std::string bits;  // what the stream holds from the reader's position
    uint8_t mode;
    unsigned consumed;
};

TEST(ModeCode, ReadModeEveryVersion) {
    const std::vector<ModeCase> cases = {
        {version_3_0, "1", 0, 1},   {version_3_0, "111", 0, 1}, {version_3_0, "000", 1, 3},
        {version_3_0, "001", 2, 3}, {version_3_0, "010", 3, 3}, {version_3_0, "011", 4, 3},
        {version_2_0, "1", 0, 1},   {version_2_0, "101", 0, 1}, {version_2_0, "000", 1, 3},
        {version_2_0, "001", 2, 3}, {version_2_0, "010", 3, 2}, {version_2_0, "011", 3, 2},
        {version_1_1, "000", 0, 0}, {version_1_1, "011", 0, 0}, {version_1_1, "111", 0, 0},
        {version_1_1, "100", 0, 0},
    };
    for (const auto& c : cases) {
        const ModeCode mode = mode_code_for(c.version);
        StringReader r{c.bits + "0110"};
        EXPECT_EQ(read_mode(mode, r), c.mode) << std::hex << int(c.version) << " " << c.bits;
        EXPECT_EQ(r.position, c.consumed) << std::hex << int(c.version) << " " << c.bits;
    }
}

TEST(ModeCode, WriteModeGivesVersion3Patterns) {
    const std::vector<std::string> patterns = {"1", "000", "001", "010", "011"};
    const ModeCode mode = mode_code_for(version_3_0);
    StringWriter all;
    for (uint8_t m = 0; m < block_mode_count; ++m) {
        StringWriter w;
        write_mode(m, w);
        EXPECT_EQ(w.bits, patterns[m]);
        write_mode(m, all);
    }
    StringReader r{all.bits};
    for (uint8_t m = 0; m < block_mode_count; ++m) EXPECT_EQ(read_mode(mode, r), m);
    EXPECT_EQ(r.position, all.bits.size());
}

TEST(ModeCode, MaskPerVersion) {
    EXPECT_EQ(mode_code_for(version_3_0).mask, 7);
    EXPECT_EQ(mode_code_for(version_2_0).mask, 7);
    const ModeCode v1 = mode_code_for(version_1_1);
    EXPECT_EQ(v1.mask, 0);
    EXPECT_EQ(v1.lookup[0], 0);
    EXPECT_EQ(v1.length[0], 0);
}

// Opening streams: the first open builds, the same version again reuses
// everything, another version rebuilds, and the mode code always follows the
// stream being opened.
TEST(ModeCode, PrepareForStreamVersion) {
    auto tables = std::make_unique<SymbolTables>();
    EXPECT_EQ(tables->version, 0);

    EXPECT_EQ(prepare_for_stream_version(version_3_0, *tables), VersionStep::rebuilt);
    EXPECT_EQ(tables->version, version_3_0);
    EXPECT_EQ(tables->code[0].length[0x11], 3);

    // A marker left in the lookup survives a replay: nothing was rebuilt.
    tables->lookup[1].entry[200] = 0x77;
    EXPECT_EQ(prepare_for_stream_version(version_3_0, *tables), VersionStep::reused);
    EXPECT_EQ(tables->lookup[1].entry[200], 0x77);

    EXPECT_EQ(prepare_for_stream_version(version_1_1, *tables), VersionStep::rebuilt);
    EXPECT_EQ(tables->mode.mask, 0);
    EXPECT_EQ(prepare_for_stream_version(version_1_1, *tables), VersionStep::reused);
    EXPECT_EQ(tables->mode.mask, 0);
    EXPECT_EQ(tables->mode.lookup[0], 0);
    EXPECT_EQ(tables->mode.length[0], 0);

    // Leaving 1.1 gives the mode bits back.
    EXPECT_EQ(prepare_for_stream_version(version_2_0, *tables), VersionStep::rebuilt);
    EXPECT_EQ(tables->mode.mask, 7);
    EXPECT_EQ(tables->mode.lookup[3], 3);
    EXPECT_EQ(tables->mode.length[3], 2);
    EXPECT_EQ(tables->mode.lookup[0], 1);
    EXPECT_EQ(tables->mode.length[0], 1);
    EXPECT_EQ(prepare_for_stream_version(version_3_0, *tables), VersionStep::rebuilt);
    EXPECT_EQ(tables->mode.lookup[3], 4);
    EXPECT_EQ(tables->mode.length[3], 3);
}

// A rebuild over another version's tables leaves no stale lookup entries:
// version 3.0 pair entries 143..255 are uncovered and must read as 0 even
// after version 2.0 wrote symbols there.
TEST(ModeCode, RebuildClearsUncoveredEntries) {
    auto tables = std::make_unique<SymbolTables>();
    prepare_for_stream_version(version_2_0, *tables);
    bool any_nonzero = false;
    for (unsigned i = 143; i <= 255; ++i) any_nonzero |= tables->lookup[0].entry[i] != 0;
    ASSERT_TRUE(any_nonzero);
    prepare_for_stream_version(version_3_0, *tables);
    for (unsigned i = 143; i <= 255; ++i) EXPECT_EQ(tables->lookup[0].entry[i], 0) << i;
}

}  // namespace
}  // namespace kaz::stream
