// The controlling terminal as the console's device: /dev/tty in raw mode,
// standard output beside it, and the way the terminal is given back.
#pragma once

#include "console/seam.h"

// Opens /dev/tty, saves its modes and puts it in raw mode. Without a
// terminal it says so in one line on standard error and ends the program
// with status 1. Called once; a second call returns the same device.
con_device &open_terminal(const term_profile &profile);

// Gives the terminal back as it was found: its modes, and when the program
// drew anything, the default colours, a visible cursor and the default
// cursor shape. The cursor stays where the last frame left it. Safe to call
// more than once and from a signal handler (only write and tcsetattr).
void give_back_terminal();

// Installs the handlers that give the terminal back on every signal that
// would end the program, then let the signal end it as it would have.
void guard_terminal_against_signals();
