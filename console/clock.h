// The system's monotonic clock, the time source of a real run.
#pragma once

#include "console/seam.h"

con_clock &system_clock();
