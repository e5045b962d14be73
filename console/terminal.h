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

// Says in one line on standard error why standard output was lost, the
// first time it is called after that happened; true when it was lost.
// Called once the terminal was given back.
bool report_lost_output();
