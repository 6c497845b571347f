/*
 * Decodes a KAZ stream on several threads and writes the frames in stream order, as PNG files or
 * as one video. For each record take fetches it, work decodes and converts it on a worker thread,
 * and commit reports it and writes it out. Workers print nothing: they leave results and errors in
 * the Item, so that commit can deal with them in order. take and commit change shared state
 * without a lock, so they depend on run_ordered calling each of them one at a time. Files are made
 * under temporary names and renamed once complete.
 */
#include "tools/kazframes/frames_run.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>

#include "tools/kazframes/interruption.h"
#include "tools/kazframes/ordered_pipeline.h"
#include "tools/kazframes/png_picture.h"
#include "tools/common/replacing_file.h"
#include "tools/kazframes/stream_file.h"
#include "tools/kazframes/video_writer.h"

namespace kaz::tools {

namespace {

// What taking from the stream gave: a record, damage, or a read error.
enum class Step { record, damage, failed };

// The result fields below count only when step is record, since work returns early for the other
// two steps.
struct Item {
    Step step = Step::record;
    Record record;
    Damage damage;
    std::string read_error;
    // Filled by the worker.
    FrameRenderer::Result result = FrameRenderer::Result::skipped;
    FrameInfo info;
    std::string cause;
    std::unique_ptr<ReplacingFile> png;  // folder output, not yet renamed
    std::string write_error;
    AVFrame* frame = nullptr;  // video output, owned by the worker's converter
    unsigned worker = 0;       // the thread that decoded it, and commits it
};

// The first frame that will be drawn: its size sets the video's picture,
// its time the default constant rate.
std::optional<FrameHeader> first_frame(StreamFile& file, bool keep_going) {
    // A reader of its own walks the stream from its start, before the main reader has taken a
    // record. It looks at headers only and decodes nothing, so the record it finds may still turn
    // out damaged later.
    StreamReader reader;
    if (!start_walk(reader, file, keep_going)) return std::nullopt;
    Record record;
    for (;;) {
        const kaz::Result r = reader.next(record);
        if (r.ok()) {
            const FrameHeader& h = record.info.header;
            // Colour mode 3 or more is skipped by the renderer, and a frame without width or
            // height has no picture, so neither can set the video's size.
            if (h.colour_mode < 3 && h.width > 0 && h.height > 0 && h.width <= max_decode_side &&
                h.height <= max_decode_side) {
                return h;
            }
            continue;
        }
        // The end, a read error, or damage where the walk stops.
        if (r.status == Status::end_of_stream || r.status == Status::io_error || !keep_going) return std::nullopt;
    }
}

// Frame times to container times.
struct FrameClock {
    bool constant = false;
    AVRational rate{25, 1};
    AVRational time_base{1, 1000};
    uint64_t start_ms = 0;   // of the next frame, in stream time
    int64_t next_time = 0;   // the least time the next picture may take
    uint64_t pictures = 0;   // written so far

