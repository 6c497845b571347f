// kazprobe on whole, damaged, mixed-version and unplayable streams, as text
// and as JSON.
#include "tests/tools/tool_fixture.h"

namespace kaz::tools::testing {
namespace {

// Runs kazprobe as a child program on files in the test's own folder. The tests expect status 0
// for undamaged streams, even unplayable ones, 1 for damage or an input that is no stream, and 2
// for a wrong command line.
class Kazprobe : public ToolTest {
protected:
    // Only the file name is passed, because run_program changes into dir first, so the stream must
    // lie directly in dir. The shell sees the name unquoted; it must hold no spaces.
    ProgramRun probe(const fs::path& stream, const std::string& options = "") {
        return run_program("exec " + tool_path("kazprobe").string(), stream.filename().string() + " " + options, dir);
    }
    fs::path write_stream(const std::vector<Bytes>& records, const std::string& name) {
        write_bytes(dir / name, concat(records));
        return dir / name;
    }
    static bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
};

// The whole JSON of a small stream: its shape is what scripts rely on.
TEST_F(Kazprobe, WholeStreamAsJsonAndText) {
    const Bytes a = grey_record(0x30, 8, 4, 200, 40), s = skipped_record(0x30), b = grey_record(0x30, 16, 8, 90, 60);
    const fs::path stream = write_stream({a, s, b}, "small.kaz");
    ProgramRun r = probe(stream, "--json --frames");
    ASSERT_EQ(r.status, 0) << r.err;
    const uint64_t total = a.size() + s.size() + b.size();
    const std::string sa = std::to_string(a.size()), sb = std::to_string(b.size());
    // The literal bits_per_pixel values below rest on these sizes: 29 * 8 / (8 * 4) = 7.25 and 32
    // * 8 / (16 * 8) = 2.
    ASSERT_EQ(a.size(), 29u);
    ASSERT_EQ(b.size(), 32u);
    const std::string strip_a = "1", strip_b = "3";
    // Skipped bytes count too: 29 + 30 + 32 = 91 bytes over 100 ms make 7280 bits per second.
    const std::string rate = std::to_string(total * 8 * 1000 / 100);
    // The skipped record counts in sizes and offsets but takes no playing time: it and record 3
    // both start at 40 ms, and the duration is 40 + 60 = 100 ms. It is also left out of
    // frame_sizes and colour_modes.
    EXPECT_EQ(r.out,
              "{\n"
              "  \"stream\": {\n"
              "    \"file\": \"small.kaz\",\n"
              "    \"size\": " + std::to_string(total) + ",\n"
              "    \"versions\": [\"3.0\"],\n"
              "    \"records\": 3,\n"
              "    \"decoded_records\": 2,\n"
              "    \"skipped_records\": 1,\n"
              "    \"damaged_records\": 0,\n"
              "    \"bytes_passed_over\": 0,\n"
              "    \"duration_ms\": 100,\n"
              "    \"bit_rate\": " + rate + ",\n"
              "    \"frame_sizes\": [{\"width\": 8, \"height\": 4, \"frames\": 1}, {\"width\": 16, \"height\": 8, \"frames\": 1}],\n"
              "    \"colour_modes\": [{\"colour_mode\": 1, \"frames\": 2}],\n"
              "    \"largest_strip_bytes\": " + strip_b + ",\n"
              "    \"largest_strip_record\": 3,\n"
              "    \"strip_byte_limit\": 8188,\n"
              "    \"strips_fit_half_ring\": true,\n"
              "    \"vesa_modes_whole\": [\"101\", \"103\", \"105\", \"111\", \"114\", \"117\"],\n"
              "    \"vesa_modes_whole_doubled\": [\"101\", \"103\", \"105\", \"111\", \"114\", \"117\"],\n"
              "    \"damage\": [],\n"
              "    \"whole\": true,\n"
              "    \"verdict\": \"playable with skipped records\"\n"
              "  },\n"
              "  \"frames\": [\n"
              "    {\"index\": 1, \"offset\": 0, \"version\": \"3.0\", \"colour_mode\": 1, \"skipped\": false, \"width\": 8, "
              "\"height\": 4, \"frame_time_ms\": 40, \"start_ms\": 0, \"record_bytes\": " + sa +
              ", \"bits_per_pixel\": 7.250, \"largest_strip_bytes\": " + strip_a + "},\n"
              "    {\"index\": 2, \"offset\": " + sa + ", \"version\": \"3.0\", \"colour_mode\": 3, \"skipped\": true, "
              "\"width\": 4, \"height\": 4, \"frame_time_ms\": 40, \"start_ms\": 40, \"record_bytes\": 30, "
              "\"bits_per_pixel\": 15.000, \"largest_strip_bytes\": 0},\n"
              "    {\"index\": 3, \"offset\": " + std::to_string(a.size() + s.size()) + ", \"version\": \"3.0\", "
              "\"colour_mode\": 1, \"skipped\": false, \"width\": 16, \"height\": 8, \"frame_time_ms\": 60, "
              "\"start_ms\": 40, \"record_bytes\": " + sb + ", \"bits_per_pixel\": 2.000, \"largest_strip_bytes\": " + strip_b + "}\n"
              "  ]\n"
              "}\n");

    r = probe(stream);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "records: 3 (2 decoded, 1 skipped), 0 damaged\n")) << r.out;
    EXPECT_TRUE(has(r.out, "duration: 0.100 s\n")) << r.out;
    EXPECT_TRUE(has(r.out, "frame sizes: 8 x 4 (1 frames), 16 x 8 (1 frames)\n")) << r.out;
    EXPECT_TRUE(has(r.out, "verdict: playable with skipped records\n")) << r.out;
}

