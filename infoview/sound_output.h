// The sound output, through SDL's audio (which reaches PulseAudio, PipeWire
// and ALSA): opened mono 16-bit, filled by a callback on SDL's audio thread.
// Nothing an audio library says reaches standard error, which is the user's
// terminal.
#pragma once

// Fills count samples; runs on the audio thread with the output locked.
using sound_fill = void (*)(short *samples, unsigned count);

// Whether an output can be opened: opens one and closes it again, silent.
bool sound_available();

// Opens the output, paused, near wanted_rate; *rate gets the rate it runs at.
// False when there is no output.
bool sound_open(sound_fill fill, unsigned wanted_rate, unsigned *rate);

// Starts the callbacks.
void sound_resume();

// Stops the callbacks: a callback in progress is waited for, and none runs
// after this returns.
void sound_halt();

// Closes the output and lets the audio libraries go. Safe when not open.
void sound_close();
