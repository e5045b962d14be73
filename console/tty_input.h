// Reading the terminal: the paste markers watched on every byte read, and
// the rest of a begun paste drained so that the shell never runs it.
#pragma once

#include <cstddef>

// Notes the bracketed-paste markers among bytes read from the terminal.
void tty_track_paste(const unsigned char *bytes, size_t count);

// Reads the rest of a paste the program had begun to read, up to its end
// marker, and drops it. Safe inside a handler.
void tty_drain_open_paste();
