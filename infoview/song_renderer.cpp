// Interleaves chip output and player ticks at exact sample positions.
#include "infoview/song_renderer.h"

#include <adplug/hsc.h>
#include <adplug/opl.h>

#include <algorithm>
#include <cstring>

void renderer_start(song_renderer &r, Copl &chip, ChscPlayer &player, unsigned sample_rate) {
    // Cleared first and set again last, so render_song takes its silent branch while the fields
    // are only partly set.
    r.attached = false;
    r.chip = &chip;
    r.player = &player;
    player.rewind(0);  // resets the chip and the song position
    clock_start(r.clock, sample_rate);
    r.ticks = 0;
    r.attached = true;
}

void render_song(song_renderer &r, short *out, unsigned samples) {
    while (samples > 0) {
        if (!r.attached) {
            std::memset(out, 0, samples * sizeof *out);
            return;
        }
        if (clock_tick_due(r.clock)) {
            r.player->update();
            clock_take_tick(r.clock);
            ++r.ticks;
            continue;
        }
        // No tick is due here, so n is at least 1 and the loop moves on. At 44,100 Hz a period is
        // 2,422.2 samples: the first gap rounds up to 2,423, and the 942,386 units of overshoot
        // stay in the phase, making the next gap 2,422.
        unsigned n = std::min(samples, clock_samples_to_tick(r.clock));
        r.chip->update(out, static_cast<int>(n));
        clock_advance(r.clock, n);
        out += n;
        samples -= n;
    }
}

void silence_chip(Copl &chip) {
    // Operator register offsets of the nine two-operator voices.
    static const int operators[] = {0x00, 0x01, 0x02, 0x08, 0x09, 0x0A, 0x10, 0x11, 0x12};
    chip.write(0xBD, 0);
    for (int voice = 0; voice < 9; ++voice) {
        chip.write(0xB0 + voice, 0);
        // These registers hold attenuation, so 0x3F is quietest. Voice 3, offset 0x08, gets 0x48
        // and 0x4B.
        chip.write(0x40 + operators[voice], 0x3F);
        chip.write(0x43 + operators[voice], 0x3F);
    }
}
