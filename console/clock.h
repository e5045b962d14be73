// The system's monotonic clock, the time source of a real run.
#pragma once

#include <cstdint>

#include "console/seam.h"

// Microseconds on CLOCK_MONOTONIC, so that a change of the wall clock
// neither stretches nor cuts a pause. Safe inside a signal handler.
uint64_t monotonic_us();

con_clock &system_clock();
