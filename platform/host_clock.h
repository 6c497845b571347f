// The BIOS time of day on the host: 1193182 / 65536 ticks per second of the
// monotonic clock.
#pragma once

#include <chrono>
#include <cstdint>

namespace kaz::platform {

using HostClock = std::chrono::steady_clock;

namespace host_clock_detail {
inline constexpr unsigned __int128 pit_hz = 1193182;
inline constexpr unsigned __int128 ns_per_tick_times_pit_hz = 65536ull * 1000000000ull;
}  // namespace host_clock_detail

// The ticks that have passed at `when` (the low 32 bits are the BIOS count).
inline uint64_t host_ticks_at(HostClock::time_point when) {
    using namespace host_clock_detail;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
    return static_cast<uint64_t>(static_cast<unsigned __int128>(ns) * pit_hz / ns_per_tick_times_pit_hz);
}

// The first moment at which `tick` ticks have passed.
inline HostClock::time_point host_tick_start(uint64_t tick) {
    using namespace host_clock_detail;
    const unsigned __int128 scaled = static_cast<unsigned __int128>(tick) * ns_per_tick_times_pit_hz;
    const auto ns = static_cast<int64_t>((scaled + pit_hz - 1) / pit_hz);
    return HostClock::time_point(std::chrono::duration_cast<HostClock::duration>(std::chrono::nanoseconds(ns)));
}

}  // namespace kaz::platform