TEST_F(Kazprobe, DamagedStreamIsCountedToTheEnd) {
    const Bytes a = encoded_record(16, 8, 40, 1), b = encoded_record(16, 8, 40, 2), c = encoded_record(32, 8, 40, 3);
    Bytes broken = b;
    // Only the last byte changes, inside the trailer, so the probe must find the damage there and
    // still go on to count c.
    broken.back() ^= 0x55;
    const fs::path stream = write_stream({a, broken, c}, "damaged.kaz");
    ProgramRun r = probe(stream);
    EXPECT_EQ(r.status, 1);
    // The damaged record is not among the 2, but it keeps its place in the numbering, and the
    // whole of b is passed over.
    EXPECT_TRUE(has(r.out, "records: 2 (2 decoded, 0 skipped), 1 damaged (" + std::to_string(b.size()) +
                               " bytes passed over)\n"))
        << r.out;
    EXPECT_TRUE(has(r.out, "damage: record 2, offset " + std::to_string(a.size()) + ": trailer does not repeat"))
        << r.out;
    EXPECT_TRUE(has(r.out, "verdict: damaged at record 2, offset " + std::to_string(a.size()) + "\n")) << r.out;
    r = probe(stream, "--json");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.out, "\"damage\": [{\"record\": 2, \"offset\": " + std::to_string(a.size()) +
                               ", \"cause\": \"trailer does not repeat"))
        << r.out;
    EXPECT_TRUE(has(r.out, "\"whole\": false,\n")) << r.out;

    // A truncated last record.
    Bytes cut = c;
    // No record follows the cut, so the damage is number 3, right after the whole a and b.
    cut.resize(30);
    r = probe(write_stream({a, b, cut}, "cut.kaz"));
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.out, "verdict: damaged at record 3, offset " + std::to_string(a.size() + b.size()) + "\n"))
        << r.out;
}

TEST_F(Kazprobe, MixedVersionsAndStripsOverTheHalfRing) {
    // The two hex digits of the version byte are the major and minor number: 0x11 is 1.1. The mix
    // cannot be played, but no record is damaged, so the status stays 0.
    ProgramRun r = probe(write_stream({grey_record(0x30, 8, 4, 10, 40), grey_record(0x20, 8, 4, 10, 40),
                                       grey_record(0x11, 8, 4, 10, 40)},
                                      "mixed.kaz"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "versions: 3.0, 2.0, 1.1\n")) << r.out;
    EXPECT_TRUE(has(r.out, "verdict: not playable: record 2 has another version than record 1\n")) << r.out;

    // 1024 x 8 gives two strips of 256 blocks. To pass the 8188 byte limit a strip needs about 32
    // bytes a block, out of the 48 sample bytes put in.
    const Bytes wide = noise_record(1024, 8, 40);
    r = probe(write_stream({grey_record(0x30, 8, 4, 10, 40), wide}, "wide.kaz"), "--json");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "\"strips_fit_half_ring\": false,\n")) << r.out;
    EXPECT_TRUE(has(r.out, "\"largest_strip_record\": 2,\n")) << r.out;
    // The widest frame decides: only the modes 1024 pixels wide are left, and doubled to 2048 it
    // fits none.
    EXPECT_TRUE(has(r.out, "\"vesa_modes_whole\": [\"105\", \"117\"],\n")) << r.out;
    EXPECT_TRUE(has(r.out, "\"vesa_modes_whole_doubled\": [],\n")) << r.out;
    EXPECT_TRUE(has(r.out, "\"verdict\": \"not playable: record 2 has a strip over the player's half ring\"")) << r.out;
}

TEST_F(Kazprobe, NoStreamAndBadCommandLines) {
    write_bytes(dir / "text.kaz", Bytes{'h', 'e', 'l', 'l', 'o'});
    fs::create_directories(dir / "folder");
    struct Case {
        std::string arguments;
        int status;
        std::string message;
    };
    // These run without probe because some have no stream name or two. The files a and b do not
    // exist, yet status 2 is expected: the command line is judged before a file is opened.
    for (const Case& c : {Case{"text.kaz", 1, "text.kaz: not a KAZ stream"}, Case{"folder", 1, "is a directory"},
                          Case{"/dev/null", 1, "is a device"}, Case{"missing.kaz", 1, "No such file"},
                          Case{"", 2, "expected a stream"}, Case{"a b", 2, "too many"},
                          Case{"a --bogus", 2, "unknown option"}}) {
        SCOPED_TRACE(c.arguments);
        const ProgramRun r = run_program("exec " + tool_path("kazprobe").string(), c.arguments, dir);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(has(r.err, c.message)) << r.err;
    }
    const ProgramRun help = run_program(tool_path("kazprobe").string(), "--help", dir);
    EXPECT_EQ(help.status, 0);
    // rfind from position 0 matches only at the start, so this tests a prefix.
    EXPECT_EQ(help.out.rfind("usage: kazprobe STREAM", 0), 0u);
}

}  // namespace
}  // namespace kaz::tools::testing
