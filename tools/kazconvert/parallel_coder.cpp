#include "tools/kazconvert/parallel_coder.h"

#include <new>

#ifdef __linux__
#include <sched.h>
#endif

namespace kaz::kazconvert {

unsigned default_jobs() {
#ifdef __linux__
    // The cores this process may run on (taskset, a container's share), not
    // all the machine's: more threads than those would only wait for them.
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0) {
        return static_cast<unsigned>(CPU_COUNT(&allowed));
    }
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}

ParallelCoder::ParallelCoder(const Options& options, unsigned threads)
    : options_(options),
      keeps_pixels_(options.fit_quality || options.psnr),
      // Enough frames in flight that the others keep working while the
      // oldest one's thread is held up for a while (the machine is rarely
      // ours alone), few enough that memory stays a few frames per thread.
      window_(threads <= 1 ? 1 : std::size_t{threads} * 4) {
    std::promise<uint32_t> start;
    start.set_value(0);  // an encoder starts with nothing carried
    last_carried_ = start.get_future().share();
    // The workers make their coders while this thread makes its own.
    try {
        if (threads > 1) {
            for (unsigned i = 1; i < threads; ++i) threads_.emplace_back([this] { worker_loop(); });
        }
        commit_worker_ = make_worker();
    } catch (...) {
        stop_workers();
        throw;
    }
    chained_ = commit_worker_.coder->reads_carried(options.quality);
}

void ParallelCoder::stop_workers() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    job_ready_.notify_all();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
}

ParallelCoder::~ParallelCoder() { stop_workers(); }

ParallelCoder::Worker ParallelCoder::make_worker() const {
    return {make_frame_coder(options_.encoder), std::make_unique<Scaler>(options_)};
}

FramePixels ParallelCoder::pixels_of(Worker& worker, CodedFrame& frame) {
    if (frame.source) return {frame.width, frame.height, nullptr, &worker.scaler->strips_of(*frame.source)};
    return {frame.width, frame.height, &frame.picture, nullptr};
}

const Picture* ParallelCoder::picture_of(CodedFrame& frame) {
    const Picture* picture = nullptr;
    if (!whole_picture(pixels_of(commit_worker_, frame), frame.picture, picture)) return nullptr;
    return picture;
}

void ParallelCoder::code_with_fit(Worker& worker, CodedFrame& frame) const {
    // The asked quality first; when a frame does not fit, each coarser one
    // in turn, to step down to (--fit-quality) or to name in the refusal.
    frame.first_fit.reset();
    const FramePixels pixels = pixels_of(worker, frame);
    for (int q = options_.quality; q >= coarsest_quality; --q) {
        uint32_t carried = frame.carried_in;
        CodingRequest request{q, options_.grey, frame.frame_time};
        request.effort = options_.effort;
        request.frame_bytes = options_.frame_bytes;
        request.bitrate = options_.bitrate.value_or(0);
        request.target_psnr = options_.target_psnr.value_or(0);
        const CodingStatus status = worker.coder->code(pixels, request, carried, frame.record);
        if (status == CodingStatus::no_pixels) {
            frame.error = "cannot convert the picture";
            return;
        }
        if (q == options_.quality) frame.status = status;
        if (status == CodingStatus::ok) {
            frame.quality = q;
            frame.carried_out = carried;
            if (q != options_.quality) frame.first_fit = q;
            return;
        }
    }
    frame.record.clear();
}

void ParallelCoder::take_spares(CodedFrame& frame) {
    std::lock_guard lock(mutex_);
    if (!spare_pictures_.empty()) {
        frame.picture.bgr = std::move(spare_pictures_.back());
        spare_pictures_.pop_back();
    }
    if (!spare_records_.empty()) {
        frame.record = std::move(spare_records_.back());
        spare_records_.pop_back();
    }
}

void ParallelCoder::recycle(CodedFrame&& frame) {
    std::lock_guard lock(mutex_);
    // No more than the frames that can be in flight at once.
    frame.source.reset();  // its buffer goes back to the source's pool
    if (spare_pictures_.size() <= window_ && frame.picture.bgr.capacity() != 0) {
        spare_pictures_.push_back(std::move(frame.picture.bgr));
    }
    if (spare_records_.size() <= window_) spare_records_.push_back(std::move(frame.record));
}

