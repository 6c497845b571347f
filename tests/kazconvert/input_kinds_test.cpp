// Every kind of INPUT, made by ffmpeg (and ImageMagick) in the test: videos,
// animated pictures, picture files of many encodings, sequence patterns,
// folders, lists and YUV4MPEG2 on standard input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program_runs.h"

namespace kaz::kazconvert {
namespace {

using testing::ffmpeg;
using testing::read_bytes;
using testing::records_of;
using testing::run_kazconvert;
using testing::ScratchFolder;

// Ten frames of a moving test picture, 64 x 48 at 10 frames a second.
const std::string clip = "-f lavfi -i testsrc=size=64x48:rate=10 -frames:v 10";

TEST(InputKinds, VideosAndAnimatedPictures) {
    REQUIRE_FFMPEG();
    ScratchFolder folder;
    struct Case {
        const char* file;
        const char* encoding;
    };
    for (const Case& c : {Case{"clip.mp4", "-pix_fmt yuv420p"}, Case{"clip.mkv", "-c:v ffv1"},
                          Case{"clip.webm", "-c:v libvpx -b:v 200k"}, Case{"clip.avi", "-c:v mjpeg -q:v 3"},
                          Case{"clip.gif", ""}, Case{"clip.apng", "-plays 0"}}) {
        SCOPED_TRACE(c.file);
        ASSERT_TRUE(ffmpeg(folder, clip + " " + c.encoding + " " + c.file));
        const auto run = run_kazconvert(folder, std::string(c.file) + " -o out.kaz");
        ASSERT_EQ(run.exit_code, 0) << run.err;
        const auto records = records_of(read_bytes(folder / "out.kaz"));
        ASSERT_EQ(records.size(), 10u);
        for (const auto& r : records) {
            EXPECT_EQ(r.width, 64);
            EXPECT_EQ(r.height, 48);
            EXPECT_EQ(r.frame_time, 100);
            EXPECT_EQ(r.colour_mode, 0);
        }
    }
}

// One picture in many encodings gives one stream: the decoders hand over the
// same pixels.
TEST(InputKinds, PictureFilesOfEveryEncodingGiveOneStream) {
    REQUIRE_FFMPEG();
    ScratchFolder folder;
    // Three flat colours, so that a colour table holds them exactly.
    ASSERT_TRUE(ffmpeg(folder, "-f lavfi -i color=c=0xc03010:s=40x24,format=rgb24,"
                               "drawbox=x=10:y=5:w=20:h=15:color=0x2040f0:t=fill,"
                               "drawbox=x=15:y=8:w=8:h=6:color=0xf0f0f0:t=fill -frames:v 1 ref.png"));
    const auto reference_run = run_kazconvert(folder, "ref.png -o ref.kaz");
    ASSERT_EQ(reference_run.exit_code, 0) << reference_run.err;
    const auto reference = read_bytes(folder / "ref.kaz");
    ASSERT_EQ(records_of(reference).size(), 1u);

    ASSERT_TRUE(ffmpeg(folder, "-i ref.png -pix_fmt bgr24 b24.bmp"));
    ASSERT_TRUE(ffmpeg(folder, "-i ref.png -pix_fmt rgb555le b16.bmp"));
    ASSERT_TRUE(ffmpeg(folder, "-i ref.png rle.tga"));  // ffmpeg writes RLE by default
    ASSERT_TRUE(ffmpeg(folder, "-i ref.png -pix_fmt bgr24 -rle 0 plain.tga"));
    ASSERT_TRUE(ffmpeg(folder, "-i ref.png -c:v ppm ref.ppm"));
    // Colour-mapped pictures: the palette of the picture, applied undithered.
    ASSERT_TRUE(ffmpeg(folder, "-i ref.png -vf palettegen=max_colors=8:reserve_transparent=0 palette.png"));
    ASSERT_TRUE(ffmpeg(folder, "-i ref.png -i palette.png -lavfi paletteuse=dither=none map.tga"));
    ASSERT_TRUE(ffmpeg(folder, "-i ref.png -i palette.png -lavfi paletteuse=dither=none map8.bmp"));
    std::vector<std::string> files = {"b24.bmp", "rle.tga", "plain.tga", "ref.ppm", "map.tga", "map8.bmp"};
    if (testing::have_imagemagick()) {
        // 4-bit and RLE8 bitmaps with colour tables, as ImageMagick writes them.
        ASSERT_TRUE(testing::shell(folder, "convert ref.png -type Palette -compress RLE BMP3:rle8.bmp"));
        ASSERT_TRUE(testing::shell(folder, "convert ref.png -type Palette BMP3:pal4.bmp"));
        for (const char* f : {"rle8.bmp", "pal4.bmp"}) files.push_back(f);
    }
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const auto run = run_kazconvert(folder, file + " -o out.kaz");
        ASSERT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(read_bytes(folder / "out.kaz"), reference);
    }
    // Lossy or shallower encodings are read, not compared.
    ASSERT_TRUE(ffmpeg(folder, "-i ref.png ref.jpg"));
    for (const char* file : {"ref.jpg", "b16.bmp"}) {
        SCOPED_TRACE(file);
        const auto run = run_kazconvert(folder, std::string(file) + " -o out.kaz --json");
        ASSERT_EQ(run.exit_code, 0) << run.err;
        const auto records = records_of(read_bytes(folder / "out.kaz"));
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].width, 40);
        EXPECT_EQ(records[0].frame_time, 5000);
    }
}

