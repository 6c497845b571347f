// kazframes writing videos through FFmpeg's libraries: every kind decoded
// back and compared with the PNG pictures of the same stream, frame times,
// pipes, frames of other sizes and memory on a long stream.
#include <algorithm>
#include <cctype>

#include "tests/tools/tool_fixture.h"

namespace kaz::tools::testing {
namespace {

// Frames of 32 x 16 with a variable rate.
const std::vector<uint16_t> frame_times = {40, 100, 20, 60};

class KazframesVideo : public ToolTest {
protected:
    void SetUp() override {
        ToolTest::SetUp();
        std::vector<Bytes> records;
        for (unsigned i = 0; i < frame_times.size(); ++i) records.push_back(encoded_record(32, 16, frame_times[i], i));
        stream = dir / "clip.kaz";
        write_bytes(stream, concat(records));
    }

    ProgramRun run(const std::string& arguments) {
        return run_program("exec " + tool_path("kazframes").string(), arguments, dir);
    }

    // The PNG route's pictures in a mode.
    // `mode` is the mode's number, maybe followed by --grey or --xpand.
    std::vector<Picture> pictures(const std::string& mode) {
        std::string folder = "png" + mode;
        for (char& c : folder) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        if (!fs::exists(dir / folder)) {
            const ProgramRun r = run(stream.string() + " " + folder + " --mode " + mode);
            EXPECT_EQ(r.status, 0) << r.err;
        }
        return read_png_frames(dir / folder);
    }

    // The stream's frame shown at a time, by the frame times.
    static std::size_t frame_at(int64_t ms) {
        int64_t start = 0;
        for (std::size_t i = 0; i < frame_times.size(); ++i) {
            if (ms < start + frame_times[i]) return i;
            start += frame_times[i];
        }
        return frame_times.size() - 1;
    }

    fs::path stream;
};

struct Kind {
    std::string out;      // OUT and options
    std::string file;     // what to decode
    std::string mode;
    double least_psnr;    // 99: lossless
    bool constant_rate;
};

TEST_F(KazframesVideo, EveryKindDecodesBackToThePlayersPictures) {
    const std::vector<Kind> kinds = {
        {"o.mkv", "o.mkv", "101", 99, false},
        {"o111.mkv", "o111.mkv", "111", 99, false},
        {"o.avi", "o.avi", "101", 99, true},
        {"o.apng", "o.apng", "111", 99, false},
        {"o.gif", "o.gif", "101", 99, false},
        {"- --format nut > o.nut", "o.nut", "111", 99, false},
        // The lossy defaults: within 30 dB of the 65,536-colour pictures; the
        // 256-colour modes' dither is noise they smooth (about 22 dB).
        {"o.mp4", "o.mp4", "111", 30, false},
        {"o.webm", "o.webm", "111", 30, false},
        {"o101.webm", "o101.webm", "101", 18, false},
        {"o.y4m", "o.y4m", "111", 36, true},
        {"- --format y4m > p.y4m", "p.y4m", "101", 36, true},
        {"o111.gif", "o111.gif", "111", 18, false},  // cut to 3-3-2 colour
        // The player's B and X options: 64 greys, doubled.
        {"grey.gif", "grey.gif", "105 --grey --xpand", 99, false},
        {"x.mkv", "x.mkv", "117 --xpand", 99, false},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.out);
        const std::vector<Picture> expected = pictures(k.mode);
        ASSERT_EQ(expected.size(), frame_times.size());
        const ProgramRun r = run(stream.string() + " " + k.out + " --mode " + k.mode);
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<VideoFrame> frames;
        std::string error;
        ASSERT_TRUE(decode_video(dir / k.file, frames, error)) << error;
        // Constant rate: 1000 / 40 ms frames a second, each frame repeated
        // over the ticks its time covers (the 20 ms one falls between two).
        ASSERT_EQ(frames.size(), k.constant_rate ? 6u : frame_times.size());
        double worst = 99;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            const std::size_t shown = k.constant_rate ? frame_at(frames[i].time_ms) : i;
            EXPECT_EQ(frames[i].picture.width, expected[shown].width);
            EXPECT_EQ(frames[i].picture.height, expected[shown].height);
            worst = std::min(worst, psnr(expected[shown].rgb, frames[i].picture.rgb));
        }
        EXPECT_GE(worst, k.least_psnr);
        std::printf("%-26s %5.1f dB\n", k.out.c_str(), worst);
    }
}

