// The background music of the show: a player of HSC-Tracker songs on an
// emulated OPL2 chip, ticking from the sound output's own sample clock.
#pragma once

// Whether a sound output can be opened. Starts nothing, makes no sound; an
// output found is kept for music_start, so the show connects to its sound
// server once. Gives up after about a second on a server that does not answer.
// address: a card address to try, or 0 for none (every output the system has).
// Behind a sound server there are no card addresses, so every address asks
// for the system's default output.
bool music_detect(unsigned address);

// Plays the song in the background from its first order position, repeating
// it until music_stop. A song already playing is stopped first. Without a
// sound output it returns at once, and after a music_detect that found none
// it does not ask the system again.
// The two flags are the card player's options: polled (a tick only marks
// that it is due, and the program asks for it to be played) and pass_on (the
// timer handler attached before the player is called after each tick). The
// player ignores both: the sound output's own sample clock drives every tick,
// and no earlier timer handler exists. The show passes both off.
void music_start(const unsigned char *song, bool polled, bool pass_on);

// Detaches the player (a tick in progress is waited for), then silences the
// chip and closes the output. Does nothing when nothing plays. Returns within
// about 100 ms whatever the sound server does: a close that the server holds
// up is left for the process's exit to finish.
void music_stop();
