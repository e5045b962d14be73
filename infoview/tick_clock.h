// The player's timer, counted in samples of the sound output: the PC timer's
// tick rate of 1,193,182 / 65,536 per second, kept exact in integers so that
// no fraction of a sample is lost between one audio callback and the next.
#pragma once

#include <cstdint>

constexpr uint64_t pit_clock_hz = 1193182;  // the PC's timer input clock
constexpr uint64_t pit_divisor = 65536;     // the divisor the BIOS leaves the timer at

struct tick_clock {
    // Time is kept in units of 1 / (sample_rate * pit_divisor) seconds: every
    // sample adds pit_clock_hz, a tick is due every sample_rate * pit_divisor.
    uint64_t sample_rate = 0;
    uint64_t phase = 0;  // units since the last tick
};

// The first tick falls on the first sample, so the song starts at once.
inline void clock_start(tick_clock &clock, unsigned sample_rate) {
    clock.sample_rate = sample_rate;
    clock.phase = sample_rate * pit_divisor;
}

inline bool clock_tick_due(const tick_clock &clock) {
    return clock.phase >= clock.sample_rate * pit_divisor;
}

inline void clock_take_tick(tick_clock &clock) {
    clock.phase -= clock.sample_rate * pit_divisor;
}

// Samples to render before the next tick is due: 0 when it is due now.
inline unsigned clock_samples_to_tick(const tick_clock &clock) {
    uint64_t period = clock.sample_rate * pit_divisor;
    if (clock.phase >= period) return 0;
    return static_cast<unsigned>((period - clock.phase + pit_clock_hz - 1) / pit_clock_hz);
}

inline void clock_advance(tick_clock &clock, unsigned samples) {
    clock.phase += samples * pit_clock_hz;
}
