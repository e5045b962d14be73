// The handlers the terminal layer installs. The ones that guard the modes
// are declared in terminal.h, for the console's opening.
#pragma once

// Makes the wake pipe and turns each SIGWINCH into a byte on it, so that a
// key wait returns to redraw for the new size.
void guard_terminal_against_resizes();
