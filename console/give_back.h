// Handing the terminal to whoever comes next, and taking it again: the one
// place that puts the user's modes back and sends what undoes the console's.
// Safe inside signal handlers.
#pragma once

#include <cstddef>

// Hands the terminal over, after a stop or at the end: a begun paste
// drained, the user's modes, then, when the console drew, a frame cut in
// the middle ended (CAN, the synchronized update, the scroll region), the
// pen, the cursor and its shape, the cursor below the picture where there
// is no alternate screen, every mode the console turned on, turned off in
// its order, the keyboard protocol popped, and last the main screen back.
// Does nothing while the terminal is not taken. The caller holds a
// terminal_change.
void release_terminal();

// Takes the terminal again after a stop: raw modes, the console's modes,
// the alternate screen where the program draws on it, and a whole new
// frame at the next chance. Nothing once the terminal was given back.
void take_terminal_again();

// What gives the user's colours back, sent at every give-back from here on
// (the console's palette bytes, made before its first palette set).
void prepare_palette_give_back(const char *bytes, size_t count);

// Gives the terminal back as it was found: a paste begun is read to its end
// and dropped, then its modes, and when the program drew anything, a
// cut frame ended, the default pen, a visible cursor in the user's own
// shape, and every mode the console turned on, turned off. The cursor stays
// where the last frame left it, or without an alternate screen goes below
// the picture. Safe to call more than once and from a signal handler.
void give_back_terminal();
