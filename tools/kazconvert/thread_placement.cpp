/*
 * On Linux, the constructor turns the affinity mask into a core list without the caller's current
 * core, and start_worker() picks from it by worker number; elsewhere both do nothing.
 */
#include "tools/kazconvert/thread_placement.h"

namespace kaz::kazconvert {

#ifdef __linux__

ThreadPlacement::ThreadPlacement() {
    if (sched_getaffinity(0, sizeof allowed_, &allowed_) != 0) return;
    const int own = sched_getcpu();
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &allowed_) && cpu != own) cores_.push_back(cpu);
    }
}

void ThreadPlacement::start_worker(unsigned worker) const {
    if (cores_.empty()) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    // Numbers past the end wrap round: with 3 cores, worker 4 gets cores_[1].
    CPU_SET(cores_[worker % cores_.size()], &one);
    // The first call moves the thread there before it returns.
    if (sched_setaffinity(0, sizeof one, &one) != 0) return;
    sched_setaffinity(0, sizeof allowed_, &allowed_);
}

#else

ThreadPlacement::ThreadPlacement() = default;
void ThreadPlacement::start_worker(unsigned) const {}

#endif

}  // namespace kaz::kazconvert
