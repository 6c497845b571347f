// Frame-parallel decoding, measured so that a busy machine shows: every
// thread owns a FrameDecoder over one shared set of tables and takes the
// next frame of the photograph pan (640 x 480, default quality) from a
// shared count, as a frame queue hands them out, decoding it into a surface
// of its own; a thread on a slower core takes fewer frames.  (A fixed share
// per thread makes the whole run wait for the slowest core, which on a
// shared machine costs more than any sharing between the threads.)  Per
// run: frames per second of wall time, and frames per second of the
// threads' own processor time (what they would reach on cores nobody else
// uses; a loss there is the threads getting in each other's way: shared
// lines written, caches, memory).
//
//   decoder_threads_bench [--threads=N] [--frames=N] [--rounds=N]
//       --frames: frames of the run on N threads (default 4000); the run on
//       one thread decodes frames / N of them.
//
// Pin it (taskset -c A-B) to as many quiet cores as threads.  Each figure
// is the best of the rounds.
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "decoder/frame_decode.h"
#include "tests/decoder/sample_scenes.h"

namespace {

using namespace kaz;
using namespace kaz::decoder::testing;

double thread_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct Run {
    double wall_fps = 0;
    double cpu_fps = 0;  // frames over the mean processor time of a thread, times the threads
};

// `variant` 6: nothing drawn.
Run run(const EncodedStream& stream, const std::shared_ptr<const decoder::DecoderTables>& tables, unsigned threads,
        unsigned total_frames, unsigned variant) {
    std::latch ready(threads + 1);
    std::atomic<bool> go{false};
    std::atomic<bool> failed{false};
    // The next frame to take, on a line of its own.
    alignas(64) std::atomic<unsigned> next{0};
    std::vector<double> cpu(threads);
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            decoder::FrameDecoder frames(tables);
            frames.set_version(stream::version_3_0);
            decoder::Surface surface;
            const bool drawn = variant < 6;
            const auto v = drawn ? static_cast<decoder::OutputVariant>(variant) : decoder::OutputVariant::palette_colour;
            const auto decode = [&](unsigned i) {
                const auto& record = stream.records[i % stream.records.size()];
                if (frames.decode_record(record, nullptr, v, drawn ? &surface : nullptr) !=
                    decoder::FrameStatus::decoded) {
                    failed = true;
                }
            };
            for (unsigned i = 0; i < 8; ++i) decode(t + i * threads);  // surface made, caches warm
            ready.count_down();
            while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
            const double start = thread_seconds();
            for (unsigned i; (i = next.fetch_add(1, std::memory_order_relaxed)) < total_frames;) decode(i);
            cpu[t] = thread_seconds() - start;
        });
    }
    ready.arrive_and_wait();
    const auto start = std::chrono::steady_clock::now();
    go.store(true, std::memory_order_release);
    for (auto& th : pool) th.join();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (failed) {
        std::fprintf(stderr, "decoder_threads_bench: a frame did not decode\n");
        std::exit(1);
    }
    double mean_cpu = 0;
    for (double c : cpu) mean_cpu += c / threads;
    const double total = total_frames;
    return {total / wall, mean_cpu > 0 ? total / mean_cpu : 0};
}

unsigned option(int argc, char** argv, const char* name, unsigned fallback) {
    const std::string prefix = std::string("--") + name + "=";
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) == 0) {
            return static_cast<unsigned>(std::strtoul(argv[i] + prefix.size(), nullptr, 10));
        }
    }
    return fallback;
}

}  // namespace

int main(int argc, char** argv) {
    const unsigned threads = std::max(1u, option(argc, argv, "threads", 4));
    const unsigned frames = std::max(1u, option(argc, argv, "frames", 4000));
    const unsigned rounds = std::max(1u, option(argc, argv, "rounds", 3));
    EncodedStream stream;
    if (!encode_stream(photograph_pan, 0, stream)) {
        std::fprintf(stderr, "decoder_threads_bench: the encoder refused a frame\n");
        return 1;
    }
    const auto tables = decoder::make_decoder_tables();
    const char* const names[] = {"palette", "grey", "high_colour", "palette_x2", "grey_x2", "high_colour_x2",
                                 "nothing drawn"};
    std::printf("%-16s %12s %12s %12s %12s %9s %9s\n", "variant", "1 wall", "1 cpu", "n wall", "n cpu",
                "wall x", "cpu x");
    for (const unsigned variant : {0u, 1u, 2u, 6u}) {
        Run one, many;
        for (unsigned r = 0; r < rounds; ++r) {
            const Run a = run(stream, tables, 1, frames / threads, variant);
            const Run b = run(stream, tables, threads, frames, variant);
            one.wall_fps = std::max(one.wall_fps, a.wall_fps);
            one.cpu_fps = std::max(one.cpu_fps, a.cpu_fps);
            many.wall_fps = std::max(many.wall_fps, b.wall_fps);
            many.cpu_fps = std::max(many.cpu_fps, b.cpu_fps);
        }
        std::printf("%-16s %12.0f %12.0f %12.0f %12.0f %9.2f %9.2f\n", names[variant], one.wall_fps, one.cpu_fps,
                    many.wall_fps, many.cpu_fps, many.wall_fps / one.wall_fps, many.cpu_fps / one.cpu_fps);
    }
    std::printf("(%u frames on %u threads, 1 / %u of them on one, best of %u; processor-time fps: frames over the"
                " mean thread time)\n",
                frames, threads, threads, rounds);
    return 0;
}
