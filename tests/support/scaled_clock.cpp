// Linked into the test builds of the programs beside their own main: from
// before main runs, every delay of the console goes by a clock that runs
// CLOCK_SPEEDUP times faster than the monotonic one. Time read between two
// delays runs faster too, so a program's own work counts against its pauses
// as it does on the real clock; the terminal, the sound output and the
// request file's lock keep real time.
#include <cerrno>
#include <cstdint>
#include <ctime>

#include "console/clock.h"

#ifndef CLOCK_SPEEDUP
#error "CLOCK_SPEEDUP: how many times faster the clock runs"
#endif

namespace {

constexpr uint64_t speedup = CLOCK_SPEEDUP;
static_assert(speedup >= 1, "a clock slower than real time is no use to a test");

uint64_t real_us() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return uint64_t(t.tv_sec) * 1000000u + uint64_t(t.tv_nsec) / 1000u;
}

struct scaled_clock final : con_clock {
    const uint64_t origin = real_us();

    uint64_t now_us() override { return origin + (real_us() - origin) * speedup; }

    // To the real moment at which the scaled time has moved on by
    // microseconds, rounded up so that no pause ends early; an absolute
    // deadline keeps a signal from stretching it.
    void sleep_us(uint64_t microseconds) override {
        const uint64_t end = origin + (now_us() + microseconds - origin + speedup - 1) / speedup;
        timespec deadline;
        deadline.tv_sec = time_t(end / 1000000u);
        deadline.tv_nsec = long(end % 1000000u) * 1000;
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
        }
    }
};

struct installed {
    scaled_clock clock;
    installed() { stand_in_for_system_clock(clock); }
} scaled;

}  // namespace
