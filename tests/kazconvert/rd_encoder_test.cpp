// kazconvert --encoder rd: its streams decode in the player's code, are the
// same on any number of threads, meet the rate targets, and report PSNR per
// frame; its options are refused where they make no sense.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "decoder/frame_decode.h"
#include "program_runs.h"

namespace kaz::kazconvert {
namespace {

using testing::ffmpeg;
using testing::read_bytes;
using testing::records_of;
using testing::run_kazconvert;
using testing::ScratchFolder;

// Twelve frames of a moving test card, 96 x 64 at 10 frames a second.
const std::string clip = "-f lavfi -i testsrc2=size=96x64:rate=10 -frames:v 12 -c:v ffv1 clip.mkv";

// Every record of the stream decodes in the player's own code.
void expect_playable(const std::vector<uint8_t>& stream) {
    uint8_t version = 0;
    std::vector<decoder::StreamRecord> records;
    std::string error;
    ASSERT_TRUE(decoder::walk_stream(stream, version, records, error)) << error;
    decoder::FrameDecoder player;
    ASSERT_TRUE(player.set_version(version));
    for (const auto& r : records) {
        decoder::FramePlanes planes;
        EXPECT_EQ(player.decode(decoder::record_bytes(stream, r), nullptr, &planes, decoder::OutputVariant::high_colour,
                                nullptr),
                  decoder::FrameStatus::decoded);
    }
}

// The number after "key": in the summary, or -1 when it has none.
double json_number(const std::string& json, const std::string& key) {
    const std::string field = "\"" + key + "\": ";
    const std::size_t at = json.find(field);
    if (at == std::string::npos) return -1;
    const std::size_t start = at + field.size();
    const std::size_t end = json.find_first_not_of("0123456789.", start);
    if (end == start) return -1;
    return std::stod(json.substr(start, end - start));
}

// What stands between [ and ] after "key": in the summary; false without it.
bool json_list(const std::string& json, const std::string& key, std::string& list) {
    const std::string field = "\"" + key + "\": [";
    const std::size_t at = json.find(field);
    if (at == std::string::npos) return false;
    const std::size_t start = at + field.size();
    const std::size_t end = json.find(']', start);
    if (end == std::string::npos) return false;
    list = json.substr(start, end - start);
    return true;
}

TEST(RdEncoder, PlayableSameOnAnyThreadsAndBetterThanExact) {
    REQUIRE_FFMPEG();
    ScratchFolder folder;
    ASSERT_TRUE(ffmpeg(folder, clip));
    const auto one = run_kazconvert(folder, "clip.mkv -o one.kaz --encoder rd -j 1 --psnr --json");
    ASSERT_EQ(one.exit_code, 0) << one.err;
    const auto eight = run_kazconvert(folder, "clip.mkv -o eight.kaz --encoder rd -j 8");
    ASSERT_EQ(eight.exit_code, 0) << eight.err;
    const auto stream = read_bytes(folder / "one.kaz");
    EXPECT_EQ(stream, read_bytes(folder / "eight.kaz"));
    EXPECT_EQ(records_of(stream).size(), 12u);
    expect_playable(stream);

    // The summary's PSNR: one figure per frame, their mean beside them.
    std::string list;
    ASSERT_TRUE(json_list(one.out, "psnr", list)) << one.out;
    EXPECT_EQ(std::count(list.begin(), list.end(), ','), 11);

    // On this card the converter's own choices lose its colour edges.
    const auto exact = run_kazconvert(folder, "clip.mkv -o exact.kaz --psnr --json");
    ASSERT_EQ(exact.exit_code, 0) << exact.err;
    EXPECT_GT(json_number(one.out, "mean_psnr"), json_number(exact.out, "mean_psnr") + 5) << one.out << exact.out;
}

TEST(RdEncoder, RateTargets) {
    REQUIRE_FFMPEG();
    ScratchFolder folder;
    ASSERT_TRUE(ffmpeg(folder, clip));
    // 10 frames a second: 48,000 bits a second are 600 bytes a record.
    const auto budget = run_kazconvert(folder, "clip.mkv -o budget.kaz --encoder rd --bitrate 48k --json");
    ASSERT_EQ(budget.exit_code, 0) << budget.err;
    const auto stream = read_bytes(folder / "budget.kaz");
    expect_playable(stream);
    EXPECT_LE(stream.size(), 12u * 600);
    EXPECT_GT(stream.size(), 12u * 400) << "the search should come near the budget";

    const auto target = run_kazconvert(folder, "clip.mkv -o psnr.kaz --encoder rd --target-psnr 30 --psnr --json");
    ASSERT_EQ(target.exit_code, 0) << target.err;
    EXPECT_GE(json_number(target.out, "mean_psnr"), 29.5) << target.out;  // the target is met before 5-6-5 rounding

    // A stream size needs the number of frames: a video tells it.
    const auto sized = run_kazconvert(folder, "clip.mkv -o sized.kaz --encoder rd --size 8k");
    ASSERT_EQ(sized.exit_code, 0) << sized.err;
    EXPECT_LE(read_bytes(folder / "sized.kaz").size(), 8000u);
    EXPECT_GT(read_bytes(folder / "sized.kaz").size(), 6000u);
    const auto unknown = run_kazconvert(folder, "clip.mkv -o unknown.kaz --encoder rd --size 4k --duration 1");
    EXPECT_EQ(unknown.exit_code, 1);
    EXPECT_NE(unknown.err.find("--bitrate"), std::string::npos) << unknown.err;
}

TEST(RdEncoder, BadCommandLines) {
    ScratchFolder folder;
    for (const char* args : {"in.png -o out.kaz --effort 3", "in.png -o out.kaz --bitrate 1M",
                             "in.png -o out.kaz --target-psnr 35", "in.png -o out.kaz --size 2M",
                             "in.png -o out.kaz --encoder rd --effort 10", "in.png -o out.kaz --encoder fast",
                             "in.png -o out.kaz --encoder rd --bitrate 1M --target-psnr 30",
                             "in.png -o out.kaz --encoder rd --size 2M --bitrate 1M",
                             "in.png -o out.kaz --encoder rd --bitrate fast",
                             "in.png -o out.kaz --encoder rd --target-psnr 90"}) {
        const auto run = run_kazconvert(folder, args);
        EXPECT_EQ(run.exit_code, 2) << args;
        EXPECT_FALSE(run.err.empty()) << args;
    }
}

}  // namespace
}  // namespace kaz::kazconvert
