// Runs the kazframes program on small streams written here.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "decoder/frame_decode.h"
#include "stream_writer.h"

namespace kaz::decoder {
namespace {

namespace fs = std::filesystem;
using testing::make_header;
using testing::make_record;
using testing::SymbolWriter;

// The program is taken from the build tree. SetUp skips the tests when it is absent, so a build
// without the tools does not fail here.
const fs::path program = fs::path(KAZ_BINARY_DIR) / "tools" / "kazframes";

// A status of -1 means the command did not exit normally. The tests expect 0, 1 or 2, so such a
// run cannot pass for a proper exit.
struct ProgramRun {
    int status = -1;
    std::string out;
    std::string err;
};

// A file that cannot be opened gives an empty string rather than an error, so a missing output
// shows up as a failed comparison with non-empty bytes.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
std::vector<uint8_t> bytes_of(const fs::path& path) {
    const std::string s = slurp(path);
    return std::vector<uint8_t>(s.begin(), s.end());
}

class Kazframes : public ::testing::Test {
protected:
    // Each test works in a directory named after itself and emptied first, so files left by an
    // earlier run cannot satisfy its checks. The skip leaves SetUp at once, and the test body is
    // then not run.
    void SetUp() override {
        if (!fs::exists(program)) GTEST_SKIP() << "kazframes is not built";
        dir = fs::path(KAZ_BINARY_DIR) / "tests" / "decoder" /
              ("kazframes_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }

    // The shell splits the arguments, so one string carries paths and options together. Both
    // output streams go to files that the next run overwrites, which is why their text is read
    // back into the result here.
    ProgramRun run(const std::string& arguments) {
        const fs::path out = dir / "stdout.txt", err = dir / "stderr.txt";
        const std::string command =
            program.string() + " " + arguments + " > " + out.string() + " 2> " + err.string();
        // std::system returns a wait status, not the exit code. WEXITSTATUS means something only
        // after WIFEXITED has held, hence the -1 otherwise.
        const int raw = std::system(command.c_str());
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(out), slurp(err)};
    }

    // Records are written back to back with nothing between them. The stream closes as the
    // function returns, so the file is complete before the caller starts the program. A second
    // call in the same test replaces clip.kaz.
    fs::path write_stream(const std::vector<std::vector<uint8_t>>& records) {
        const fs::path path = dir / "clip.kaz";
        std::ofstream f(path, std::ios::binary);
        for (const auto& r : records) f.write(reinterpret_cast<const char*>(r.data()), std::streamsize(r.size()));
        return path;
    }

    // Frame 1: 8 x 4 grey, luma 255 everywhere; then a colour mode 3 record;
    // frame 2: 4 x 4 colour with one pair lowering U and V.
    std::vector<std::vector<uint8_t>> small_stream() {
        // A picture of 8 x 4 is two blocks of 4 x 4, so the luma and mode symbols are written
        // twice.
        SymbolWriter grey(stream::version_3_0);
        for (int b = 0; b < 2; ++b) {
            grey.luma(0x00);
            grey.mode(0);
        }
        // A single block, preceded by the pair that takes U and V from the header's 128 to 127,
        // the value the plane checks look for.
        SymbolWriter colour(stream::version_3_0);
        colour.pair(0xFF);
        colour.luma(0x00);
        colour.mode(0);
        return {make_record(0x30, make_header(1, 8, 4, 255, 128, 128, 40), grey.bits.bytes()),
                make_record(0x30, make_header(3, 4, 4), {1, 2, 3}),
                make_record(0x30, make_header(0, 4, 4, 90, 128, 128, 100), colour.bits.bytes())};
    }

    fs::path dir;
};

// Reads a PNG as 8-bit RGB.
bool read_png(const fs::path& path, uint32_t& width, uint32_t& height, std::vector<uint8_t>& rgb) {
    // libpng's simplified reader needs the version set before the begin call. The format is chosen
    // between begin and finish: it makes libpng convert to RGB and also decides PNG_IMAGE_SIZE, so
    // the buffer can be sized only after it. A row stride of 0 means rows packed without gaps.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.string().c_str())) return false;
    image.format = PNG_FORMAT_RGB;
    rgb.resize(PNG_IMAGE_SIZE(image));
    width = image.width;
    height = image.height;
    return png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) != 0;
}

TEST_F(Kazframes, WritesEveryDecodedFrameAndSkipsColourMode3) {
    const auto records = small_stream();
    const fs::path stream_path = write_stream(records);
    const ProgramRun r = run(stream_path.string() + " " + (dir / "out").string() + " --raw --planes");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "frame 0001: version 3.0, colour mode 1, 8 x 4, 40 ms, " + std::to_string(records[0].size()) +
                  " bytes\n"
                  "record 2 skipped: colour mode 3, 30 bytes\n"
                  "frame 0002: version 3.0, colour mode 0, 4 x 4, 100 ms, " +
                  std::to_string(records[2].size()) + " bytes\n");
    // Frame numbers count decoded frames, not records: the third record becomes frame 0002, so
    // there must be no third picture.
    EXPECT_FALSE(fs::exists(dir / "out" / "frame0003.png"));