TEST_F(KazframesVideo, FrameTimesSurviveIntoTheTimestamps) {
    for (const char* out : {"t.mkv", "t.mp4", "t.webm", "t.apng"}) {
        SCOPED_TRACE(out);
        const ProgramRun r = run(stream.string() + " " + out);
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<VideoFrame> frames;
        std::string error;
        ASSERT_TRUE(decode_video(dir / out, frames, error)) << error;
        std::vector<int64_t> times;
        for (const VideoFrame& f : frames) times.push_back(f.time_ms);
        std::sort(times.begin(), times.end());
        const int64_t first = times.empty() ? 0 : times[0];  // mp4 may start late by its decoding delay
        for (int64_t& t : times) t -= first;
        EXPECT_EQ(times, (std::vector<int64_t>{0, 40, 140, 160}));
    }
    // --fps makes even a variable-rate container constant: 10 frames a second over 220 ms.
    const ProgramRun r = run(stream.string() + " f.mkv --fps 10");
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<VideoFrame> frames;
    std::string error;
    ASSERT_TRUE(decode_video(dir / "f.mkv", frames, error)) << error;
    std::vector<int64_t> times;
    for (const VideoFrame& f : frames) times.push_back(f.time_ms);
    EXPECT_EQ(times, (std::vector<int64_t>{0, 100, 200}));
}

TEST_F(KazframesVideo, PipesIntoFfmpegAndRawPictures) {
    ProgramRun r = run(stream.string() + " - --format y4m | ffmpeg -v error -i - -c:v ffv1 -y piped.mkv");
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<VideoFrame> frames;
    std::string error;
    ASSERT_TRUE(decode_video(dir / "piped.mkv", frames, error)) << error;
    EXPECT_EQ(frames.size(), 6u);

    r = run(stream.string() + " - --format rawvideo --mode 111 --fps 1000/40 > raw.rgb");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<Picture> expected = pictures("111");
    Bytes want;
    for (int64_t tick = 0; tick < 6; ++tick) {
        if (tick * 40 >= 220) break;
        const Bytes& p = expected[frame_at(tick * 40)].rgb;
        want.insert(want.end(), p.begin(), p.end());
    }
    const std::string raw = slurp(dir / "raw.rgb");
    EXPECT_EQ(Bytes(raw.begin(), raw.end()), want);
}

// The video takes the first frame's size; other frames are centred on it
// (black around a smaller one, cut around a larger one).
TEST_F(KazframesVideo, FramesOfOtherSizesAreCentred) {
    write_bytes(stream, concat({encoded_record(32, 16, 40, 0), encoded_record(16, 8, 40, 1),
                                encoded_record(64, 32, 40, 2)}));
    ProgramRun r = run(stream.string() + " png");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<Picture> png = read_png_frames(dir / "png");
    ASSERT_EQ(png.size(), 3u);
    r = run(stream.string() + " sizes.mkv");
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<VideoFrame> frames;
    std::string error;
    ASSERT_TRUE(decode_video(dir / "sizes.mkv", frames, error)) << error;
    ASSERT_EQ(frames.size(), 3u);
    auto pixel = [](const Picture& p, unsigned x, unsigned y) {
        return Bytes(p.rgb.begin() + (y * p.width + x) * 3, p.rgb.begin() + (y * p.width + x) * 3 + 3);
    };
    EXPECT_EQ(pixel(frames[1].picture, 0, 0), (Bytes{0, 0, 0}));
    EXPECT_EQ(pixel(frames[1].picture, 8, 4), pixel(png[1], 0, 0));
    EXPECT_EQ(pixel(frames[1].picture, 23, 11), pixel(png[1], 15, 7));
    EXPECT_EQ(pixel(frames[2].picture, 0, 0), pixel(png[2], 16, 8));
    EXPECT_EQ(pixel(frames[2].picture, 31, 15), pixel(png[2], 47, 23));
}

