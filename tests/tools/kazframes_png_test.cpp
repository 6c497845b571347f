// Runs the kazframes program on small streams written here.
// kazframes writing PNG files into a folder: the pictures, the player's raw
// pixels and planes, damage, files that are no streams, failed writes.
#include <sys/stat.h>

#include "tests/decoder/stream_writer.h"
#include "kaz/kaz.h"
#include "tests/tools/tool_fixture.h"

namespace kaz::tools::testing {
namespace {

using decoder::testing::make_header;
using decoder::testing::make_record;
using decoder::testing::SymbolWriter;

Bytes bytes_of(const fs::path& path) {
    const std::string s = slurp(path);
    return Bytes(s.begin(), s.end());
}

// Runs the built program on streams written into the fixture's folder, then judges it from outside
// by exit status, messages and the files it leaves.
class Kazframes : public ToolTest {
protected:
    // The arguments pass through a shell, so a test may add a redirection to them, and a relative
    // output name lands in the fixture's folder. With exec the program takes the shell's place, so
    // the status is its own.
    ProgramRun run(const std::string& arguments) { return run_program("exec " + tool_path("kazframes").string(), arguments, dir); }

    // Records lie back to back, so a record's offset in the file is the sum of the sizes before
    // it. Writing twice under the default name replaces the earlier stream.
    fs::path write_stream(const std::vector<Bytes>& records, const std::string& name = "clip.kaz") {
        const fs::path path = dir / name;
        write_bytes(path, concat(records));
        return path;
    }

