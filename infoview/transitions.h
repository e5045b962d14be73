// Whole-screen pictures brought onto the screen a row at a time: rolled up
// from the bottom edge, or slid down from the top.
#pragma once

#include "console/console.h"

// The picture rises from the bottom in 24 steps of 15 ms; its rows 1-24 end
// on screen rows 2-25. Screen row 1 is never written.
void roll_in_image(screen_image picture);

// The picture shows whole at once, then slides down a row per step for 23
// more steps of 15 ms, leaving copies of its first row above it.
void wipe_down_image(screen_image picture);
