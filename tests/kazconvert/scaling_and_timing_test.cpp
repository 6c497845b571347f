// Sizes and frame times of whole runs: scaling, padding and cropping to
// multiples of 4, the timestamps of a variable-rate source, --fps,
// --frame-time, --start, --duration and --every, and the same stream for
// every number of jobs.
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "program_runs.h"
#include "tools/kazconvert/frame_coder.h"
#include "tools/kazconvert/input_source.h"
#include "tools/kazconvert/options.h"
#include "tools/kazconvert/parallel_coder.h"
#include "tools/kazconvert/scaling.h"

extern "C" {
#include <libavutil/log.h>
#include <libavutil/pixfmt.h>
}

namespace kaz::kazconvert {
namespace {

using testing::ffmpeg;
using testing::ffmpeg_hard_picture;
using testing::frame_times;
using testing::read_bytes;
using testing::records_of;
using testing::run_kazconvert;
using testing::ScratchFolder;

ScalePlan plan_for(Size source, const std::vector<std::string>& args) {
    std::vector<std::string> all{"in", "-o", "out.kaz"};
    all.insert(all.end(), args.begin(), args.end());
    Options o;
    EXPECT_EQ(parse_options(all, o).outcome, ParseOutcome::run);
    return plan_scaling(source, o);
}

TEST(ScalingPlan, SizesPaddingAndCropping) {
    struct Case {
        Size source;
        std::vector<std::string> args;
        ScalePlan plan;
    };
    const std::vector<Case> cases = {
        {{640, 480}, {}, {{640, 480}, {640, 480}, 0, 0}},
        {{641, 479}, {}, {{641, 479}, {644, 480}, 1, 0}},             // padded, split evenly
        {{641, 479}, {"--crop"}, {{641, 479}, {640, 476}, 0, -1}},    // cropped, split evenly
        {{2000, 100}, {}, {{1024, 51}, {1024, 52}, 0, 0}},            // shrunk to 1024, aspect kept
        {{1920, 1080}, {}, {{1024, 576}, {1024, 576}, 0, 0}},
        {{320, 240}, {"--fit", "100x100"}, {{100, 75}, {100, 76}, 0, 0}},
        {{32, 24}, {"--fit", "640x640"}, {{640, 480}, {640, 480}, 0, 0}},  // --fit also enlarges
        {{320, 240}, {"--size", "30x30"}, {{30, 30}, {32, 32}, 1, 1}},
        {{320, 240}, {"--size", "2x3", "--crop"}, {{2, 3}, {4, 4}, 1, 0}},  // too small to crop: padded
        {{3, 1}, {}, {{3, 1}, {4, 4}, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.source.width) + "x" + std::to_string(c.source.height));
        EXPECT_EQ(plan_for(c.source, c.args), c.plan);
    }
}

TEST(Scaling, FramesComeOutInTheirPlannedSizes) {
    REQUIRE_FFMPEG();
    ScratchFolder folder;
    ASSERT_TRUE(ffmpeg(folder, "-f lavfi -i testsrc=size=1366x770:rate=5 -frames:v 2 -c:v ffv1 wide.mkv"));
    struct Case {
        const char* options;
        uint16_t width, height;
    };
    for (const Case& c : {Case{"", 1024, 580}, Case{"--crop", 1024, 576}, Case{"--fit 320x320", 320, 180},
                          Case{"--size 99x51", 100, 52}, Case{"--size 99x51 --crop", 96, 48}}) {
        SCOPED_TRACE(c.options);
        const auto run = run_kazconvert(folder, std::string("wide.mkv -o out.kaz ") + c.options);
        ASSERT_EQ(run.exit_code, 0) << run.err;
        for (const auto& r : records_of(read_bytes(folder / "out.kaz"))) {
            EXPECT_EQ(r.width, c.width);
            EXPECT_EQ(r.height, c.height);
        }
    }
}

// A frame converted strip by strip, as it is coded, has the pixels of the
// frame converted whole, in every pixel format converted that way and in
// both ranges; frames to be scaled or padded are converted whole.
TEST(Scaling, StripByStripEqualsTheWholePicture) {
    av_log_set_level(AV_LOG_QUIET);  // full-range formats draw a warning
    Options o;
    Scaler scaler(o);
    std::mt19937 random(7);
    for (const AVPixelFormat format : {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVJ420P, AV_PIX_FMT_YUV422P,
                                       AV_PIX_FMT_YUVJ422P, AV_PIX_FMT_YUV444P, AV_PIX_FMT_YUVJ444P,
                                       AV_PIX_FMT_GRAY8, AV_PIX_FMT_RGB24, AV_PIX_FMT_BGR24, AV_PIX_FMT_RGBA,
                                       AV_PIX_FMT_BGRA}) {
        for (const AVColorRange range : {AVCOL_RANGE_MPEG, AVCOL_RANGE_JPEG}) {
            SCOPED_TRACE(std::to_string(format) + " range " + std::to_string(range));
            FramePtr frame(av_frame_alloc());
            frame->width = 52;
            frame->height = 24;
            frame->format = format;
            frame->color_range = range;
            ASSERT_EQ(av_frame_get_buffer(frame.get(), 0), 0);
            for (int p = 0; p < 4 && frame->buf[p] != nullptr; ++p) {
                for (std::size_t i = 0; i < frame->buf[p]->size; ++i) frame->buf[p]->data[i] = static_cast<uint8_t>(random());
            }
            ASSERT_TRUE(scaler.converts_in_strips(*frame));
            Picture whole, gathered;
            std::string error;
            ASSERT_TRUE(scaler.convert(*frame, whole, error)) << error;
            const Picture* made = nullptr;
            ASSERT_TRUE(whole_picture({52, 24, nullptr, &scaler.strips_of(*frame)}, gathered, made));
            EXPECT_EQ(made->bgr, whole.bgr);
        }
    }
    FramePtr odd(av_frame_alloc());
    odd->width = 50;
    odd->height = 24;
    odd->format = AV_PIX_FMT_YUV420P;
    EXPECT_FALSE(scaler.converts_in_strips(*odd));
    odd->width = 52;
    odd->format = AV_PIX_FMT_NV12;
    EXPECT_FALSE(scaler.converts_in_strips(*odd));
    // Rows stored upwards are converted whole.
    FramePtr upwards(av_frame_alloc());
    upwards->width = 52;
    upwards->height = 24;
    upwards->format = AV_PIX_FMT_BGR24;
    ASSERT_EQ(av_frame_get_buffer(upwards.get(), 0), 0);
    upwards->data[0] += std::ptrdiff_t{upwards->linesize[0]} * 23;
    upwards->linesize[0] = -upwards->linesize[0];
    EXPECT_FALSE(scaler.converts_in_strips(*upwards));
}

// A limited-range frame after a full-range one of the same size and format
// is read as limited range, as a scaler that saw only it reads it.
TEST(Scaling, EachFrameIsReadInItsOwnRange) {
    av_log_set_level(AV_LOG_QUIET);
    Options o;
    o.size = Size{24, 12};  // scaled, so the whole picture's context is used
    FramePtr frame(av_frame_alloc());
    frame->width = 52;
    frame->height = 24;
    frame->format = AV_PIX_FMT_YUV420P;
    ASSERT_EQ(av_frame_get_buffer(frame.get(), 0), 0);
    std::mt19937 random(11);
    for (int p = 0; p < 4 && frame->buf[p] != nullptr; ++p) {
        for (std::size_t i = 0; i < frame->buf[p]->size; ++i) frame->buf[p]->data[i] = static_cast<uint8_t>(random());
    }
    std::string error;
    Picture limited_alone, full, limited_after;
    Scaler fresh(o), kept(o);
    frame->color_range = AVCOL_RANGE_MPEG;
    ASSERT_TRUE(fresh.convert(*frame, limited_alone, error)) << error;
    frame->color_range = AVCOL_RANGE_JPEG;
    ASSERT_TRUE(kept.convert(*frame, full, error)) << error;
    frame->color_range = AVCOL_RANGE_MPEG;
    ASSERT_TRUE(kept.convert(*frame, limited_after, error)) << error;
    EXPECT_NE(full.bgr, limited_alone.bgr);
    EXPECT_EQ(limited_after.bgr, limited_alone.bgr);
}

// Padding is black around the picture, and the picture itself keeps its
// pixels: a 6 x 6 white picture padded to 8 x 8 has one black pixel each side.
TEST(Scaling, PaddingIsBlackAroundThePicture) {
    REQUIRE_FFMPEG();
    ScratchFolder folder;
    ASSERT_TRUE(ffmpeg(folder, "-f lavfi -i color=c=white:s=6x6 -frames:v 1 white.png"));
    ASSERT_TRUE(ffmpeg(folder, "-f lavfi -i color=c=white:s=6x6 -frames:v 1 -vf format=rgb24,pad=8:8:1:1:black -pix_fmt bgr24 "
                               "padded.bmp"));
    const auto padded = run_kazconvert(folder, "white.png -o a.kaz --grey");
    const auto expected = run_kazconvert(folder, "padded.bmp -o b.kaz --grey");
    ASSERT_EQ(padded.exit_code, 0) << padded.err;
    ASSERT_EQ(expected.exit_code, 0) << expected.err;
    EXPECT_EQ(read_bytes(folder / "a.kaz"), read_bytes(folder / "b.kaz"));
}

TEST(FrameTiming, VariableRateSourceKeepsItsTimestamps) {
    REQUIRE_FFMPEG();
    ScratchFolder folder;
    // Five frames 100 ms apart, then five 250 ms apart, in Matroska's
    // millisecond timestamps.
    ASSERT_TRUE(ffmpeg(folder,
                       "-f lavfi -i testsrc=size=32x32:rate=10 -frames:v 10 "
                       "-vf \"settb=1/1000,setpts='if(lt(N,5),N*0.1,0.5+(N-5)*0.25)/TB'\" -fps_mode vfr "
                       "-enc_time_base 1:1000 -c:v ffv1 vfr.mkv"));
    auto run = run_kazconvert(folder, "vfr.mkv -o out.kaz -j 4");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::vector<uint16_t> times = frame_times(read_bytes(folder / "out.kaz"));
    ASSERT_EQ(times.size(), 10u);
    EXPECT_EQ(std::vector<uint16_t>(times.begin(), times.begin() + 4), std::vector<uint16_t>(4, 100));
    EXPECT_EQ(times[4], 100);  // 0.4 s to 0.5 s
    EXPECT_EQ(std::vector<uint16_t>(times.begin() + 5, times.begin() + 9), std::vector<uint16_t>(4, 250));

    // --every 2 keeps frames 0, 2, 4, 6, 8, each shown until the next kept one.
    run = run_kazconvert(folder, "vfr.mkv -o out.kaz --every 2");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const auto every = frame_times(read_bytes(folder / "out.kaz"));
    ASSERT_EQ(every.size(), 5u);
    EXPECT_EQ(std::vector<uint16_t>(every.begin(), every.begin() + 4), (std::vector<uint16_t>{200, 200, 350, 500}));

    // --start 0.3 --duration 0.7: the frames starting at 0.3, 0.4, 0.5, 0.75;
    // the last one shown until the end of the part (1.0 s).
    run = run_kazconvert(folder, "vfr.mkv -o out.kaz --start 0.3 --duration 0.7");
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(frame_times(read_bytes(folder / "out.kaz")), (std::vector<uint16_t>{100, 100, 250, 250}));
}

TEST(FrameTiming, FixedTimesAndRates) {
    REQUIRE_FFMPEG();
    ScratchFolder folder;
    ASSERT_TRUE(ffmpeg(folder, "-f lavfi -i testsrc=size=32x32:rate=10 -frames:v 6 -c:v ffv1 clip.mkv"));
    struct Case {
        const char* options;
        std::vector<uint16_t> times;
    };
    for (const Case& c : {Case{"--frame-time 500", {500, 500, 500, 500, 500, 500}},
                          Case{"--fps 30", {33, 34, 33, 33, 34, 33}},  // starts rounded: 0, 33, 67, 100, ...
                          Case{"--fps 30 --every 3", {33, 34}},
                          Case{"--start 0:00.4", {100, 100}},
                          Case{"--duration 0.25", {100, 100, 50}}}) {
        SCOPED_TRACE(c.options);
        const auto run = run_kazconvert(folder, std::string("clip.mkv -o out.kaz ") + c.options);
        ASSERT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(frame_times(read_bytes(folder / "out.kaz")), c.times);
    }
}

// The stream is the same for every number of jobs, also when frames are
// stepped down to fit and at the finest quality, which keeps no carried sum.
TEST(ParallelCoding, SameStreamForEveryNumberOfJobs) {
    REQUIRE_FFMPEG();
    ScratchFolder folder;
    ASSERT_TRUE(ffmpeg(folder, "-f lavfi -i testsrc2=size=160x120:rate=25 -frames:v 40 -c:v ffv1 clip.mkv"));
    // Frames whose strips do not fit at +3 between frames that do.
    ASSERT_TRUE(ffmpeg_hard_picture(folder, "-frames:v 1 -pix_fmt bgr24 hard.bmp"));
    ASSERT_TRUE(ffmpeg(folder, "-f lavfi -i testsrc2=size=1024x8 -frames:v 1 -pix_fmt bgr24 easy.bmp"));
    const std::string mixed = "easy.bmp hard.bmp easy.bmp hard.bmp hard.bmp easy.bmp easy.bmp";
    for (const std::string& inputs : {std::string("clip.mkv"), std::string("clip.mkv -q 3"),
                                      std::string("clip.mkv -q -2 --grey"), mixed + " -q 3 --fit-quality",
                                      mixed + " -q 2 --fit-quality"}) {
        SCOPED_TRACE(inputs);
        std::vector<uint8_t> first;
        for (const char* jobs : {"-j 1", "-j 2", "-j 8", ""}) {
            SCOPED_TRACE(jobs);
            const auto run = run_kazconvert(folder, inputs + " -o out.kaz " + jobs, "", *jobs == '\0');
            ASSERT_EQ(run.exit_code, 0) << run.err;
            const auto stream = read_bytes(folder / "out.kaz");
            if (first.empty()) {
                first = stream;
                ASSERT_FALSE(first.empty());
            } else {
                EXPECT_EQ(stream, first);
            }
        }
    }
}

// "Every core" is every core the process may run on: under taskset or in a
// container's share of the machine, no more threads than those.
TEST(ParallelCoding, DefaultJobsAreTheCoresTheProcessMayUse) {
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    std::vector<int> cores;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) cores.push_back(cpu);
    }
    EXPECT_EQ(default_jobs(), cores.size());
    cpu_set_t fewer;
    CPU_ZERO(&fewer);
    for (std::size_t n = 1; n <= std::min<std::size_t>(cores.size(), 2); ++n) {
        CPU_SET(cores[n - 1], &fewer);
        ASSERT_EQ(sched_setaffinity(0, sizeof fewer, &fewer), 0);
        EXPECT_EQ(default_jobs(), n);
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof allowed, &allowed), 0);
}

