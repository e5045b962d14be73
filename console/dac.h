// The VGA colour look-up table behind its four I/O ports, and the colour a
// text attribute's colour is shown in through it. No terminal, no clock.
#pragma once

#include <cstdint>

// The port numbers stand in the public header, where the programs see them.
#include "console/console.h"

struct dac {
    uint8_t table[256][3];  // 6-bit red, green, blue
    uint8_t mask;           // ANDed with the palette register before the look-up
    uint8_t read_index, write_index;
    uint8_t read_component, write_component;  // 0 red, 1 green, 2 blue
    bool reading;                             // the last index set was a read index
    uint64_t debt_us;                         // port time not yet waited for, paid by the next delay
};

struct rgb8 {
    uint8_t r, g, b;
};

// The table a VGA holds in text mode: the 64 EGA colours, then black.
void dac_reset(dac &d);

void dac_port_out(dac &d, uint16_t port, uint8_t value);
uint8_t dac_port_in(dac &d, uint16_t port);

// The time the port accesses since the last call took on a VGA, which the
// next delay pays; taken, it is owed no more.
uint64_t dac_take_debt(dac &d);

// What text colour 0..15 looks like now.
rgb8 dac_text_colour(const dac &d, int colour);
// The table entry text colour 0..15 is looked up in.
uint8_t dac_text_entry(int colour);
