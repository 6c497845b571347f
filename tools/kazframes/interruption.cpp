#include "tools/kazframes/interruption.h"

#include <pthread.h>
#include <signal.h>


namespace kaz::tools {

namespace {

// The signals that ask to stop, and SIGUSR1, by which the run's end wakes
// the watcher at once.
sigset_t watched_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGUSR1);
    return set;
}

}  // namespace

Interruption::Interruption() {
    const sigset_t set = watched_signals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    watcher_ = std::thread([this, set] {
        for (;;) {
            int sig = 0;
            if (sigwait(&set, &sig) != 0) continue;
            if (done_.load()) return;
            if (sig != SIGUSR1) {
                signal_.store(sig);
                return;
            }
        }
    });
}

Interruption::~Interruption() {
    done_.store(true);
    if (signal_.load() == 0) pthread_kill(watcher_.native_handle(), SIGUSR1);
    watcher_.join();
    const sigset_t set = watched_signals();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

}  // namespace kaz::tools
