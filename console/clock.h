// The system's monotonic clock, the time source of a real run.
#pragma once

#include <cstdint>

#include "console/seam.h"

// Microseconds on CLOCK_MONOTONIC, so that a change of the wall clock
// neither stretches nor cuts a pause. Safe inside a signal handler.
uint64_t monotonic_us();

// The clock con_open puts behind every delay: the monotonic clock, unless a
// stand-in was named.
con_clock &system_clock();

// Makes clock the one system_clock returns from now on. For test builds of
// the programs, which run their own main on a faster clock; the shipped
// programs never call it.
void stand_in_for_system_clock(con_clock &clock);