CodedFrame ParallelCoder::work(Worker& worker, QueuedJob& queued) {
    CodedFrame frame;
    take_spares(frame);
    frame.index = queued.job.index;
    frame.origin = std::move(queued.job.source.origin);
    frame.frame_time = queued.job.frame_time;
    frame.quality = options_.quality;
    bool scaled = false;
    // Pixels the source left to us to read (the source's own reading).
    std::optional<PendingRead> pending = std::move(queued.job.source.pending);
    try {
        AVFrame& source = *queued.job.source.frame;
        if (pending) frame.error = claim_buffer(*pending, source);
        const bool in_strips = worker.scaler->converts_in_strips(source);
        // An error is reported by the committer, in order.
        if (pending && frame.error.empty()) {
            if (in_strips && chained_ && source.height >= 4) {
                // The next frame waits for our carried value, which the last
                // strip alone gives: that strip is read first, the rest once
                // the value is published.
                frame.error = read_pending_rows(*pending, source, static_cast<unsigned>(source.height) - 4, 4);
            } else {
                frame.error = read_pending(*pending, source);
                pending.reset();
            }
        }
        if (frame.error.empty() && in_strips) {
            frame.width = static_cast<unsigned>(source.width);
            frame.height = static_cast<unsigned>(source.height);
            frame.source = std::move(queued.job.source.frame);
            scaled = true;
        } else if (frame.error.empty()) {
            scaled = worker.scaler->convert(source, frame.picture, frame.error);
            frame.width = frame.picture.width;
            frame.height = frame.picture.height;
            queued.job.source.frame.reset();
        }
    } catch (const std::bad_alloc&) {
        frame.error = "out of memory";
    }
    // Publish the next frame's carried value before waiting for our own.
    const uint32_t after =
        scaled && chained_ ? worker.coder->carried_after(pixels_of(worker, frame), options_.quality, 0) : 0;
    queued.carried_after.set_value(after);
    if (pending && frame.error.empty()) frame.error = read_pending(*pending, *frame.source);
    if (!frame.error.empty()) scaled = false;
    try {
        frame.carried_in = queued.carried_before.get();
    } catch (const std::future_error&) {
        // The run is being abandoned and the earlier job with it.
        frame.error = "abandoned";
        return frame;
    }
    if (scaled) {
        try {
            code_with_fit(worker, frame);
        } catch (const std::bad_alloc&) {
            frame.error = "out of memory";
        }
    }
    // Its buffer goes back to the source for a later frame, unless the
    // committer may still read the pixels.
    if (!keeps_pixels_) frame.source.reset();
    return frame;
}

void ParallelCoder::recode(CodedFrame& frame, uint32_t carried) {
    if (!frame.source && frame.picture.bgr.empty()) {
        frame.error = "cannot convert the picture";  // its pixels were not kept
        return;
    }
    frame.carried_in = carried;
    code_with_fit(commit_worker_, frame);
}

void ParallelCoder::submit(FrameJob job) {
    QueuedJob queued{std::move(job), last_carried_, {}};
    last_carried_ = queued.carried_after.get_future().share();
    ++submitted_;
    if (threads_.empty()) {
        CodedFrame frame = work(commit_worker_, queued);
        done_.emplace(frame.index, std::move(frame));
        return;
    }
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(queued));
    }
    job_ready_.notify_one();
}

CodedFrame ParallelCoder::take_next() {
    std::unique_lock lock(mutex_);
    while (done_.count(taken_) == 0) {
        if (!jobs_.empty()) {
            // Rather than wait, code the next queued frame here.
            QueuedJob queued = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            CodedFrame frame = work(commit_worker_, queued);
            lock.lock();
            done_.emplace(frame.index, std::move(frame));
            continue;
        }
        frame_done_.wait(lock);
    }
    auto node = done_.extract(taken_);
    ++taken_;
    return std::move(node.mapped());
}

void ParallelCoder::worker_loop() {
    Worker worker = make_worker();
    while (true) {
        QueuedJob queued;
        {
            std::unique_lock lock(mutex_);
            job_ready_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
            if (stopping_) return;
            queued = std::move(jobs_.front());
            jobs_.pop_front();
        }
        CodedFrame frame = work(worker, queued);
        bool awaited = false;
        {
            std::lock_guard lock(mutex_);
            awaited = frame.index == taken_;  // the one the committer waits for
            done_.emplace(frame.index, std::move(frame));
        }
        if (awaited) frame_done_.notify_one();
    }
}

}  // namespace kaz::kazconvert
