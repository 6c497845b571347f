// How the host machine sleeps while a program polls for something to happen.
//
// Under DOS a waiting program spins on the tick count, the keyboard and its
// semaphore byte.  Their answers change only at a tick edge, when the event
// wait elapses, or when a key comes; in between every poll would find the
// same.  So when the program goes round polls only, each finding nothing new,
// and comes back to a poll it made in this round with none of the three
// having happened since, that poll sleeps until one of them does.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "platform/host_clock.h"
#include "platform/host_machine.h"

namespace kaz::platform {

namespace {

// With both a window and a terminal, the window's wait (which sees only the
// window) is cut into slices this long, so that a terminal key waits no longer.
constexpr auto terminal_slice = std::chrono::milliseconds(2);

// How long before the end of an event wait the window's own wait gives way to
// the precise one, which sees the timer.
constexpr auto window_margin = std::chrono::milliseconds(2);

// A program going round a waiting loop polls again within microseconds; one
// that took longer than this since its last poll was computing.
constexpr auto between_polls_of_a_wait = std::chrono::milliseconds(2);

timespec timespec_for(HostClock::duration d) {
    if (d < HostClock::duration::zero()) d = HostClock::duration::zero();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
    return timespec{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

}  // namespace

uint64_t HostMachine::waits_fired() {
    std::lock_guard<std::mutex> lock(timer_.mutex);
    return timer_.fired;
}

void HostMachine::note_poll(Poll poll, bool found_nothing_new) {
    if (!found_nothing_new) {
        note_busy();  // the program has something to act on
        return;
    }
    const HostClock::time_point now = HostClock::now();
    const uint32_t tick = static_cast<uint32_t>(host_ticks_at(now));
    const uint64_t fired = waits_fired();
    // Something happened since the last poll (a tick edge, the end of the
    // wait): the program may see it in its semaphore before it polls again,
    // so a new round of polls begins with this one.
    if (tick != polls_.quiet_tick || fired != polls_.quiet_fired) note_busy();
    (poll == Poll::tick ? polls_.tick_polled : polls_.key_polled) = true;
    polls_.quiet_tick = tick;
    polls_.quiet_fired = fired;
    polls_.quiet_at = now;
}

void HostMachine::idle_if_nothing_changed(Poll poll) {
    const bool repeated = poll == Poll::tick ? polls_.tick_polled : polls_.key_polled;
    // Without the eventfd the end of a wait could not wake the sleep.
    if (!repeated || !keys_.empty() || timer_.wake_fd < 0) return;
    // A program that took its time since the last poll was at work, not waiting.
    const HostClock::time_point now = HostClock::now();
    if (now - polls_.quiet_at > between_polls_of_a_wait) return;
    const uint32_t tick = static_cast<uint32_t>(host_ticks_at(now));
    const uint64_t fired = waits_fired();
    if (tick != polls_.quiet_tick || fired != polls_.quiet_fired) return;
    idle_until_change(tick, fired);
}

void HostMachine::idle_until_change(uint32_t tick, uint64_t fired) {
    const HostClock::time_point now0 = HostClock::now();
    const uint64_t full_tick = host_ticks_at(now0);
    if (static_cast<uint32_t>(full_tick) != tick) return;
    const HostClock::time_point tick_edge = host_tick_start(full_tick + 1);

    for (;;) {
        if (!keys_.empty()) return;
        bool running = false;
        HostClock::time_point wait_end;
        {
            std::lock_guard<std::mutex> lock(timer_.mutex);
            if (timer_.fired != fired) return;
            running = timer_.running;
            wait_end = timer_.deadline;
        }
        HostClock::time_point now = HostClock::now();
        if (now >= tick_edge) return;

        // The timer wakes the eventfd itself; only the tick edge and the
        // window's next refresh need a timeout.
        HostClock::time_point until = tick_edge;
        const int terminal_fd = terminal_.input_fd();
        if (window_) {
            window_->refresh(card_);
            now = HostClock::now();
            if (const auto due = window_->refresh_due()) until = std::min(until, std::max(*due, now));
            // SDL waits for window events in whole milliseconds, takes its own
            // time around the wait, and cannot see the timer or the terminal:
            // wait there until shortly before the next of those, and the rest
            // precisely below.
            HostClock::time_point window_until = until;
            if (running) window_until = std::min(window_until, wait_end - window_margin);
            if (terminal_fd >= 0) window_until = std::min(window_until, now + terminal_slice);
            const auto whole_ms = std::chrono::duration_cast<std::chrono::milliseconds>(window_until - now).count();
            if (whole_ms >= 1) {
                window_->pump(keys_, static_cast<int>(whole_ms));
                if (terminal_fd >= 0) terminal_.poll(keys_, false);
                continue;
            }
            until = std::min(until, now + window_margin);
            if (running) until = std::min(until, wait_end + window_margin);
        }

        pollfd watched[2] = {{timer_.wake_fd, POLLIN, 0}, {terminal_fd, POLLIN, 0}};
        const timespec timeout = timespec_for(until - now);
        const int ready = ::ppoll(watched, terminal_fd >= 0 ? 2 : 1, &timeout, nullptr);
        if (ready < 0 && errno != EINTR) return;  // cannot sleep: answer at once, as without the idle path
        if (ready > 0 && (watched[0].revents & POLLIN) != 0) {
            eventfd_t count = 0;
            (void)::eventfd_read(timer_.wake_fd, &count);
        }
        if (ready > 0 && terminal_fd >= 0 && watched[1].revents != 0) terminal_.poll(keys_, false);
        if (window_) window_->pump(keys_);
    }
}

}  // namespace kaz::platform
