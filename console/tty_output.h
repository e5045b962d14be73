// Writing to the terminal: what a frame hands over without waiting, waiting
// for room, and the patient writes of the give-back. Only async-signal-safe
// calls, as the give-back runs inside handlers.
#pragma once

#include <cstddef>
#include <cstdint>

// Writes everything to fd, or gives up on a hard error or, with a patience
// of 0 or more milliseconds, when the descriptor takes nothing for that
// long. True when all was written.
bool write_all(int fd, const char *bytes, size_t count, int patience_ms = -1);

// Sends to the terminal with the patience the give-back has; nothing once
// the terminal hung up. True when all was written.
bool tty_send(const char *bytes, size_t count);

// Writes what the terminal takes now, never waiting; returns how much.
// Stops early when a stop takes the screen in the middle: the rest belongs
// to the screen that was lost.
size_t tty_write_some(const char *bytes, size_t count);

// Waits until the terminal may take more, or timeout_us passed.
void tty_wait_writable(uint64_t timeout_us);
