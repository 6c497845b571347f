/*
 * Builds test streams in memory, runs a tool as a child process and reads its output files back
 * into plain pixels. Streams come from two sources: the real encoder fed with computed samples,
 * and a symbol writer for records of a chosen version or colour mode. SetUp gives each test an
 * empty folder; run_program leaves the captured output in the folder it is given, so a second run
 * there overwrites the first. PNG files and video frames both end up as packed RGB in a Picture,
 * whose bytes psnr can compare.
 */
#include "tests/tools/tool_fixture.h"

#include <fcntl.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <iterator>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "encoder/frame_encoder.h"
#include "tests/decoder/stream_writer.h"

namespace kaz::tools::testing {

fs::path tool_path(const std::string& name) { return fs::path(KAZ_BINARY_DIR) / "tools" / name; }

// The status stays -1 when the child cannot be started or waited for. An exit code is passed on as
// it is, and death by a signal becomes 128 plus its number, as in the shell: signal 11 gives 139.
ProgramRun run_program(const std::string& program, const std::string& arguments, const fs::path& dir) {
    const fs::path out = dir / "stdout.txt", err = dir / "stderr.txt";
    const std::string command = program + " " + arguments;
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (o < 0 || e < 0 || ::chdir(dir.c_str()) != 0) _exit(127);
        ::dup2(o, 1);
        ::dup2(e, 2);
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        // _exit leaves out the exit handlers and stream buffers copied from the test process,
        // which would otherwise run or print twice.
        _exit(127);
    }
    ProgramRun run;
    int status = 0;
    struct rusage usage {};
    // The pid test must come first: wait4 with -1 would wait for any child.
    if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) return run;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.peak_kb = usage.ru_maxrss;
    run.out = slurp(out);
    run.err = slurp(err);
    return run;
}

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_bytes(const fs::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                std::streamsize(bytes.size()));
}

Bytes concat(const std::vector<Bytes>& records) {
    Bytes all;
    for (const Bytes& r : records) all.insert(all.end(), r.begin(), r.end());
    return all;
}

namespace {

// Feeds the picture in strips of 4 rows, each cut into 4 x 4 blocks from left to right. Width and
// height must be multiples of 4, as the divisions drop any rest.
Bytes encode(unsigned width, unsigned height, uint16_t frame_time, const encoder::QualitySettings& quality,
             const auto& sample) {
    encoder::FrameEncoder enc;
    enc.begin_frame(width, height, false, frame_time, quality);
    for (unsigned strip = 0; strip < height / 4; ++strip) {
        enc.begin_strip();
        for (unsigned column = 0; column < width / 4; ++column) {
            encoder::BlockPlanes block;
            // i counts through a block row by row: 6 is column 2, row 1. sample must fill all
            // three planes at that index.
            for (unsigned i = 0; i < 16; ++i) sample(column * 4 + i % 4, strip * 4 + i / 4, block, i);
            enc.encode_block(block);
        }
        (void)enc.end_strip();  // a strip over half the ring is wanted in some tests
    }
    enc.finish_frame();
    const auto record = enc.record();
    return Bytes(record.begin(), record.end());
}

}  // namespace

Bytes encoded_record(unsigned width, unsigned height, uint16_t frame_time, unsigned seed) {
    return encode(width, height, frame_time, encoder::QualitySettings{},
                  [&](unsigned x, unsigned y, encoder::BlockPlanes& block, unsigned i) {
                      // Halves the luma in every third 8 x 8 tile along a row, which makes hard
                      // edges. With seed 2 and y = 0, x = 7 gives 101, and x = 8 gives 104 / 2 =
                      // 52.
                      const bool edge = ((x / 8 + y / 8 + seed) % 3) == 0;
                      block.y[i] = static_cast<uint8_t>((x * 3 + y * 2 + seed * 40) % 256 / (edge ? 2 : 1));
                      block.u[i] = static_cast<uint8_t>(128 + static_cast<int>((x + seed * 7) % 64) - 32);
                      block.v[i] = static_cast<uint8_t>(128 + static_cast<int>((y * 2 + seed * 5) % 80) - 40);
                  });
}

Bytes noise_record(unsigned width, unsigned height, uint16_t frame_time) {
    encoder::QualitySettings finest;
    finest.luma_split_limit = 0;
    finest.luma_quad_limit = 0;
    finest.chroma_split_limit = 0;
    finest.chroma_quad_limit = 0;
    finest.luma_change_limit = 0;
    finest.luma_detail_limit = 0;
    finest.chroma_detail_limit = 0;
    finest.detail_level = 3;
    uint32_t state = 12345;
    return encode(width, height, frame_time, finest, [&](unsigned, unsigned, encoder::BlockPlanes& block, unsigned i) {
        // The samples come from the upper bits, as the lowest bits of such a generator repeat
        // after a few steps. The fixed start value gives the same noise on each call with the same
        // size.
        state = state * 1103515245u + 12345u;
        block.y[i] = static_cast<uint8_t>(state >> 24);
        block.u[i] = static_cast<uint8_t>(state >> 16);
        block.v[i] = static_cast<uint8_t>(state >> 8);
    });
}