// YUV4MPEG2 files read in place by the workers: each frame takes a buffer
// only when it is read and gives it back once coded, unless the committer
// still needs the pixels (a PSNR, a recode after a frame stepped down).  A
// source that ends while its frames still wait to be read keeps what they
// need.  Stream and PSNR are the same for every number of jobs.
TEST(ParallelCoding, Yuv4mpegInPlaceForEveryNumberOfJobs) {
    REQUIRE_FFMPEG();
    ScratchFolder folder;
    ASSERT_TRUE(ffmpeg(folder, "-f lavfi -i testsrc2=size=96x64:rate=25 -frames:v 30 -pix_fmt yuv420p a.y4m"));
    ASSERT_TRUE(ffmpeg(folder, "-f lavfi -i testsrc=size=96x64:rate=25 -frames:v 7 -pix_fmt yuv444p b.y4m"));
    // Frames whose strips do not fit at +3 between frames that do, in one file.
    ASSERT_TRUE(ffmpeg_hard_picture(folder, "-frames:v 1 -pix_fmt yuv444p hard.y4m"));
    ASSERT_TRUE(ffmpeg(folder, "-f lavfi -i testsrc2=size=1024x8 -frames:v 1 -pix_fmt yuv444p easy.y4m"));
    const auto hard = read_bytes(folder / "hard.y4m");
    const auto easy = read_bytes(folder / "easy.y4m");
    const auto header_end = std::find(easy.begin(), easy.end(), '\n') + 1;
    std::vector<uint8_t> mixed(easy.begin(), header_end);
    for (const bool is_hard : {false, true, false, true, true, false, false}) {
        const auto& frame = is_hard ? hard : easy;
        mixed.insert(mixed.end(), frame.begin() + (header_end - easy.begin()), frame.end());
    }
    testing::write_bytes(folder / "mixed.y4m", mixed);

    for (const std::string& inputs :
         {std::string("a.y4m b.y4m a.y4m"), std::string("a.y4m b.y4m -q 2 --psnr --json"),
          std::string("mixed.y4m -q 3 --fit-quality --psnr --json")}) {
        SCOPED_TRACE(inputs);
        std::vector<uint8_t> first;
        std::string first_summary;
        for (const char* jobs : {"-j 1", "-j 3", "-j 8"}) {
            SCOPED_TRACE(jobs);
            const auto run = run_kazconvert(folder, inputs + " -o out.kaz " + jobs);
            ASSERT_EQ(run.exit_code, 0) << run.err;
            // All of --json but the times: frames stepped down and the PSNRs.
            const auto at = run.out.find("\"frames_stepped_down\"");
            const std::string summary = at == std::string::npos ? "" : run.out.substr(at);
            const auto stream = read_bytes(folder / "out.kaz");
            if (first.empty()) {
                first = stream;
                first_summary = summary;
                ASSERT_FALSE(first.empty());
                if (inputs.starts_with("mixed")) {
                    EXPECT_TRUE(summary.starts_with("\"frames_stepped_down\": 3,")) << summary;
                }
            } else {
                EXPECT_EQ(stream, first);
                EXPECT_EQ(summary, first_summary);
            }
        }
    }
}

}  // namespace
}  // namespace kaz::kazconvert
