// The palette fader: entry access through the colour table's ports and the
// fade that walks every entry towards a target one step per pass.
#include "reqform/fader.h"

#include "console/console.h"

namespace {

// Moves one component towards its target by step, never past it.
int16_t step_towards(int16_t value, int16_t target, int16_t step) {
    int direction = target > value ? 1 : target < value ? -1 : 0;
    int moved = value + step * direction;
    // Only the side the component moved on is clamped, so an unchanged
    // component is left exactly as read.
    if (direction < 0 && moved < target) moved = target;
    if (direction > 0 && moved > target) moved = target;
    return static_cast<int16_t>(moved);
}

}  // namespace

palette saved_palette;
palette black_palette;
palette white_palette;

void dac_write(int16_t index, const rgb6 &entry) {
    // A full mask first: otherwise a mask left by someone else would fold
    // several indexes onto one entry.
    port_out(DAC_PIXEL_MASK, 0xFF);
    port_out(DAC_WRITE_INDEX, static_cast<uint8_t>(index));
    port_out(DAC_DATA, static_cast<uint8_t>(entry.red));
    port_out(DAC_DATA, static_cast<uint8_t>(entry.green));
    port_out(DAC_DATA, static_cast<uint8_t>(entry.blue));
}

void dac_read(int16_t index, rgb6 &entry) {
    port_out(DAC_PIXEL_MASK, 0xFF);
    port_out(DAC_READ_INDEX, static_cast<uint8_t>(index));
    entry.red = port_in(DAC_DATA);
    entry.green = port_in(DAC_DATA);
    entry.blue = port_in(DAC_DATA);
}

void setup_palettes() {
    for (int16_t i = 0; i < 256; ++i) {
        // Read twice: the first read after an index change was unreliable on
        // some cards, and the fade below keeps the same habit.
        dac_read(i, saved_palette[i]);
        dac_read(i, saved_palette[i]);
    }
    for (rgb6 &entry : black_palette) entry = rgb6{0, 0, 0};
    for (rgb6 &entry : white_palette) entry = rgb6{63, 63, 63};
}

void palette_fade(int16_t step, const palette &target) {
    const int16_t passes = static_cast<int16_t>(63 / step);
    for (int16_t pass = 0; pass < passes; ++pass) {
        for (int16_t i = 0; i < 256; ++i) {
            rgb6 working;
            dac_read(i, working);
            dac_read(i, working);
            working.red = step_towards(working.red, target[i].red, step);
            working.green = step_towards(working.green, target[i].green, step);
            working.blue = step_towards(working.blue, target[i].blue, step);
            // Written back even when unchanged, so every pass costs the same
            // and paces the fade evenly.
            dac_write(i, working);
        }
        con_delay(1);
    }
}