// The grey level is in the header only; each 4 x 4 block gets the same two symbols, so 16 x 8
// takes 8 pairs.
Bytes grey_record(uint8_t version, unsigned width, unsigned height, uint8_t luma, uint16_t frame_time) {
    decoder::testing::SymbolWriter bits(version);
    for (unsigned b = 0; b < (width / 4) * (height / 4); ++b) {
        bits.luma(0x00);
        bits.mode(0);
    }
    return decoder::testing::make_record(
        version,
        decoder::testing::make_header(1, static_cast<uint16_t>(width), static_cast<uint16_t>(height), luma, 128, 128,
                                      frame_time),
        bits.bits.bytes());
}

Bytes skipped_record(uint8_t version) {
    return decoder::testing::make_record(version, decoder::testing::make_header(3, 4, 4), {1, 2, 3});
}

bool read_png(const fs::path& path, Picture& picture) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.string().c_str())) return false;
    // Must be set before PNG_IMAGE_SIZE, which computes the buffer size from it.
    image.format = PNG_FORMAT_RGB;
    picture.rgb.resize(PNG_IMAGE_SIZE(image));
    picture.width = image.width;
    picture.height = image.height;
    return png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr) != 0;
}

std::vector<Picture> read_png_frames(const fs::path& folder) {
    std::vector<Picture> pictures;
    // Stops at the first number that is missing or unreadable, so a gap hides the later frames;
    // callers need to check the count.
    for (unsigned n = 1;; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "frame%04u.png", n);
        Picture p;
        if (!read_png(folder / name, p)) break;
        pictures.push_back(std::move(p));
    }
    return pictures;
}

// A failure midway leaves the pictures decoded so far in frames. error should come in empty, since
// an old text is kept for some failures.
bool decode_video(const fs::path& path, std::vector<VideoFrame>& frames, std::string& error) {
    frames.clear();
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) {
        error = "cannot open";
        return false;
    }
    bool ok = avformat_find_stream_info(format, nullptr) >= 0;
    const int index = ok ? av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0) : -1;
    AVCodecContext* codec = nullptr;
    if (index >= 0) {
        const AVStream* st = format->streams[index];
        const AVCodec* decoder = avcodec_find_decoder(st->codecpar->codec_id);
        codec = avcodec_alloc_context3(decoder);
        ok = decoder != nullptr && avcodec_parameters_to_context(codec, st->codecpar) >= 0 &&
             avcodec_open2(codec, decoder, nullptr) >= 0;
    } else {
        ok = false;
    }
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* scale = nullptr;
    auto take_frames = [&]() {
        // One packet may yield no frame or several, so this takes frames until the decoder wants
        // more input or has ended.
        while (avcodec_receive_frame(codec, frame) >= 0) {
            VideoFrame out;
            const int64_t ts = frame->best_effort_timestamp;
            // Turns stream ticks into milliseconds: tick 3 at a time base of 1/25 is 120 ms.
            out.time_ms = av_rescale_q(ts, format->streams[index]->time_base, AVRational{1, 1000});
            out.picture.width = static_cast<uint32_t>(frame->width);
            out.picture.height = static_cast<uint32_t>(frame->height);
            out.picture.rgb.resize(std::size_t{out.picture.width} * out.picture.height * 3);
            scale = sws_getCachedContext(scale, frame->width, frame->height, AVPixelFormat(frame->format),
                                         frame->width, frame->height, AV_PIX_FMT_RGB24,
                                         SWS_BILINEAR | SWS_ACCURATE_RND | SWS_BITEXACT | SWS_FULL_CHR_H_INT,
                                         nullptr, nullptr, nullptr);
            uint8_t* dst[1] = {out.picture.rgb.data()};
            const int stride[1] = {frame->width * 3};
            sws_scale(scale, frame->data, frame->linesize, 0, frame->height, dst, stride);
            frames.push_back(std::move(out));
        }
    };
    while (ok && av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == index) {
            if (avcodec_send_packet(codec, packet) < 0) {
                error = "decoding failed";
                ok = false;
            }
            take_frames();
        }
        av_packet_unref(packet);
    }
    if (ok) {
        // A null packet tells the decoder to drain; without it the frames it still holds back
        // would be lost.
        avcodec_send_packet(codec, nullptr);
        take_frames();
    }
    sws_freeContext(scale);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    if (!ok && error.empty()) error = "no video stream";
    return ok;
}

double psnr(const Bytes& a, const Bytes& b) {
    if (a.size() != b.size() || a.empty()) return 0;
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    // Equal data would divide by zero below. For scale, an error of 1 in every byte gives 10 *
    // log10(65025), about 48.1 dB.
    if (sum == 0) return 99;
    return 10 * std::log10(255.0 * 255.0 / (sum / double(a.size())));
}

void ToolTest::SetUp() {
    // Suite and test name keep the folders of different tests apart; removing first clears the
    // files of an earlier run.
    dir = fs::path(KAZ_BINARY_DIR) / "tests" / "tools" /
          (std::string(::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
}

}  // namespace kaz::tools::testing
