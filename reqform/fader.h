// The colour look-up table as reqform drives it: one entry at a time through
// the table's ports, and the step-wise fade of the whole table to a target.
#pragma once

#include <cstdint>

// One table entry as the program holds it. Signed 16-bit components, so a
// step past the target compares and clamps the way the fade expects.
struct rgb6 {
    int16_t red, green, blue;
};

// The whole table, entries in index order.
using palette = rgb6[256];

// Filled once at start (setup_palettes) and only read afterwards.
extern palette saved_palette;  // the table as the program found it
extern palette black_palette;  // every component 0
extern palette white_palette;  // every component 63

// One entry through the ports: pixel mask, index, then red, green, blue.
void dac_write(int16_t index, const rgb6 &entry);
void dac_read(int16_t index, rgb6 &entry);

// Reads the table into saved_palette (each entry twice, the second reading
// kept, as the hardware needed) and fills black_palette and white_palette.
void setup_palettes();

// 63 / step passes over all 256 entries, each component moving towards its
// target by step or the rest, with a 1 ms delay after every pass. Starts
// from what the table holds now, so it works whatever changed the table.
void palette_fade(int16_t step, const palette &target);
