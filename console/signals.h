// The handlers the terminal layer installs: resizes woken, and every signal
// that ends or stops the program giving the terminal back first.
#pragma once

#include <signal.h>

// Makes the wake pipe and turns each SIGWINCH into a byte on it, so that a
// key wait returns to redraw for the new size.
void guard_terminal_against_resizes();

// Installs the handlers that give the terminal back on every signal whose
// default would end the program (then let the signal end it as it would
// have), give it back and stop on SIGTSTP, SIGTTIN and SIGTTOU, and take it
// again, with a whole new frame, on SIGCONT.
void guard_terminal_against_signals();