    // Frame 1: 8 x 4 grey, luma 255 everywhere; then a colour mode 3 record;
    // frame 2: 4 x 4 colour with one pair lowering U and V.
    std::vector<Bytes> small_stream() {
        // 8 x 4 holds two 4 x 4 blocks, and each needs its own luma and mode symbol. The header
        // starts luma at 255, and the zero symbols leave it there.
        SymbolWriter grey(stream::version_3_0);
        for (int b = 0; b < 2; ++b) {
            grey.luma(0x00);
            grey.mode(0);
        }
        // A colour block has its pair symbol ahead of luma and mode. Here 0xFF takes U and V from
        // the header's 128 down to 127, which the plane checks rely on.
        SymbolWriter colour(stream::version_3_0);
        colour.pair(0xFF);
        colour.luma(0x00);
        colour.mode(0);
        return {make_record(0x30, make_header(1, 8, 4, 255, 128, 128, 40), grey.bits.bytes()),
                make_record(0x30, make_header(3, 4, 4), {1, 2, 3}),
                make_record(0x30, make_header(0, 4, 4, 90, 128, 128, 100), colour.bits.bytes())};
    }
};

// Gives the tests plain values instead of a Picture. On failure it returns before touching the
// outputs, so they keep what they held from an earlier call.
bool read_png(const fs::path& path, uint32_t& width, uint32_t& height, Bytes& rgb) {
    Picture p;
    if (!testing::read_png(path, p)) return false;
    width = p.width;
    height = p.height;
    rgb = std::move(p.rgb);
    return true;
}

TEST_F(Kazframes, WritesEveryDecodedFrameAndSkipsColourMode3) {
    const auto records = small_stream();
    const fs::path stream_path = write_stream(records);
    const ProgramRun r = run(stream_path.string() + " " + (dir / "out").string() + " --raw --planes");
    ASSERT_EQ(r.status, 0) << r.err;
    // Records and frames are counted separately: the skipped record is number 2, yet the next
    // picture is frame 0002, not 0003.
    EXPECT_EQ(r.out,
              "frame 0001: version 3.0, colour mode 1, 8 x 4, 40 ms, " + std::to_string(records[0].size()) +
                  " bytes\n"
                  "record 2 skipped: colour mode 3, 30 bytes\n"
                  "frame 0002: version 3.0, colour mode 0, 4 x 4, 100 ms, " +
                  std::to_string(records[2].size()) + " bytes\n");
    EXPECT_FALSE(fs::exists(dir / "out" / "frame0003.png"));

    // The raw pixels and planes are the decoder's own.
    Decoder decoder;
    // A fresh decoder sees only the third record, so the match also shows that frame 2 needs
    // nothing from frame 1.
    Pixels surface;
    Planes planes;
    ASSERT_TRUE(decoder.decode(records[2], {&planes, &surface, nullptr, PixelVariant::palette_colour}));
    EXPECT_EQ(bytes_of(dir / "out" / "frame0002.pix"), surface.bytes);
    EXPECT_EQ(bytes_of(dir / "out" / "frame0002.y"), planes.y);
    // One byte for each of the 4 x 4 pixels: the U and V planes are written at full picture size.
    EXPECT_EQ(bytes_of(dir / "out" / "frame0002.u"), Bytes(16, 127));
    EXPECT_EQ(bytes_of(dir / "out" / "frame0002.v"), Bytes(16, 127));
    // Grey frames carry the neutral pair.
    EXPECT_EQ(bytes_of(dir / "out" / "frame0001.u"), Bytes(32, 128));

    // Frame 1 in the colour palette: white, entry FFh = (63, 63, 63) -> 255.
    uint32_t w = 0, h = 0;
    Bytes rgb;
    ASSERT_TRUE(read_png(dir / "out" / "frame0001.png", w, h, rgb));
    EXPECT_EQ(w, 8u);
    EXPECT_EQ(h, 4u);
    EXPECT_EQ(rgb, Bytes(8 * 4 * 3, 255));
}

TEST_F(Kazframes, GreyDoubledAndHighColourPictures) {
    const fs::path stream_path = write_stream(small_stream());
    // 64 greys: luma 255 is index 62 (6-bit 62 -> 251), 63 in variant 2 (odd rows, even columns).
    ProgramRun r = run(stream_path.string() + " " + (dir / "grey").string() + " --grey --xpand --raw");
    ASSERT_EQ(r.status, 0) << r.err;
    uint32_t w = 0, h = 0;
    Bytes rgb;
    ASSERT_TRUE(read_png(dir / "grey" / "frame0001.png", w, h, rgb));
    EXPECT_EQ(w, 16u);
    EXPECT_EQ(h, 8u);
    // The first pixel is in row 0, an even row, so it takes index 62 and not 63.
    EXPECT_EQ(rgb[0], 251);
    EXPECT_EQ(bytes_of(dir / "grey" / "frame0001.pix").size(), 16u * 8);

    // 65,536 colours, two bytes per pixel, low first; --grey changes nothing there.
    r = run(stream_path.string() + " " + (dir / "hi").string() + " --mode 111 --grey --raw");
    ASSERT_EQ(r.status, 0) << r.err;
    // Without --xpand the picture stays 8 x 4, and white has all 16 bits set, so both bytes of
    // each pixel are FFh.
    EXPECT_EQ(bytes_of(dir / "hi" / "frame0001.pix"), Bytes(8 * 4 * 2, 0xFF));
    ASSERT_TRUE(read_png(dir / "hi" / "frame0001.png", w, h, rgb));
    EXPECT_EQ(rgb, Bytes(8 * 4 * 3, 255));
}

TEST_F(Kazframes, BadInputAndBadCommandLines) {
    const auto records = small_stream();
    struct Case {
        std::string name;
        Bytes bytes;
        std::string message;
    };
    Bytes truncated = records[0];
    truncated.pop_back();
    Bytes wrong_magic = records[0];
    // Only the version byte after the three letters changes: an unknown version is refused just
    // like wrong letters.
    wrong_magic[3] = 0x21;
    Bytes short_length = records[0];
    // Byte 4 is the low byte of the record length. Changing it alone is enough because this record
    // is short and its higher length bytes are already 0.
    short_length[4] = 20;
    for (const Case& c : {Case{"truncated", truncated, "file ends inside the record"},
                          Case{"magic", wrong_magic, "not a KAZ stream"},
                          Case{"length", short_length, "below 24"}, Case{"empty", {}, "empty file"}}) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir / (c.name + ".kaz");
        write_bytes(path, c.bytes);
        const ProgramRun r = run(path.string() + " " + (dir / "o").string());
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    EXPECT_EQ(run((dir / "missing.kaz").string() + " " + (dir / "o").string()).status, 1);
    // From here the stream is sound, so status 2 can only come from the command line; status 1 is
    // kept for trouble with input or output.
    const fs::path good = write_stream(records);
    EXPECT_EQ(run(good.string()).status, 2);
    EXPECT_EQ(run(good.string() + " - ").status, 2);  // standard output needs --format
    EXPECT_EQ(run(good.string() + " o.mkv --raw").status, 2);
    EXPECT_EQ(run(good.string() + " o --fps 25").status, 2);
    EXPECT_EQ(run(good.string() + " o.mkv --fps 0").status, 2);
    EXPECT_EQ(run(good.string() + " - --format png").status, 2);
    EXPECT_EQ(run(good.string() + " o -j 0").status, 2);
    EXPECT_EQ(run(good.string() + " " + (dir / "o").string() + " --mode 107").status, 2);
    EXPECT_EQ(run(good.string() + " " + (dir / "o").string() + " --bogus").status, 2);
    const ProgramRun help = run("--help");
    EXPECT_EQ(help.status, 0);
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // help text begins with the usage line.
    EXPECT_EQ(help.out.rfind("usage: kazframes STREAM OUT", 0), 0u);
}

// Damage inside a stream: the whole frames before it are written, the damage
// is named with its record and offset, exit 1; --keep-going passes over it.
TEST_F(Kazframes, DamageKeepsTheWholeFramesBeforeIt) {
    // The third record is 8 wide and the others 16, so the width of the last picture written tells
    // which record it came from.
    const Bytes r1 = encoded_record(16, 8, 40, 1), r2 = encoded_record(16, 8, 40, 2), r3 = encoded_record(8, 8, 40, 3);
    struct Case {
        std::string name;
        std::vector<Bytes> records;
        uint64_t record, offset;
        std::string cause;
        unsigned kept_going;  // frames written with --keep-going
    };
    Bytes bad_trailer = r2;
    bad_trailer.back() ^= 1;
    Bytes bad_magic = r2;
    bad_magic[1] = 'X';
    Bytes short_length = r2;
    short_length[4] = 12;
    // All four length bytes are set, so the value is exactly 12 whatever size the record had.
    short_length[5] = short_length[6] = short_length[7] = 0;
    Bytes truncated = r3;
    truncated.resize(truncated.size() - 5);
    const std::vector<Case> cases = {
        {"trailer", {r1, bad_trailer, r3}, 2, r1.size(), "trailer does not repeat", 2},
        {"magic", {r1, bad_magic, r3}, 2, r1.size(), "no record magic", 2},
        {"length", {r1, short_length, r3}, 2, r1.size(), "record length 12 is below 24", 2},
        {"truncated", {r1, r2, truncated}, 3, r1.size() + r2.size(), "file ends inside the record", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path stream = write_stream(c.records, c.name + ".kaz");
        ProgramRun r = run(stream.string() + " " + c.name);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("damaged at record " + std::to_string(c.record) + ", offset " + std::to_string(c.offset) +
                             ": " + c.cause),
                  std::string::npos)
            << r.err;
        // Record numbers start at 1, so damage at record 3 leaves two whole frames before it.
        EXPECT_EQ(read_png_frames(dir / c.name).size(), c.record - 1);

        // A second folder keeps these pictures apart from those of the first run, which would
        // otherwise be counted too. The status stays 1 even though the damage was passed over.
        r = run(stream.string() + " " + c.name + "_all --keep-going");
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("(passed over)"), std::string::npos) << r.err;
        const auto frames = read_png_frames(dir / (c.name + "_all"));
        ASSERT_EQ(frames.size(), c.kept_going);
        // After damage in the middle the last picture is the third record's, 8 wide. In the
        // truncated case that record itself is lost, so the last is the second, 16 wide.
        EXPECT_EQ(frames.back().width, c.name == "truncated" ? 16u : 8u);
    }
}

TEST_F(Kazframes, StreamsThatAreNoRegularFiles) {
    // Nothing opens this FIFO for writing, so a program that simply opened it to read would wait
    // without end. /dev/zero, in turn, would never reach an end of file.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    fs::create_directories(dir / "folder.kaz");
    for (const auto& [name, message] : std::vector<std::pair<std::string, std::string>>{
             {(dir / "folder.kaz").string(), "is a directory"},
             {(dir / "fifo").string(), "is a FIFO"},
             {"/dev/zero", "is a device"}}) {
        SCOPED_TRACE(name);
        const ProgramRun r = run(name + " out");
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(name + ": " + message), std::string::npos) << r.err;
    }
}

