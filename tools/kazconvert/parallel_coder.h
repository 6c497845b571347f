// Frames scaled and coded on N threads, handed back in their order.
//
// The only thing that passes from one frame to the next is the coder's
// carried value (frame_coder.h), and carried_after() gives it from the earlier
// picture alone: each job publishes it as soon as its picture is scaled, and
// the next job waits only for that, not for the earlier frame's coding.  A
// frame stepped down by --fit-quality to a quality that reads the carried
// value where its start did not may have used a stale one; the committer
// checks that and codes such a frame again (recode) before it is written.
// So the stream is the one a single thread writes, for every N.
//
// With N threads, N - 1 workers are started, and the caller's thread codes
// queued frames too while the frame it waits for is not done yet, so that N
// threads code and none waits for a core behind them.  With one thread
// nothing is started: submit does the work at once.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tools/kazconvert/frame_coder.h"
#include "tools/kazconvert/input_source.h"
#include "tools/kazconvert/options.h"
#include "tools/kazconvert/picture.h"
#include "tools/kazconvert/scaling.h"

namespace kaz::kazconvert {

struct FrameJob {
    uint64_t index = 0;  // 0 for the first frame of the stream
    SourceFrame source;
    uint16_t frame_time = 0;
};

struct CodedFrame {
    uint64_t index = 0;
    std::string origin;
    std::string error;  // scaling failed: the cause (status is then meaningless)
    CodingStatus status = CodingStatus::ok;
    int quality = 0;                // the quality the record was coded at
    std::optional<int> first_fit;   // when the asked quality failed: the finest that fits
    uint16_t frame_time = 0;
    uint32_t carried_in = 0;
    uint32_t carried_out = 0;
    unsigned width = 0;  // as coded
    unsigned height = 0;
    // The decoded frame when it is converted strip by strip as it is coded
    // (kept until it is written only when a recode or a PSNR may need it),
    // else the whole converted picture.
    FramePtr source;
    Picture picture;
    std::vector<uint8_t> record;
};

class ParallelCoder {
public:
    ParallelCoder(const Options& options, unsigned threads);
    ~ParallelCoder();
    ParallelCoder(const ParallelCoder&) = delete;
    ParallelCoder& operator=(const ParallelCoder&) = delete;

    // Hands a frame over.  Jobs must come in order of their index.
    void submit(FrameJob job);
    // Frames handed over and not yet taken back.
    std::size_t in_flight() const { return submitted_ - taken_; }
    // How many may be in flight before the caller should take one back.
    std::size_t window() const { return window_; }
    // The next frame in order, coding queued frames until it is done.
    CodedFrame take_next();

    // Codes `frame` again from its asked quality with `carried` (see above).
    void recode(CodedFrame& frame, uint32_t carried);

    // Gives a written frame's buffers back for later frames to fill.
    void recycle(CodedFrame&& frame);

    // The whole picture `frame` was coded from (for a PSNR), made on the
    // caller's thread when the frame was coded strip by strip; null when it
    // cannot be made.
    const Picture* picture_of(CodedFrame& frame);

    // Whether the asked quality reads the carried value.
    bool chained() const { return chained_; }
    bool reads_carried(int quality) const { return commit_worker_.coder->reads_carried(quality); }

private:
    struct Worker {
        std::unique_ptr<FrameCoder> coder;
        std::unique_ptr<Scaler> scaler;
    };
    struct QueuedJob {
        FrameJob job;
        std::shared_future<uint32_t> carried_before;
        std::promise<uint32_t> carried_after;
    };

    Worker make_worker() const;
    void stop_workers();
    CodedFrame work(Worker& worker, QueuedJob& queued);
    void take_spares(CodedFrame& frame);
    static FramePixels pixels_of(Worker& worker, CodedFrame& frame);
    void code_with_fit(Worker& worker, CodedFrame& frame) const;
    void worker_loop();

    const Options& options_;
    // Whether a coded frame keeps its pixels until it is written: for a
    // recode at commit (only a frame after one stepped down by --fit-quality
    // can need one) or for its PSNR.
    const bool keeps_pixels_;
    Worker commit_worker_;  // the caller's thread: -j 1 work and recoding
    bool chained_ = false;  // set before the first job, read by the workers after it
    const std::size_t window_;
    uint64_t submitted_ = 0;
    uint64_t taken_ = 0;
    std::shared_future<uint32_t> last_carried_;

    std::mutex mutex_;
    std::condition_variable job_ready_;
    std::condition_variable frame_done_;
    std::deque<QueuedJob> jobs_;
    std::map<uint64_t, CodedFrame> done_;
    // Picture and record buffers of written frames, filled again by later ones.
    std::vector<std::vector<uint8_t>> spare_pictures_;
    std::vector<std::vector<uint8_t>> spare_records_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// Every core the process may run on (at least 1).
unsigned default_jobs();

}  // namespace kaz::kazconvert
