// Ctrl-C, SIGTERM and SIGHUP as a request to stop, so that a run ends
// through its own clean-up (temporary files removed) instead of dying with
// them left behind.  While an Interruption lives, those signals are blocked
// in every thread started after it and taken by one watching thread.
#pragma once

#include <atomic>
#include <thread>

namespace kaz::tools {

class Interruption {
public:
    Interruption();
    ~Interruption();  // unblocks the signals again
    Interruption(const Interruption&) = delete;
    Interruption& operator=(const Interruption&) = delete;

    // The signal that asked to stop, 0 while none did.
    int signal() const { return signal_.load(); }

private:
    std::atomic<int> signal_{0};
    std::atomic<bool> done_{false};
    std::thread watcher_;
};

}  // namespace kaz::tools