    int64_t ticks(uint64_t ms) const {  // ceil(ms x rate / 1000)
        // ms times the rate's numerator can exceed 64 bits, hence the 128-bit terms. Adding d - 1
        // rounds up: 100 ms at 25/1 gives (2500 + 999) / 1000 = 3.
        const __int128 n = static_cast<__int128>(ms) * rate.num, d = static_cast<__int128>(1000) * rate.den;
        return static_cast<int64_t>((n + d - 1) / d);
    }
    int64_t in_time_base(uint64_t ms) const {
        // Unlike ticks, this rounds to the nearest unit of the time base.
        return av_rescale_q(static_cast<int64_t>(ms), AVRational{1, 1000}, time_base);
    }
};

class Progress {
public:
    explicit Progress(bool shown) : shown_(shown), start_(std::chrono::steady_clock::now()) {}
    void frame(uint64_t frames) {
        if (!shown_) return;
        const auto now = std::chrono::steady_clock::now();
        // At most four updates a second, so that fast decoding is not slowed by the terminal.
        if (now - last_ < std::chrono::milliseconds(250)) return;
        last_ = now;
        const double seconds = std::chrono::duration<double>(now - start_).count();
        std::fprintf(stderr, "\rkazframes: %llu frames, %.0f frames/s ", static_cast<unsigned long long>(frames),
                     seconds > 0 ? frames / seconds : 0.0);
        std::fflush(stderr);
        drawn_ = true;
    }
    void end() {
        // The progress line is redrawn with "\r" and has no newline of its own. Ending it puts the
        // next message on a fresh line, and a second call does nothing.
        if (drawn_) std::fputs("\n", stderr);
        drawn_ = false;
    }

private:
    bool shown_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point start_, last_{};
};

}  // namespace

// Returns the exit status: 0 on success, 1 on bad input, damage or a failed write, and 128 plus
// the signal number when interrupted.
int run_frames(const FramesOptions& o) {
    // First made, last gone: the temporary files below are removed before
    // a signal that asked to stop can end the process.
    Interruption interruption;
    StreamFile file;
    std::string error;
    if (!file.open(o.stream, error)) {
        std::fprintf(stderr, "kazframes: %s: %s\n", o.stream.c_str(), error.c_str());
        return 1;
    }
    StreamReader reader;
    if (const kaz::Result started = start_walk(reader, file, o.keep_going); !started) {
        std::fprintf(stderr, "kazframes: %s: %s\n", o.stream.c_str(), started.message.c_str());
        return 1;
    }
    const bool video = o.format != nullptr;
    // hardware_concurrency may return 0 when the count is not known, so at least one thread is
    // used.
    const unsigned threads =
        o.threads != 0 ? o.threads : std::max(1u, std::thread::hardware_concurrency());

    // The video's shape and rate, from the first frame to be drawn.
    VideoSettings settings;
    VideoFormat chosen_format{};
    VideoWriter writer;
    FrameClock clock;
    ReplacingFile video_file;
    bool writer_open = false;
    std::vector<std::unique_ptr<FrameConverter>> converters;
    std::vector<std::unique_ptr<FrameRenderer>> renderers;
    // One renderer per thread, because each holds the pictures of the record it decoded last.
    for (unsigned t = 0; t < threads; ++t) renderers.push_back(std::make_unique<FrameRenderer>(o.view));

    if (video) {
        const std::optional<FrameHeader> first = first_frame(file, o.keep_going);
        // Without a drawable frame the writer stays closed, yet the pipeline still runs, so that
        // damage and read errors are reported before the run ends with "no frame to write".
        if (first) {
            const unsigned scale = o.view.xpand ? 2 : 1;
            settings.width = first->width * scale;
            settings.height = first->height * scale;
            settings.palette_pixels = bytes_per_pixel(renderers[0]->variant()) == 1;
            settings.palette = palette_argb(renderers[0]->palette());
            clock.constant = o.format->constant_rate || o.fps_num != 0;
            if (o.fps_num != 0) {
                settings.frame_rate = {o.fps_num, o.fps_den};
            } else if (first->frame_time != 0) {
                // A first frame of 40 ms gives 1000/40, which av_reduce below brings to 25/1. With
                // a time of 0 the settings keep their default rate.
                settings.frame_rate = av_make_q(1000, first->frame_time);
            }
            av_reduce(&settings.frame_rate.num, &settings.frame_rate.den, settings.frame_rate.num,
                      settings.frame_rate.den, 1 << 30);
            clock.rate = settings.frame_rate;
            chosen_format = *o.format;  // constant rate also when --fps asks for it
            chosen_format.constant_rate = clock.constant;
            // settings keeps a pointer to this local copy, which is declared before the writer and
            // so outlives it.
            settings.format = &chosen_format;
            settings.path = o.out;
            if (!o.to_stdout) {
                if (!video_file.create(o.out, error)) {
                    std::fprintf(stderr, "kazframes: cannot create %s: %s\n", o.out.c_str(), error.c_str());
                    return 1;
                }
                // The writer gets the temporary path, so a file already at OUT stays as it is
                // until the commit at the end.
                settings.path = video_file.temporary_path();
            }
            if (!writer.open(settings, error)) {
                std::fprintf(stderr, "kazframes: %s: %s\n", o.out.c_str(), error.c_str());
                return 1;
            }
            writer_open = true;
            // The time base and the pixel format are asked of the writer only once it is open, and
            // the clock and the converters are built on them.
            clock.time_base = writer.time_base();
            for (unsigned t = 0; t < threads; ++t) {
                converters.push_back(std::make_unique<FrameConverter>(settings, writer.pixel_format()));
            }
        }
    } else {
        std::error_code ec;
        std::filesystem::create_directories(o.out, ec);
        // The second test catches a path that exists but is no folder.
        if (ec || !std::filesystem::is_directory(o.out)) {
            std::fprintf(stderr, "kazframes: cannot create folder %s%s%s\n", o.out.c_str(), ec ? ": " : "",
                         ec ? ec.message().c_str() : "");
            return 1;
        }
    }

    bool source_done = false;
    bool failed = false;     // bad input or a failed write: the output is not kept
    bool damaged = false;
    uint64_t frames = 0;
    // Only a video shows progress, and only on a terminal: folder output prints a line for each
    // frame anyway.
    Progress progress(video && ::isatty(STDERR_FILENO));
    const std::filesystem::path folder(o.out);

    auto take = [&](Item& item) {
        if (source_done || interruption.signal() != 0) return false;
        const kaz::Result r = reader.next(item.record, &item.damage);
        if (r.status == Status::end_of_stream) return false;
        item.step = r.ok() ? Step::record : r.status == Status::io_error ? Step::failed : Step::damage;
        if (item.step == Step::failed) item.read_error = r.message;
        // The source is closed after this item, but the item itself is still passed on. Its error
        // is then reported after the frames before it have been written.
        if (item.step == Step::failed || (item.step == Step::damage && !o.keep_going)) source_done = true;
        return true;
    };

    auto work = [&](unsigned worker, Item& item) {
        // The item is cleared first, so nothing from an earlier record can survive if the same
        // Item is handed out again.
        item.png.reset();
        item.frame = nullptr;
        item.write_error.clear();
        item.worker = worker;
        if (item.step != Step::record) return;
        FrameRenderer& renderer = *renderers[worker];
        item.result = renderer.render(item.record, o.planes, item.info, item.cause);
        if (item.result != FrameRenderer::Result::decoded) return;
        if (video) {
            // The frame belongs to this worker's converter, so it has to be committed before the
            // worker converts another.
            if (writer_open) item.frame = converters[worker]->convert(renderer, item.write_error);
            return;
        }
        const Image& picture = renderer.picture();
        // A decoded frame can be empty. It gets no PNG, and commit says so.
        if (picture.width == 0 || picture.height == 0) return;
        item.png = std::make_unique<ReplacingFile>();
        // The frame's number is not known here, because skipped and damaged records are not
        // counted and only commit sees them in order. The file therefore starts as "frame.png",
        // and commit_as gives it its real name.
        if (!item.png->create((folder / "frame.png").string(), item.write_error) ||
            item.png->stream() == nullptr || !write_png(item.png->stream(), renderer.pixels(), picture, renderer.palette(), item.write_error)) {
            if (item.write_error.empty()) item.write_error = "cannot open the temporary file";
        }
    };

    auto write_file = [&](const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
        ReplacingFile f;
        std::string why;
        // The tests run in order, so the commit happens only after every byte was accepted. An
        // empty vector passes as well and makes an empty file.
        if (!f.create(path.string(), why) || f.stream() == nullptr ||
            std::fwrite(bytes.data(), 1, bytes.size(), f.stream()) != bytes.size() || !f.commit(why)) {
            std::fprintf(stderr, "kazframes: cannot write %s: %s\n", path.string().c_str(),
                         why.empty() ? "write error" : why.c_str());
            return false;
        }
        return true;
    };

    auto commit = [&](Item& item) {
        // Returning false stops the pipeline. No flag is set here, as the signal is looked at
        // again after the run.
        if (interruption.signal() != 0) return false;
        if (item.step == Step::failed) {
            std::fprintf(stderr, "kazframes: %s: %s\n", o.stream.c_str(), item.read_error.c_str());
            failed = true;
            return false;
        }
        // Damage comes from two places: the walk could not find a whole record, or the decoder
        // refused one it found. Each has its own index, offset and cause.
        if (item.step == Step::damage || item.result == FrameRenderer::Result::damaged) {
            const bool walk = item.step == Step::damage;
            // Indexes count from 0 and messages from 1.
            const uint64_t index = (walk ? item.damage.index : item.record.info.index) + 1;
            const uint64_t offset = walk ? item.damage.offset : item.record.info.offset;
            const std::string& cause = walk ? item.damage.what : item.cause;
            progress.end();
            std::fprintf(stderr, "kazframes: %s: damaged at record %llu, offset %llu: %s%s\n", o.stream.c_str(),
                         static_cast<unsigned long long>(index), static_cast<unsigned long long>(offset),
                         cause.c_str(), o.keep_going ? " (passed over)" : "");
            // This is remembered even when the record is passed over, so the exit status is still
            // 1.
            damaged = true;
            return o.keep_going;
        }
        const FrameHeader& h = item.info.header;
        // A skipped record neither takes a frame number nor moves the clock, so the next frame
        // follows without a gap. The same goes for damage that is passed over.
        if (item.result == FrameRenderer::Result::skipped) {
            if (!video) {
                std::printf("record %llu skipped: colour mode %u, %u bytes\n",
                            static_cast<unsigned long long>(item.record.info.index + 1), unsigned{h.colour_mode},
                            item.record.info.record_length);
            }
            return true;
        }
        // Counted before the write error is looked at, so the message names the file this frame
        // would have become.
        ++frames;
        if (!item.write_error.empty()) {
            char name[32];
            std::snprintf(name, sizeof name, "frame%04llu.png", static_cast<unsigned long long>(frames));
            const std::string what = video ? o.out : (folder / name).string();
            std::fprintf(stderr, "kazframes: cannot write %s: %s\n", what.c_str(), item.write_error.c_str());
            failed = true;
            return false;
        }
        if (!video) {
            std::printf("frame %04llu: version %s, colour mode %u, %u x %u, %u ms, %u bytes\n",
                        static_cast<unsigned long long>(frames), version_name(item.record.info.version),
                        unsigned{h.colour_mode}, unsigned{h.width}, unsigned{h.height}, unsigned{h.frame_time},
                        item.record.info.record_length);
            char stem[32];
            std::snprintf(stem, sizeof stem, "frame%04llu", static_cast<unsigned long long>(frames));
            const std::filesystem::path base = folder / stem;
            if (item.png) {
                std::string why;
                if (!item.png->commit_as(base.string() + ".png", why)) {
                    std::fprintf(stderr, "kazframes: cannot write %s.png: %s\n", base.string().c_str(), why.c_str());
                    failed = true;
                    return false;
                }
            } else {
                std::printf("frame %04llu has no pixels; no picture written\n", static_cast<unsigned long long>(frames));
            }
            // The committing thread decoded this frame: its renderer still holds it.
            const FrameRenderer& renderer = *renderers[item.worker];
            if (o.raw && !write_file(base.string() + ".pix", renderer.pixels().bytes)) {
                failed = true;
                return false;
            }
            if (o.planes) {
                const Planes& p = renderer.planes();
                if (!write_file(base.string() + ".y", p.y) || !write_file(base.string() + ".u", p.u) ||
                    !write_file(base.string() + ".v", p.v)) {
                    failed = true;
                    return false;
                }
            }
            return true;
        }
        // Video: the picture at its time, or repeated over the ticks it covers.
        const uint64_t start = clock.start_ms, end = start + h.frame_time;
        // The clock moves before the test for a missing picture, so a decoded frame without one
        // still takes up its time.
        clock.start_ms = end;
        if (item.frame == nullptr) return true;
        if (clock.constant) {
            // A frame covers the ticks from ticks(start) up to but not including ticks(end). At
            // 25/1, two frames of 100 ms get ticks 0 to 2 and 3 to 4: five pictures for 200 ms. A
            // frame that covers no tick is left out, such as one from 10 to 20 ms, where both ends
            // give 1.
            int64_t first = std::max(clock.ticks(start), clock.next_time);
            int64_t last = clock.ticks(end);
            if (last <= first && clock.pictures == 0) last = first + 1;  // never an empty video
            for (int64_t t = first; t < last; ++t) {
                if (!writer.write(item.frame, t, 1, error)) {
                    std::fprintf(stderr, "kazframes: cannot write %s: %s\n", o.out.c_str(), error.c_str());
                    failed = true;
                    return false;
                }
                ++clock.pictures;
                clock.next_time = t + 1;
            }
        } else {
            // Times must keep rising even when frames have no duration. In a time base of 1/1000,
            // a first frame of 0 ms is written at 0 with duration 1. A following one of 40 ms then
            // moves from 0 to 1 and lasts 39, so it still ends at 40.
            const int64_t t = std::max(clock.in_time_base(start), clock.next_time);
            const int64_t duration = std::max<int64_t>(1, clock.in_time_base(end) - t);
            if (!writer.write(item.frame, t, duration, error)) {
                std::fprintf(stderr, "kazframes: cannot write %s: %s\n", o.out.c_str(), error.c_str());
                failed = true;
                return false;
            }
            ++clock.pictures;
            clock.next_time = t + 1;
        }
        progress.frame(frames);
        return true;
    };

    run_ordered<Item>(threads, take, work, commit);
    progress.end();

    // This comes before the test of failed, since an interrupted run stops without setting that
    // flag. Returning here leaves the video uncommitted, while PNG files already renamed stay in
    // the folder.
    if (interruption.signal() != 0) {
        std::fprintf(stderr, "kazframes: interrupted%s\n", video && !o.to_stdout ? "; no video written" : "");
        return 128 + interruption.signal();
    }
    if (failed) return 1;
    if (video) {
        if (!writer_open) {
            std::fprintf(stderr, "kazframes: %s: no frame to write%s\n", o.stream.c_str(),
                         damaged ? " before the damage" : "");
            return 1;
        }
        // finish has to come before the commit, so that the file is complete when it gets its
        // final name. After damage the video is still finished, with the frames written up to
        // then.
        if (!writer.finish(error)) {
            std::fprintf(stderr, "kazframes: cannot write %s: %s\n", o.out.c_str(), error.c_str());
            return 1;
        }
        if (!o.to_stdout && !video_file.commit(error)) {
            std::fprintf(stderr, "kazframes: cannot write %s: %s\n", o.out.c_str(), error.c_str());
            return 1;
        }
    }
    std::fflush(stdout);
    return damaged ? 1 : 0;
}

}  // namespace kaz::tools
