// The song turned into samples: an HSC player on an emulated chip, ticked
// from the count of samples rendered. Free of devices and clocks, so the
// sound output's callback, the tests and the benchmark all drive it alike.
#pragma once

#include "infoview/tick_clock.h"

class Copl;
class ChscPlayer;

struct song_renderer {
    Copl *chip = nullptr;
    ChscPlayer *player = nullptr;  // plays on chip
    tick_clock clock;
    bool attached = false;    // false: renders silence and runs no tick
    unsigned long ticks = 0;  // ticks run since the start
};

// Resets the chip (every voice silent), puts the song at its first order
// position and row, and attaches the player, in that order.
void renderer_start(song_renderer &, Copl &chip, ChscPlayer &player, unsigned sample_rate);

// Renders samples mono 16-bit samples, running each tick that falls due on
// the way. The player's "song ended" answer is ignored: it goes on from the
// first order position by itself, which is how the song repeats.
void render_song(song_renderer &, short *out, unsigned samples);

// Every voice off at once: keys released, rhythm mode off, all operators at
// their lowest level, so not even a release tail is left.
void silence_chip(Copl &chip);