// A damaged stream still gives a finished video of its whole frames.
TEST_F(KazframesVideo, DamageEndsTheVideoAfterTheWholeFrames) {
    const Bytes a = encoded_record(32, 16, 40, 0), b = encoded_record(32, 16, 40, 1), c = encoded_record(32, 16, 40, 2);
    Bytes broken = b;
    broken[stream::record_length_offset] ^= 0x40;
    write_bytes(stream, concat({a, broken, c}));
    for (const auto& [options, frames_written] : std::vector<std::pair<std::string, std::size_t>>{
             {"", 1}, {" --keep-going", 2}}) {
        SCOPED_TRACE(options);
        const ProgramRun r = run(stream.string() + " d.mkv" + options);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("damaged at record 2, offset " + std::to_string(a.size())), std::string::npos) << r.err;
        std::vector<VideoFrame> frames;
        std::string error;
        ASSERT_TRUE(decode_video(dir / "d.mkv", frames, error)) << error;
        EXPECT_EQ(frames.size(), frames_written);
    }
}

// Stopped by a signal half way, a run removes its temporary file and leaves
// an earlier video of the same name as it was.
TEST_F(KazframesVideo, StoppedRunLeavesTheEarlierFile) {
    const Bytes record = encoded_record(160, 120, 40, 5);
    Bytes all;
    for (int i = 0; i < 2000; ++i) all.insert(all.end(), record.begin(), record.end());
    write_bytes(stream, all);
    write_bytes(dir / "old.mkv", Bytes{1, 2, 3});
    // Waits until the run's temporary file is there (or the run is over, which
    // fails the test rather than hanging it), then asks it to stop.
    const ProgramRun r = run_program(
        tool_path("kazframes").string(),
        stream.string() + " old.mkv -j 1 & pid=$!; until ls -a | grep -q '[.]part$' || ! kill -0 $pid; do sleep 0.01; done; "
                          "kill -TERM $pid; wait $pid; echo $? > status",
        dir);
    EXPECT_EQ(slurp(dir / "status"), "143\n") << r.err;
    EXPECT_NE(r.err.find("kazframes: interrupted; no video written"), std::string::npos) << r.err;
    EXPECT_EQ(slurp(dir / "old.mkv"), std::string("\1\2\3", 3));
    for (const auto& entry : fs::directory_iterator(dir)) {
        EXPECT_EQ(entry.path().string().find(".part"), std::string::npos) << entry.path();
    }
    fs::remove(stream);
}

// 2,000 frames through the pipeline on every core stay in a small, fixed
// amount of memory: records are read one at a time, never the whole file.
TEST_F(KazframesVideo, LongStreamInBoundedMemory) {
    const Bytes record = encoded_record(160, 120, 40, 5);
    Bytes all;
    all.reserve(record.size() * 2000);
    for (int i = 0; i < 2000; ++i) all.insert(all.end(), record.begin(), record.end());
    write_bytes(stream, all);
    all = {};
    const ProgramRun r = run(stream.string() + " - --format y4m > /dev/null");
    ASSERT_EQ(r.status, 0) << r.err;
    std::printf("peak memory on 2,000 frames: %ld KB (stream %zu KB)\n", r.peak_kb, record.size() * 2000 / 1024);
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's shadow memory and quarantine are not the program's.
    EXPECT_LT(r.peak_kb, 512 * 1024);
#else
    EXPECT_LT(r.peak_kb, 64 * 1024);
#endif
    fs::remove(stream);
}

}  // namespace
}  // namespace kaz::tools::testing
