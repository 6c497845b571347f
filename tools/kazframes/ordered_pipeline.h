// Items taken one by one from a sequential source, worked on by several
// threads at once, and committed in the order they were taken.
//
// Each thread holds one item at a time, so at most `threads` items are in
// flight.  `take` runs under a lock (it reads the source in order), `work`
// runs in parallel with the thread's own index (for per-thread state), and
// `commit` runs on the thread that did the work, for one item at a time,
// strictly in order.  `take` returning false ends the run; `commit`
// returning false stops it: no later item is committed.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace kaz::tools {

template <typename Item, typename Take, typename Work, typename Commit>
void run_ordered(unsigned threads, Take take, Work work, Commit commit) {
    if (threads == 0) threads = 1;
    std::mutex lock;
    // One wake-up per thread: a commit wakes only the thread whose item is
    // next, not every waiting one.
    std::vector<std::condition_variable> turn(threads);
    constexpr uint64_t no_item = UINT64_MAX;
    std::vector<uint64_t> waiting(threads, no_item);  // the sequence each thread waits to commit
    uint64_t next_sequence = 0;  // of the next item taken
    uint64_t committed = 0;      // items committed so far
    bool ended = false;          // the source is empty, or the run stopped
    bool stopped = false;        // a commit said to stop

    auto run_thread = [&](unsigned worker) {
        Item item{};
        for (;;) {
            uint64_t sequence = 0;
            {
                std::unique_lock<std::mutex> hold(lock);
                if (ended) return;
                if (!take(item)) {
                    ended = true;
                    return;
                }
                sequence = next_sequence++;
            }
            work(worker, item);
            {
                std::unique_lock<std::mutex> hold(lock);
                waiting[worker] = sequence;
                turn[worker].wait(hold, [&] { return committed == sequence || stopped; });
                waiting[worker] = no_item;
                if (stopped) return;
            }
            const bool go_on = commit(item);
            std::unique_lock<std::mutex> hold(lock);
            if (go_on) {
                ++committed;
                for (unsigned t = 0; t < threads; ++t) {
                    if (waiting[t] == committed) turn[t].notify_one();
                }
            } else {
                stopped = ended = true;
                for (std::condition_variable& c : turn) c.notify_one();
            }
        }
    };

    if (threads == 1) {
        run_thread(0);
        return;
    }
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) pool.emplace_back(run_thread, t);
    for (std::thread& t : pool) t.join();
}

}  // namespace kaz::tools
