// The emulated colour look-up table. Each port access runs up a small time
// debt so that a fade written against real hardware lasts about as long here
// as there; the console pays the debt at its next delay.
#include "dac.h"

namespace {

// The text-mode attribute controller's palette registers: which table entry
// each of the 16 text colours is looked up in (brown is the EGA's 20).
const uint8_t palette_registers[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};

const uint64_t access_cost_us = 1;

uint8_t to_8bit(uint8_t v) {
    return static_cast<uint8_t>((v * 255 + 31) / 63);
}

}  // namespace

void dac_reset(dac &d) {
    // An EGA colour number is rgbRGB: the upper-case bit gives two thirds of
    // a channel, the lower-case one a third.
    for (int i = 0; i < 256; ++i) {
        for (int ch = 0; ch < 3; ++ch) {
            int high = (i >> (2 - ch)) & 1, low = (i >> (5 - ch)) & 1;
            d.table[i][ch] = i < 64 ? static_cast<uint8_t>(high * 0x2A + low * 0x15) : 0;
        }
    }
    d.mask = 0xFF;
    d.read_index = d.write_index = 0;
    d.read_component = d.write_component = 0;
    d.reading = false;
    d.debt_us = 0;
}

void dac_port_out(dac &d, uint16_t port, uint8_t value) {
    switch (port) {
    case DAC_PIXEL_MASK: d.mask = value; break;
    case DAC_READ_INDEX:
        d.read_index = value;
        d.read_component = 0;
        d.reading = true;
        break;
    case DAC_WRITE_INDEX:
        d.write_index = value;
        d.write_component = 0;
        d.reading = false;
        break;
    case DAC_DATA:
        d.table[d.write_index][d.write_component] = value & 0x3F;
        if (++d.write_component == 3) {
            d.write_component = 0;
            ++d.write_index;  // wraps from 255 to 0, as the hardware's 8-bit index does
        }
        break;
    default: return;
    }
    d.debt_us += access_cost_us;
}

uint8_t dac_port_in(dac &d, uint16_t port) {
    uint8_t value;
    switch (port) {
    case DAC_PIXEL_MASK: value = d.mask; break;
    // The state register: 3 after a read index was set, 0 after a write index.
    case DAC_READ_INDEX: value = d.reading ? 3 : 0; break;
    case DAC_WRITE_INDEX: value = d.write_index; break;
    case DAC_DATA:
        value = d.table[d.read_index][d.read_component];
        if (++d.read_component == 3) {
            d.read_component = 0;
            ++d.read_index;
        }
        break;
    default: return 0xFF;  // nothing answers on an unused port
    }
    d.debt_us += access_cost_us;
    return value;
}

rgb8 dac_text_colour(const dac &d, int colour) {
    const uint8_t *e = d.table[palette_registers[colour & 15] & d.mask];
    return rgb8{to_8bit(e[0]), to_8bit(e[1]), to_8bit(e[2])};
}

uint8_t dac_text_entry(int colour) {
    return palette_registers[colour & 15];
}

uint64_t dac_take_debt(dac &d) {
    const uint64_t debt = d.debt_us;
    d.debt_us = 0;
    return debt;
}