// A sequence pattern, a folder (natural order), a list and the same pictures
// named one by one all give the same stream.
TEST(InputKinds, SequencesFoldersListsAndPictureFiles) {
    REQUIRE_FFMPEG();
    ScratchFolder folder;
    ASSERT_TRUE(ffmpeg(folder, clip + " -start_number 1 seq%d.png"));
    ASSERT_TRUE(testing::shell(folder, "mkdir pics && cp seq*.png pics/ && printf 'not a picture' > pics/notes.md"));

    const auto by_names = run_kazconvert(folder, "seq1.png seq2.png seq3.png seq4.png seq5.png seq6.png seq7.png "
                                                "seq8.png seq9.png seq10.png -o names.kaz");
    ASSERT_EQ(by_names.exit_code, 0) << by_names.err;
    const auto expected = read_bytes(folder / "names.kaz");
    const auto records = records_of(expected);
    ASSERT_EQ(records.size(), 10u);
    for (const auto& r : records) EXPECT_EQ(r.frame_time, 80);  // as kazmake times a list

    // The list holds CR LF and LF lines, a blank line and names relative to
    // its own folder.
    ASSERT_TRUE(testing::shell(folder, "mkdir lists && printf 'seq1.png\\r\\nseq2.png\\n\\n../pics/seq3.png\\r\\n' > lists/a.lst"
                                       " && cp seq*.png lists/"));
    ASSERT_TRUE(testing::shell(folder, "printf 'seq4.png\\nseq5.png\\nseq6.png\\nseq7.png\\nseq8.png\\nseq9.png\\nseq10.png'"
                                       " > b.txt"));
    for (const char* inputs : {"seq%d.png", "pics", "pics/", "lists/a.lst b.txt"}) {
        SCOPED_TRACE(inputs);
        const auto run = run_kazconvert(folder, std::string(inputs) + " -o out.kaz");
        ASSERT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(read_bytes(folder / "out.kaz"), expected);
    }
}

TEST(InputKinds, Yuv4mpegOnStandardInput) {
    REQUIRE_FFMPEG();
    ScratchFolder folder;
    for (const char* pix_fmt : {"yuv420p", "yuv422p", "yuv444p", "gray"}) {
        SCOPED_TRACE(pix_fmt);
        ASSERT_TRUE(ffmpeg(folder, clip + " -pix_fmt " + pix_fmt + " -f yuv4mpegpipe clip.y4m"));
        // The same frames, lossless in Matroska, through FFmpeg's decoders give
        // the same stream; so does the file named as INPUT.
        ASSERT_TRUE(ffmpeg(folder, "-i clip.y4m -c:v ffv1 clip.mkv"));
        const auto piped = run_kazconvert(folder, "- -o piped.kaz", folder / "clip.y4m");
        ASSERT_EQ(piped.exit_code, 0) << piped.err;
        const auto stream = read_bytes(folder / "piped.kaz");
        for (const char* file : {"clip.mkv", "clip.y4m"}) {
            const auto run = run_kazconvert(folder, std::string(file) + " -o file.kaz");
            ASSERT_EQ(run.exit_code, 0) << run.err;
            EXPECT_EQ(read_bytes(folder / "file.kaz"), stream) << file;
        }
        const auto records = records_of(stream);
        ASSERT_EQ(records.size(), 10u);
        EXPECT_EQ(records[0].frame_time, 100);
    }
}

