// The host machine sleeps while a program polls for nothing, and still gives
// every answer within a tick of the moment it changes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/host_clock.h"
#include "platform/host_machine.h"

namespace kaz::platform {
namespace {

using namespace std::chrono_literals;

// One timer tick: the latest any answer may come after the moment it changed.
constexpr auto one_tick = std::chrono::microseconds(54'925);

// A program waiting as the player and the converter do: the semaphore, the
// ticks and the keyboard, round and round.  Counts the rounds.
struct WaitLoop {
    HostMachine& machine;
    uint64_t rounds = 0;

    // Until `done` or two seconds have passed; the moment `done` was seen.
    template <class Done>
    HostClock::time_point run(Done&& done) {
        const auto give_up = HostClock::now() + 2s;
        while (HostClock::now() < give_up) {
            ++rounds;
            if (done()) return HostClock::now();
            (void)machine.tick_count();
            if (machine.key_available()) return HostClock::now();
        }
        return HostClock::time_point::max();
    }
};

TEST(HostIdle, AnEventWaitEndsWithinATickAndTheLoopSleepsMeanwhile) {
    HostMachine machine;
    for (uint32_t microseconds : {150'000u, 7'000u, 60'000u}) {
        std::atomic<uint8_t> semaphore{0};
        const auto started = HostClock::now();
        ASSERT_TRUE(machine.start_event_wait(microseconds, &semaphore));
        WaitLoop loop{machine};
        const auto seen = loop.run([&] { return (semaphore.load() & 0x80) != 0; });
        ASSERT_NE(seen, HostClock::time_point::max()) << microseconds << " us: never seen";
        const auto due = started + std::chrono::microseconds(microseconds);
        EXPECT_LT(seen - due, one_tick) << microseconds << " us: seen too late";
        // Busy polling would go round millions of times; a sleeping host wakes
        // at the tick edges and at the end of the wait only.
        EXPECT_LT(loop.rounds, 200u) << microseconds << " us";
    }
}

TEST(HostIdle, ChainedWaitsAddUpWithoutGaps) {
    // The player's pacing: each frame's wait starts when the program sees the
    // last one end.  A sleep that outlasted the end of a wait would stretch
    // every frame towards the next tick edge.
    HostMachine machine;
    constexpr int frames = 10;
    constexpr auto frame_time = std::chrono::milliseconds(20);
    std::atomic<uint8_t> semaphore{0x80};
    const auto started = HostClock::now();
    for (int frame = 0; frame < frames; ++frame) {
        WaitLoop loop{machine};
        ASSERT_NE(loop.run([&] { return (semaphore.load() & 0x80) != 0; }), HostClock::time_point::max());
        semaphore = 0;
        ASSERT_TRUE(machine.start_event_wait(20'000, &semaphore));
        (void)machine.tick_count();
    }
    WaitLoop last{machine};
    last.run([&] { return (semaphore.load() & 0x80) != 0; });
    const auto took = HostClock::now() - started;
    // Sleeping to the tick edges would take about 550 ms.
    EXPECT_LT(took, frames * frame_time + frames * std::chrono::milliseconds(10));
}

TEST(HostIdle, EveryTickEdgeIsSeenWithinATick) {
    HostMachine machine;
    uint32_t last = machine.tick_count();
    // Poll the ticks as the fallback of a refused wait does, and note when each
    // new count appears against the moment it began.
    for (int edges = 0; edges < 4; ++edges) {
        uint64_t polls = 0;
        uint32_t tick = last;
        while (tick == last) {
            tick = machine.tick_count();
            (void)machine.key_available();
            ASSERT_LT(++polls, 100000u) << "the tick count does not move";
        }
        const auto seen = HostClock::now();
        const uint64_t full = host_ticks_at(seen);
        ASSERT_EQ(static_cast<uint32_t>(full), tick);
        EXPECT_LT(seen - host_tick_start(full), one_tick) << "tick " << tick;
        EXPECT_LT(polls, 50u) << "tick " << tick << ": the wait for it should sleep";
        last = tick;
    }
}

TEST(HostIdle, AProgramAtWorkBetweenPollsIsNeverHeldUp) {
    HostMachine machine;
    // Every poll is followed by other work: no poll may sleep, or these would
    // take a tick each (minutes in all).
    const auto started = HostClock::now();
    for (int i = 0; i < 2000; ++i) {
        (void)machine.key_available();
        (void)machine.tick_count();
        (void)machine.font_vector();
    }
    EXPECT_LT(HostClock::now() - started, 20 * one_tick);
}

// Standard input as a pseudo-terminal for one test, restored afterwards.
class TerminalInput {
public:
    TerminalInput() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
        const char* name = ::ptsname(master_);
        if (name == nullptr) return;
        const int slave = ::open(name, O_RDWR | O_NOCTTY);
        if (slave < 0) return;
        saved_stdin_ = ::dup(STDIN_FILENO);
        ::dup2(slave, STDIN_FILENO);
        ::close(slave);
    }
    ~TerminalInput() {
        if (saved_stdin_ >= 0) {
            ::dup2(saved_stdin_, STDIN_FILENO);
            ::close(saved_stdin_);
        }
        if (master_ >= 0) ::close(master_);
    }
    bool ready() const { return saved_stdin_ >= 0; }
    void type(const char* bytes, size_t count) { (void)!::write(master_, bytes, count); }

private:
    int master_ = -1;
    int saved_stdin_ = -1;
};

TEST(HostIdle, ATerminalKeyWakesTheWaitAtOnce) {
    TerminalInput terminal;
    if (!terminal.ready()) GTEST_SKIP() << "no pseudo-terminal to stand for the keyboard";
    HostClock::time_point typed{};
    HostClock::time_point seen{};
    {
        HostMachine machine;
        (void)machine.key_available();  // the terminal goes into raw mode at the first poll
        std::atomic<uint8_t> semaphore{0};
        ASSERT_TRUE(machine.start_event_wait(1'500'000, &semaphore));  // a long frame
        std::thread typist([&] {
            std::this_thread::sleep_for(150ms);
            typed = HostClock::now();
            terminal.type("q", 1);
        });
        WaitLoop loop{machine};
        seen = loop.run([&] { return (semaphore.load() & 0x80) != 0; });
        typist.join();
        ASSERT_TRUE(machine.key_available());
        const BiosKey key = machine.read_key();
        EXPECT_EQ(key.character, 'q');
        EXPECT_EQ(semaphore.load() & 0x80, 0) << "the key, not the end of the wait, ended the loop";
        EXPECT_LT(loop.rounds, 200u);
        machine.cancel_event_wait();
    }
    EXPECT_LT(seen - typed, one_tick);
}

}  // namespace
}  // namespace kaz::platform
