// Where each worker thread starts.  New threads start beside the thread that
// made them and wait there, runnable, until the scheduler balances them out
// a few milliseconds later: at the start of a run that costs each worker
// part of its first frames.  So each worker first moves itself onto a core
// of its own among those the process may use (not the one the starting
// thread is on), and at once lets itself run anywhere again: it starts where
// it should and the scheduler still moves it when that core gets busy.
#pragma once

#include <vector>

#ifdef __linux__
#include <sched.h>
#endif

namespace kaz::kazconvert {

class ThreadPlacement {
public:
    // The cores the process may use, as seen from the calling thread.
    ThreadPlacement();
    // Moves the calling thread onto the core for worker `worker` (0 for the
    // first), then lets it run on all of the process's cores again.  Does
    // nothing where the cores cannot be told.
    void start_worker(unsigned worker) const;

private:
#ifdef __linux__
    cpu_set_t allowed_{};
#endif
    std::vector<int> cores_;  // for the workers, in order
};

}  // namespace kaz::kazconvert