// A YUV4MPEG2 file (by name, or as standard input) is read in place, by the
// workers; a pipe in order.  FRAME lines with tags, short or longer than a
// first look at the line, read alike, and a bad one is refused either way.
TEST(InputKinds, Yuv4mpegInPlaceAndPipedAlike) {
    REQUIRE_FFMPEG();
    ScratchFolder folder;
    ASSERT_TRUE(ffmpeg(folder, clip + " -pix_fmt yuv420p -f yuv4mpegpipe clip.y4m"));
    const std::vector<uint8_t> plain = read_bytes(folder / "clip.y4m");
    const std::string text(plain.begin(), plain.end());
    std::string tagged, bad;
    std::size_t at = 0, frames = 0;
    for (std::size_t next; (next = text.find("FRAME\n", at)) != std::string::npos; at = next + 6, ++frames) {
        tagged += text.substr(at, next - at);
        bad += text.substr(at, next - at);
        tagged += frames % 2 ? "FRAME Ip XLONG=" + std::string(200, 'x') + "\n" : "FRAME Ip\n";
        bad += frames == 3 ? "FRAMEX\n" : "FRAME\n";
    }
    tagged += text.substr(at);
    bad += text.substr(at);
    testing::write_bytes(folder / "tagged.y4m", {tagged.begin(), tagged.end()});
    testing::write_bytes(folder / "bad.y4m", {bad.begin(), bad.end()});

    const auto expected = run_kazconvert(folder, "clip.y4m -o expected.kaz -j 1");
    ASSERT_EQ(expected.exit_code, 0) << expected.err;
    const std::pair<const char*, const char*> runs[] = {
        {"tagged.y4m -o a.kaz", ""}, {"- -o a.kaz -j 1", "tagged.y4m"}, {"- -o a.kaz", "tagged.y4m"},
        {"- -o a.kaz", "clip.y4m"}};
    for (const auto& [run_args, input] : runs) {
        SCOPED_TRACE(std::string(run_args) + " < " + input);
        const auto run = run_kazconvert(folder, run_args, *input ? folder / input : "");
        ASSERT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(read_bytes(folder / "a.kaz"), read_bytes(folder / "expected.kaz"));
    }
    ASSERT_TRUE(testing::shell(folder, "cat tagged.y4m | '" KAZCONVERT_PROGRAM "' - -o piped.kaz -j 3"));
    EXPECT_EQ(read_bytes(folder / "piped.kaz"), read_bytes(folder / "expected.kaz"));

    const auto in_place = run_kazconvert(folder, "bad.y4m -o b.kaz");
    EXPECT_EQ(in_place.exit_code, 1);
    EXPECT_TRUE(in_place.err.starts_with("kazconvert: bad.y4m: expected a FRAME line")) << in_place.err;
    EXPECT_FALSE(testing::shell(folder, "cat bad.y4m | '" KAZCONVERT_PROGRAM "' - -o b.kaz 2> err.txt"));
    const auto err = read_bytes(folder / "err.txt");
    EXPECT_EQ(std::string(err.begin(), err.end()), "kazconvert: standard input: expected a FRAME line\n");
}

TEST(InputKinds, SeveralInputsFollowEachOther) {
    REQUIRE_FFMPEG();
    ScratchFolder folder;
    ASSERT_TRUE(ffmpeg(folder, clip + " -c:v ffv1 a.mkv"));
    ASSERT_TRUE(ffmpeg(folder, "-f lavfi -i testsrc=size=32x32:rate=5 -frames:v 3 -c:v ffv1 b.mkv"));
    ASSERT_TRUE(ffmpeg(folder, "-f lavfi -i testsrc=size=16x16 -frames:v 1 c.png"));
    const auto run = run_kazconvert(folder, "a.mkv b.mkv c.png -o out.kaz");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const auto records = records_of(read_bytes(folder / "out.kaz"));
    ASSERT_EQ(records.size(), 14u);
    EXPECT_EQ(records[9].frame_time, 100);
    EXPECT_EQ(records[10].width, 32);
    EXPECT_EQ(records[10].frame_time, 200);
    EXPECT_EQ(records[13].width, 16);
    EXPECT_EQ(records[13].frame_time, 80);
}

}  // namespace
}  // namespace kaz::kazconvert
