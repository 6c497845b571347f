/*
 * Turns opened inputs into one committed output file. run_conversion reads source frames, asks
 * FrameTimer about each, and holds one kept frame back until the timer can tell its frame time.
 * Run then submits it to the coder, takes coded frames back and writes them one at a time, passing
 * the carried value from frame to frame. InputError, OutputError and a failed allocation thrown on
 * the way become a message and exit status 1.
 */
#include "tools/kazconvert/convert_run.h"

#include <algorithm>
#include <optional>
#include <string>

#include "tools/kazconvert/frame_psnr.h"
#include "tools/kazconvert/frame_timing.h"
#include "tools/kazconvert/output_file.h"
#include "tools/kazconvert/parallel_coder.h"
#include "tools/kazconvert/source_chain.h"

namespace kaz::kazconvert {

namespace {

// Only values above zero need the sign added: 3 gives "+3", 0 gives "0", -2 gives "-2".
std::string quality_text(int q) { return q > 0 ? "+" + std::to_string(q) : std::to_string(q); }

// The advice depends on first_fit: when set it is a quality to suggest, otherwise only a smaller
// picture is left to try. The index counts from 0, the message from 1.
std::string refusal(const CodedFrame& f) {
    const std::string what = f.status == CodingStatus::strip_too_large
                                 ? "a strip of it does not fit the player's input ring"
                                 : "it does not fit the encoder's frame buffer";
    std::string text = "frame " + std::to_string(f.index + 1) + ": " + what + " at quality " + quality_text(f.quality);
    if (f.first_fit) {
        text += "; try --quality " + quality_text(*f.first_fit) + " (or --fit-quality)";
    } else {
        text += ", nor at any coarser quality; try a smaller --size or --fit";
    }
    return text;
}

// A run's state between frames: what has been written and what is carried.
class Run {
public:
    Run(const Options& o, std::FILE* errors, unsigned jobs)
        : options_(o), errors_(errors), coder_(o, jobs), progress_(errors, !o.quiet) {}

    // Commits frames until fewer than window() are in flight, so an error thrown here may belong
    // to an earlier frame than `job`.
    void submit(FrameJob job) {
        coder_.submit(std::move(job));
        while (coder_.in_flight() >= coder_.window()) commit(coder_.take_next());
    }
    // Must run before the output is committed, or the frames still in flight would be missing from
    // it.
    void drain() {
        while (coder_.in_flight() > 0) commit(coder_.take_next());
    }
    void set_output(OutputFile& out) { out_ = &out; }
    void set_total(std::optional<uint64_t> total) { total_ = total; }
    Progress& progress() { return progress_; }
    RunSummary& summary() { return summary_; }

private:
    void commit(CodedFrame f) {
        if (!f.error.empty()) throw InputError(f.origin, f.error);
        // A frame that ended at a quality reading the carried value must have
        // had the true one (parallel_coder.h).
        if (coder_.reads_carried(f.quality) && f.carried_in != carried_) {
            // The frame was coded from f.carried_in, but the frames before it really left
            // carried_. Coding again can fail too, hence the second check of the error.
            coder_.recode(f, carried_);
            if (!f.error.empty()) throw InputError(f.origin, f.error);
        }
        if (f.record.empty() || (f.first_fit && !options_.fit_quality)) {
            // The message names the quality asked for, not the one at which the coder ended.
            f.quality = options_.quality;
            throw InputError(f.origin, refusal(f));
        }
        if (f.first_fit) {
            ++summary_.stepped_down;
            progress_.clear();
            std::fprintf(errors_, "kazconvert: %s: frame %llu stepped down to quality %s to fit the player's input ring\n",
                         f.origin.c_str(), static_cast<unsigned long long>(f.index + 1), quality_text(f.quality).c_str());
        }
        // A frame that does not read the value leaves carried_ alone, so the next one that does
        // gets it from the last reader.
        if (coder_.reads_carried(f.quality)) carried_ = f.carried_out;
        if (options_.psnr) {
            const Picture* picture = coder_.picture_of(f);
            if (picture == nullptr) throw InputError(f.origin, "cannot convert the picture");
            if (!psnr_) psnr_.emplace();
            summary_.psnr.push_back(psnr_->measure(*picture, f.record));
        }
        out_->write(f.record);
        ++summary_.frames;
        // Widened before multiplying, so that the product is formed in 64 bits.
        summary_.pixels += uint64_t{f.width} * f.height;
        progress_.frame_done(summary_.frames, total_);
        // Moves `f` away, so every use of it has to come earlier.
        coder_.recycle(std::move(f));
    }

