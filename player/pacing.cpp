// Frame pacing by the BIOS event wait, and the rate report.
#include <cstdlib>

#include "player/player.h"
#include "player/rate_text.h"

namespace kaz::player {

void Player::cancel_bios_wait() {
    if (!wait.bios_wait_requested) return;
    machine.cancel_event_wait();
    wait.bios_wait_requested = false;
}

void Player::end_wait_now() {
    machine.cancel_event_wait();
    wait.bios_wait_requested = false;
    wait.wait_semaphore = wait_elapsed;
}

void Player::start_wait(uint32_t microseconds) {
    if ((microseconds >> 16) > longest_wait_high_word) fail(message_wait_too_long, exit_error);
    if (microseconds == 0) {
        wait.wait_semaphore = wait_elapsed;
        return;
    }
    machine.cancel_event_wait();
    wait.wait_semaphore = 0;
    // A refused request is not fatal: the tick fallback then ends the wait.
    machine.start_event_wait(microseconds, &wait.wait_semaphore);
    wait.bios_wait_requested = true;
    wait.fallback_ticks = static_cast<uint16_t>(microseconds / fallback_microseconds_per_tick + fallback_extra_ticks);
    wait.start_tick = low_tick();
}

void Player::wait_for_period_end() {
    for (;;) {
        if ((wait.wait_semaphore.load() & wait_elapsed) != 0) return;
        const int elapsed = std::abs(int{low_tick()} - int{wait.start_tick});
        if (elapsed >= wait.fallback_ticks) return;
        if (poll_keys()) end_program(exit_escape);
    }
}

void Player::show_rate(uint16_t frames, uint16_t ticks) {
    const RateText text = format_rate(rate_in_tenths(frames, ticks));
    draw_text_line(text.bytes.data(), 0, 0);

    // The report stays about three seconds; keys read meanwhile decide what
    // follows.
    wait_for_period_end();
    start_wait(rate_report_microseconds);
    wait_for_period_end();
}

}  // namespace kaz::player
