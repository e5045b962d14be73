// The controlling terminal as the console's device: /dev/tty in raw mode,
// standard output beside it, and the way the terminal is given back.
#pragma once

#include "console/palette.h"
#include "console/seam.h"

// Opens /dev/tty, saves its modes and puts it in raw mode. Then, where the
// profile allows questions, asks the terminal what it is (at most about
// 100 ms when nothing answers) and makes the profile what the answers say,
// and turns on the modes it allows. Without a terminal it says so in one
// line on standard error and ends the program with status 1. Called once;
// a second call returns the same device and leaves the profile alone.
con_device &open_terminal(term_profile &profile);

// The colours the terminal answered at start, when its profile says
// palette_fades. False, leaving read alone, otherwise.
bool terminal_palette(terminal_colours &read);

// A mode the console turns on for as long as it has the terminal: `on` is
// sent now and again whenever the terminal is taken back after a stop;
// `off` at every way out and at every stop, after the offs of the modes
// added before it. Both are kept in fixed buffers the handlers read.
void terminal_add_mode(const char *on, const char *off);

// Gives the terminal back as it was found: a paste begun is read to its end
// and dropped, then its modes, and when the program drew anything, a
// cut frame ended, the default pen, a visible cursor in the user's own
// shape, and every mode the console turned on, turned off. The cursor stays
// where the last frame left it, or without an alternate screen goes below
// the picture. Safe to call more than once and from a signal handler.
void give_back_terminal();

// Says in one line on standard error why standard output was lost, the
// first time it is called after that happened; true when it was lost.
// Called once the terminal was given back.
bool report_lost_output();

// Installs the handlers that give the terminal back on every signal whose
// default would end the program (then let the signal end it as it would
// have), give it back and stop on SIGTSTP, SIGTTIN and SIGTTOU, and take it
// again, with a whole new frame, on SIGCONT.
void guard_terminal_against_signals();