    // Refers to run_conversion's `resolved`, which is declared before the Run and so outlives it.
    const Options& options_;
    std::FILE* errors_;
    ParallelCoder coder_;
    Progress progress_;
    // Borrowed, and null until set_output(), which must precede the first commit. The OutputFile
    // ends with the try block, before the Run does.
    OutputFile* out_ = nullptr;
    std::optional<uint64_t> total_;
    uint32_t carried_ = 0;
    RunSummary summary_;
    std::optional<PsnrMeter> psnr_;  // with --psnr
};

}  // namespace

int run_conversion(const Options& o, std::FILE* errors, RunSummary& summary, const RunDone& done) {
    const unsigned jobs = o.jobs != 0 ? o.jobs : default_jobs();
    Options resolved = o;
    // Declared outside the try block so that the handlers can clear the progress line; it is empty
    // if construction threw.
    std::optional<Run> run;
    try {
        // The workers start first, making their coders while the sources
        // open; lists and folders are read before the output is created.
        run.emplace(resolved, errors, jobs);
        SourceChain sources(o.inputs, jobs == 1 ? 1 : 0);
        OutputFile out(o.output);
        run->set_output(out);

        FrameTimer timer(o);
        std::optional<FrameJob> held;
        uint64_t index = 0;
        SourceFrame frame;
        bool new_source = false;
        while (sources.next(frame, new_source)) {
            if (new_source) run->set_total(sources.frame_count());
            // True until a frame is kept, so frames dropped at the start repeat this calculation.
            if (o.stream_bytes && index == 0 && !held) {
                // A stream size is spread evenly over the frames, so their
                // number must be known before the first is coded (no worker
                // reads the options before the first frame is handed over).
                const auto count = sources.frame_count();
                if (!count || o.start_ms || o.duration_ms) {
                    throw InputError(o.inputs.front(),
                                     "--size BYTES needs the number of frames ahead, which this input does not tell "
                                     "(or --start or --duration change it); use --bitrate instead");
                }
                // Rounds up, since the first of each group is the one kept: 10 frames with every =
                // 3 keep numbers 0, 3, 6 and 9, and (10 + 2) / 3 = 4. The minimum of 1 avoids
                // dividing by zero for an empty source.
                const uint64_t frames = std::max<uint64_t>(1, (*count + o.every - 1) / o.every);
                resolved.frame_bytes = static_cast<uint32_t>(std::min<uint64_t>(*o.stream_bytes / frames, UINT32_MAX));
            }
            std::optional<uint16_t> released;
            const Verdict verdict = timer.offer({frame.start_ms, frame.duration_ms, new_source}, released);
            if (verdict == Verdict::stop) break;
            if (verdict == Verdict::drop) continue;
            // The timer keeps its own held state in step with `held`, so `released` has a value
            // here.
            if (held) {
                held->frame_time = *released;
                run->submit(std::move(*held));
            }
            // index counts kept frames, not source frames, so it numbers the frames of the stream.
            held = FrameJob{index++, std::move(frame), 0};
            frame = SourceFrame{};
        }
        if (held) {
            held->frame_time = *timer.finish();
            run->submit(std::move(*held));
        }
        run->drain();
        // Checked after drain(), because the summary counts only written frames, and before
        // out.commit(), so that a run without frames commits nothing.
        if (run->summary().frames == 0) {
            throw InputError(o.inputs.front(), "no frame within --start and --duration");
        }
        out.commit();
        run->progress().clear();
        // The caller's summary is first touched here, once the output is committed.
        summary = run->summary();
        summary.output = o.output;
        summary.bytes = out.bytes_written();
        summary.seconds = run->progress().elapsed_seconds();
        if (done) done(summary);
        return 0;
    } catch (const InputError& e) {
        if (run) run->progress().clear();
        std::fprintf(errors, "kazconvert: %s: %s\n", e.file().c_str(), e.what());
    } catch (const OutputError& e) {
        if (run) run->progress().clear();
        std::fprintf(errors, "kazconvert: %s: %s\n", e.file().c_str(), e.what());
    } catch (const std::bad_alloc&) {
        std::fprintf(errors, "kazconvert: out of memory\n");
    }
    return 1;
}

}  // namespace kaz::kazconvert
