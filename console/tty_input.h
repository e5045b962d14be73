// Reading the terminal inside the give-back: the rest of a begun paste
// drained, so that the shell never runs it, and the answers still owed
// waited for and dropped, so that none reaches the shell. Both read the
// terminal's tokens where the console left off. Safe inside a handler.
#pragma once

#include "console/input_tokens.h"

// Notes what a token says for a handler: a paste begun or ended, an answer
// to the device attributes (one fewer owed). For the readers that run
// before the console, at the start.
void tty_note_token(const input_token &t);

// Reads the rest of an open paste to its end marker, and the answers owed
// to the last of them (bounded: about two seconds from the questions), and
// drops them. Where answers are owed, one last question whose answer no
// other has (a cursor-position report) marks their end.
void tty_drain_input();
