// The host machine with its window on, without a screen: SDL's off-screen
// driver stands in for the desktop, and events are pushed as the desktop would
// send them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <map>
#include <optional>
#include <string>

#include "platform/host_machine.h"
#include "platform/keys.h"

#ifdef KAZ_WINDOW
#include <SDL.h>

namespace kaz::platform {
namespace {

// Sets or clears environment variables for one test and puts them back after.
class Environment {
public:
    void set(const char* name, const char* value) {
        // Only the first change of a name saves its value; saving again on a second change would
        // keep the test's own setting as the one to restore.
        if (!saved_.count(name)) {
            const char* old = std::getenv(name);
            // The value is copied because the pointer from getenv may no longer hold after a later
            // setenv. An empty optional records that the variable was not set at all, which
            // differs from being set to an empty string.
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    // The tests declare their Environment before the machine, so it is destroyed after it, and the
    // machine shuts down with the test's settings still in force.
    ~Environment() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

void push_key(SDL_Keycode symbol, Uint16 mod = KMOD_NONE) {
    // The event is zeroed so that the fields not set here hold no stray values. SDL copies it into
    // its queue, so a local variable will do.
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.keysym.sym = symbol;
    event.key.keysym.mod = mod;
    SDL_PushEvent(&event);
}

// The off-screen driver, drawn by software: its GL path loads driver
// libraries that keep allocations the leak checker would report.
void use_offscreen(Environment& environment) {
    // SDL looks at these when it starts its video and creates its renderer, so they must be set
    // before a test makes its first mode set.
    environment.set("SDL_VIDEODRIVER", "offscreen");
    environment.set("SDL_FRAMEBUFFER_ACCELERATION", "0");
    environment.set("SDL_RENDER_DRIVER", "software");
}

HostOptions player_options() {
    HostOptions options;
    // The name reaches the user as the start of the error line that the test without a display
    // compares.
    options.program_name = "KAZSHOW";
    options.window = true;
    return options;
}

TEST(HostWindow, GraphicsModeOpensTheWindowAndTextModeClosesIt) {
    Environment environment;
    use_offscreen(environment);
    HostMachine machine(player_options());
    // A failed mode set is taken to mean that this SDL build lacks the driver, so the test is
    // skipped and not failed.
    if (machine.vesa_set_mode(0x101) != vesa_ok) GTEST_SKIP() << "SDL has no off-screen driver here";
    EXPECT_TRUE(machine.window_open());
    EXPECT_EQ(machine.vesa_set_mode(0x111), vesa_ok) << "a new mode resizes the same window";
    EXPECT_TRUE(machine.window_open());
    EXPECT_EQ(machine.vesa_set_display_start(0, 0), vesa_ok);
    machine.set_text_mode();
    EXPECT_FALSE(machine.window_open());
}

TEST(HostWindow, WindowKeysQueueInOrderAndClosingIsEscape) {
    Environment environment;
    use_offscreen(environment);
    HostMachine machine(player_options());
    if (machine.vesa_set_mode(0x101) != vesa_ok) GTEST_SKIP() << "SDL has no off-screen driver here";
    push_key(SDLK_x, KMOD_LSHIFT);
    push_key(SDLK_KP_8);
    push_key(SDLK_LSHIFT);  // a modifier alone gives no key
    push_key(SDLK_q);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);

    ASSERT_TRUE(machine.key_available());
    // Five key presses and a close request went in, but four keys come out here because the shift
    // key gives none. The order must be the one in which they were pushed.
    const BiosKey expected[] = {{0x2D, 'X'}, key_up, {0x10, 'q'}, key_escape};
    for (const BiosKey& want : expected) {
        const BiosKey got = machine.read_key();
        EXPECT_EQ(got.scan_code, want.scan_code);
        EXPECT_EQ(got.character, want.character);
    }
    EXPECT_FALSE(machine.key_available());
}

TEST(HostWindow, AWaitingProgramSeesWindowKeysAndTheEndOfItsWaitWithinATick) {
    Environment environment;
    use_offscreen(environment);
    HostMachine machine(player_options());
    if (machine.vesa_set_mode(0x101) != vesa_ok) GTEST_SKIP() << "SDL has no off-screen driver here";
    constexpr auto one_tick = std::chrono::microseconds(54'925);
    // The player's wait: semaphore, ticks, keyboard, round and round.
    auto wait_loop = [&](const std::atomic<uint8_t>& semaphore, uint64_t& rounds) {
        // The loop ends on bit 7, on a key or after two seconds, and returns the time in all three
        // cases. The caller must check the semaphore or the keyboard to learn which it was.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < give_up) {
            ++rounds;
            if (semaphore.load() & 0x80) break;
            (void)machine.tick_count();
            if (machine.key_available()) break;
        }
        return std::chrono::steady_clock::now();
    };

    std::atomic<uint8_t> semaphore{0};
    // The time is taken before the wait starts, so the due moment is, if anything, slightly early
    // and the check on lateness errs on the strict side.
    auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(machine.start_event_wait(120'000, &semaphore));
    uint64_t rounds = 0;
    auto seen = wait_loop(semaphore, rounds);
    ASSERT_TRUE(semaphore.load() & 0x80);
    EXPECT_LT(seen - (started + std::chrono::microseconds(120'000)), one_tick);
    EXPECT_LT(rounds, 1000u) << "the wait sleeps in the window's event wait";

    semaphore = 0;
    ASSERT_TRUE(machine.start_event_wait(1'500'000, &semaphore));
    std::chrono::steady_clock::time_point pushed;
    std::thread presser([&] {
        // The delay lets the loop settle into its wait, so that the key has to wake it instead of
        // being found on the first round.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        pushed = std::chrono::steady_clock::now();
        push_key(SDLK_p);
    });
    // wait_loop adds to the count it is given, so it is cleared before the second run.
    rounds = 0;
    seen = wait_loop(semaphore, rounds);
    // The other thread writes the push time, so it may be read only after the join.
    presser.join();
    machine.cancel_event_wait();
    // A clear bit shows that the key ended the loop. Had the key been missed, the 1.5 second wait
    // would have set the bit before the loop's two seconds ran out.
    ASSERT_EQ(semaphore.load() & 0x80, 0);
    // key_available only reported the key in the loop, so it is still there to be read.
    EXPECT_EQ(machine.read_key().character, 'p');
    EXPECT_LT(seen - pushed, one_tick);
}

TEST(HostWindow, WithoutADisplayTheModeSetFailsWithOneLine) {
    Environment environment;
    // This is cleared as well, since a driver chosen in the surrounding environment could open a
    // window without any display.
    environment.set("SDL_VIDEODRIVER", nullptr);
    environment.set("DISPLAY", nullptr);
    environment.set("WAYLAND_DISPLAY", nullptr);
    HostMachine machine(player_options());
    ModeInfoBlock info;
    EXPECT_EQ(machine.vesa_mode_info(0x101, info), vesa_ok) << "the card itself is there";
    testing::internal::CaptureStderr();
    // 0x014F is the VESA answer for a call that is supported but failed: 4F in the low byte, 01 in
    // the high byte.
    EXPECT_EQ(machine.vesa_set_mode(0x101), 0x014F);
    // The second attempt must fail in the same way but print nothing, as the captured text is
    // compared with a single message.
    EXPECT_EQ(machine.vesa_set_mode(0x101), 0x014F);
    const std::string error = testing::internal::GetCapturedStderr();
    EXPECT_EQ(error, "KAZSHOW: cannot open a window to show the screen: no display "
                     "(neither DISPLAY nor WAYLAND_DISPLAY is set)\n");
    // The failure must leave the card out of graphics mode too, so that the card and the window
    // agree.
    EXPECT_FALSE(machine.card().in_graphics_mode());
    EXPECT_FALSE(machine.window_open());
}

TEST(HostWindow, WithoutTheWindowOptionNoWindowIsEverOpened) {
    Environment environment;
    environment.set("DISPLAY", nullptr);
    environment.set("WAYLAND_DISPLAY", nullptr);
    HostMachine machine;  // the converter's machine
    // With both display variables cleared, success here shows that a machine without the option
    // can set a mode with no desktop present.
    EXPECT_EQ(machine.vesa_set_mode(0x101), vesa_ok);
    EXPECT_FALSE(machine.window_open());
}

}  // namespace
}  // namespace kaz::platform
#endif
