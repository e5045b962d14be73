// The system clock behind con_delay: CLOCK_MONOTONIC, so that a change of
// the wall clock neither stretches nor cuts a pause.
#include "console/clock.h"

#include <cerrno>
#include <ctime>

uint64_t monotonic_us() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return uint64_t(t.tv_sec) * 1000000u + uint64_t(t.tv_nsec) / 1000u;
}

namespace {

struct monotonic_clock final : con_clock {
    uint64_t now_us() override { return monotonic_us(); }

    // Sleeping to an absolute deadline lets a signal (a resize) interrupt
    // the sleep any number of times without the pause growing each time.
    void sleep_us(uint64_t microseconds) override {
        timespec deadline;
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        uint64_t ns = uint64_t(deadline.tv_nsec) + (microseconds % 1000000u) * 1000u;
        deadline.tv_sec += time_t(microseconds / 1000000u + ns / 1000000000u);
        deadline.tv_nsec = long(ns % 1000000000u);
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
        }
    }
};

// Constant-initialised, so a stand-in named from a static constructor of a
// test build is never overwritten.
con_clock *stand_in = nullptr;

}  // namespace

con_clock &system_clock() {
    static monotonic_clock clock;
    return stand_in != nullptr ? *stand_in : clock;
}

void stand_in_for_system_clock(con_clock &clock) {
    stand_in = &clock;
}
