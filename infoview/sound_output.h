// The sound output, through SDL's audio (which reaches PulseAudio, PipeWire
// and ALSA): opened mono 16-bit, filled by a callback on SDL's audio thread.
// Nothing an audio library says reaches standard error, which is the user's
// terminal, and no call here waits long on a sound server that does not
// answer: the show's timeline never depends on one.
#pragma once

#include <chrono>

// Fills count samples; runs on the audio thread, never at the same time as
// sound_halt.
using sound_fill = void (*)(short *samples, unsigned count);

// How long opening may take before the output counts as not there, and how
// long closing may take before the stream is left for the process's exit.
constexpr std::chrono::milliseconds sound_open_limit{1000};
constexpr std::chrono::milliseconds sound_close_limit{80};

// Opens the output near wanted_rate, in buffers of frames samples, and starts
// it in silence: fill is not called before sound_resume. *rate gets the rate
// it runs at. False when there is no output or it did not open within
// sound_open_limit; after an open that did not come back in time every later
// open is false at once, since the audio library may still be inside it.
// Finding no output returns at once: the audio libraries are let go behind it.
bool sound_open(sound_fill fill, unsigned wanted_rate, unsigned frames, unsigned *rate);

// Whether an output is open.
bool sound_is_open();

// From now on the output carries what fill makes.
void sound_resume();

// From now on the output carries silence: a fill in progress is waited for,
// and none runs after this returns. Never waits on the sound server.
void sound_halt();

// Halts, then closes the output and lets the audio libraries go, waiting at
// most sound_close_limit (with no output open, only for an open that found
// none and still lets them go). A close that does not come back in time (SDL plays
// a closed output out for two buffers first; a stuck server holds it for
// ever) goes on by itself, or ends with the process; the next sound_open
// waits for it within its own limit. Safe when not open.
void sound_close();
