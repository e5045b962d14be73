// The terminal's descriptor and modes: /dev/tty opened once, the user's
// termios saved and the console's raw modes made from them, and the modes
// the console turns on, kept as byte strings the handlers send.
#pragma once

#include <cstddef>

#include "console/terminal_state.h"

// Opens /dev/tty the first time, in an open file description of our own
// made non-blocking. Returns the descriptor, or -1 with errno set.
int tty_open();

// Saves the user's modes and puts the raw ones on. False when the
// descriptor has no modes (then nothing changed).
bool tty_enter_raw_modes();

// Puts back the modes the user had, at once: draining first would wait for
// ever on a terminal that stopped reading. Safe inside a handler.
void tty_restore_user_modes();

// Puts the raw modes on again, after a stop. Safe inside a handler.
void tty_restore_raw_modes();

// Turns bracketed paste on, now and after every stop, and off at every way
// out. Signals wait meanwhile.
void tty_mark_pastes();

// The cursor shapes the give-back can restore: 0-6 as DECSCUSR numbers
// them (0: the terminal's default), the Linux console's own reset, and
// none at all where the console never changed the shape.
enum { cursor_shape_linux_console = 7, cursor_shape_unchanged = 8, cursor_shape_count = 9 };

// Replaces a byte string a handler may send, signals waiting meanwhile.
void tty_set_handler_bytes(handler_bytes &target, const char *bytes, size_t count);

// The sequence that gives the cursor its shape back. Safe inside a handler.
const char *tty_cursor_shape_sequence(size_t *length);