// A write that fails part way leaves neither a truncated picture nor a
// temporary file, and an earlier video of the same name as it was.
TEST_F(Kazframes, FailedWritesLeaveNothingHalfWritten) {
    const fs::path stream = write_stream({encoded_record(320, 240, 40, 1), encoded_record(320, 240, 40, 2)});
    // At most 8 blocks (4 or 8 KB, by the shell): each picture takes some 30 KB.
    const std::string limited = "ulimit -f 8; trap '' XFSZ; exec " + tool_path("kazframes").string();
    ProgramRun r = run_program(limited, stream.string() + " out -j 1", dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot write out/frame0001.png: File too large"), std::string::npos) << r.err;
    // The folder itself must exist, since iterating over a missing one throws, but it has to be
    // empty.
    for (const auto& entry : fs::directory_iterator(dir / "out")) {
        ADD_FAILURE() << "left behind: " << entry.path();
    }

    // Three bytes that are no video, so any write into the old file would show.
    write_bytes(dir / "old.mkv", Bytes{1, 2, 3});
    r = run_program(limited, stream.string() + " old.mkv", dir);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(bytes_of(dir / "old.mkv"), (Bytes{1, 2, 3}));
    for (const auto& entry : fs::directory_iterator(dir)) {
        EXPECT_EQ(entry.path().string().find(".part"), std::string::npos) << entry.path();
    }

    // Every write to /dev/full fails for lack of space. This run has no size limit, and the
    // message names standard output as it was given, by the dash.
    r = run(stream.string() + " - --format y4m > /dev/full");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot write -"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace kaz::tools::testing