    // The raw pixels and planes are the decoder's own.
    FrameDecoder decoder;
    // This decoder sees the third record alone, while the program has been through the first two.
    // Equal bytes therefore also show that the earlier records leave no trace in this frame.
    ASSERT_TRUE(decoder.set_version(0x30));
    Surface surface;
    FramePlanes planes;
    ASSERT_EQ(decoder.decode_record(records[2], &planes, OutputVariant::palette_colour, &surface), FrameStatus::decoded);
    EXPECT_EQ(bytes_of(dir / "out" / "frame0002.pix"), surface.bytes);
    EXPECT_EQ(bytes_of(dir / "out" / "frame0002.y"), planes.y);
    // The planes hold one U and one V per pixel, so a 4 x 4 frame has 16 of each.
    EXPECT_EQ(bytes_of(dir / "out" / "frame0002.u"), std::vector<uint8_t>(16, 127));
    EXPECT_EQ(bytes_of(dir / "out" / "frame0002.v"), std::vector<uint8_t>(16, 127));
    // Grey frames carry the neutral pair.
    EXPECT_EQ(bytes_of(dir / "out" / "frame0001.u"), std::vector<uint8_t>(32, 128));

    // Frame 1 in the colour palette: white, entry FFh = (63, 63, 63) -> 255.
    uint32_t w = 0, h = 0;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(read_png(dir / "out" / "frame0001.png", w, h, rgb));
    EXPECT_EQ(w, 8u);
    EXPECT_EQ(h, 4u);
    EXPECT_EQ(rgb, std::vector<uint8_t>(8 * 4 * 3, 255));
}

TEST_F(Kazframes, GreyDoubledAndHighColourPictures) {
    const fs::path stream_path = write_stream(small_stream());
    // 64 greys: luma 255 is index 62 (6-bit 62 -> 251), 63 in variant 2 (odd rows, even columns).
    ProgramRun r = run(stream_path.string() + " " + (dir / "grey").string() + " --grey --xpand --raw");
    ASSERT_EQ(r.status, 0) << r.err;
    uint32_t w = 0, h = 0;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(read_png(dir / "grey" / "frame0001.png", w, h, rgb));
    EXPECT_EQ(w, 16u);
    EXPECT_EQ(h, 8u);
    // The top left pixel takes variant 0, index 62. Widened from 6 to 8 bits it is 62 * 4 + 62 /
    // 16 = 248 + 3 = 251.
    EXPECT_EQ(rgb[0], 251);
    EXPECT_EQ(bytes_of(dir / "grey" / "frame0001.pix").size(), 16u * 8);

    // 65,536 colours, two bytes per pixel, low first; --grey changes nothing there.
    r = run(stream_path.string() + " " + (dir / "hi").string() + " --mode 111 --grey --raw");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(bytes_of(dir / "hi" / "frame0001.pix"), std::vector<uint8_t>(8 * 4 * 2, 0xFF));
    ASSERT_TRUE(read_png(dir / "hi" / "frame0001.png", w, h, rgb));
    EXPECT_EQ(rgb, std::vector<uint8_t>(8 * 4 * 3, 255));
}

TEST_F(Kazframes, BadInputAndBadCommandLines) {
    const auto records = small_stream();
    // The message is a fragment looked for anywhere in the error text, so the wording around it
    // may change.
    struct Case {
        std::string name;
        std::vector<uint8_t> bytes;
        std::string message;
    };
    std::vector<uint8_t> truncated = records[0];
    // The record's length field is left alone, so it now promises one byte more than the file
    // holds.
    truncated.pop_back();
    std::vector<uint8_t> wrong_magic = records[0];
    wrong_magic[3] = 0x21;
    std::vector<uint8_t> short_length = records[0];
    short_length[4] = 20;
    for (const Case& c : {Case{"truncated", truncated, "file ends inside the record"},
                          Case{"magic", wrong_magic, "not a KAZ stream"},
                          Case{"length", short_length, "below 24"}, Case{"empty", {}, "too short"}}) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir / (c.name + ".kaz");
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the program reads it. The empty case writes no bytes but still creates
        // the file.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(c.bytes.data()),
                                                    std::streamsize(c.bytes.size()));
        const ProgramRun r = run(path.string() + " " + (dir / "o").string());
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // A missing file counts as bad input, status 1. The command line errors below give 2, and they
    // use a good stream so that the arguments are the one thing wrong.
    EXPECT_EQ(run((dir / "missing.kaz").string() + " " + (dir / "o").string()).status, 1);
    const fs::path good = write_stream(records);
    EXPECT_EQ(run(good.string()).status, 2);
    EXPECT_EQ(run(good.string() + " " + (dir / "o").string() + " --mode 107").status, 2);
    EXPECT_EQ(run(good.string() + " " + (dir / "o").string() + " --bogus").status, 2);
    const ProgramRun help = run("--help");
    EXPECT_EQ(help.status, 0);
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // help text begins with the usage line.
    EXPECT_EQ(help.out.rfind("usage: kazframes STREAM OUTDIR", 0), 0u);
}

}  // namespace
}  // namespace kaz::decoder
