// The background music of the show: a player of HSC-Tracker songs on an
// emulated OPL2 chip, ticking from the sound output's own sample clock.
#pragma once

// Whether a sound output can be opened. Starts nothing, makes no sound.
// address: a card address to try, or 0 for none (every output the system has).
// Behind a sound server there are no card addresses, so every address asks
// for the system's default output.
bool music_detect(unsigned address);

// Plays the song in the background from its first order position, repeating
// it until music_stop. A song already playing is stopped first. Without a
// sound output it returns at once.
void music_start(const unsigned char *song, bool polled, bool pass_on);

// Detaches the player (a tick in progress is waited for), then silences the
// chip. Does nothing when nothing plays.
void music_stop();
