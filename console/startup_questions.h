// The one round of questions the console asks the terminal at the start,
// and what comes back with the answers.
#pragma once

#include <cstddef>

#include "console/keys.h"

// Asks, on the raw terminal fd, in one round (at most about 100 ms when
// nothing answers), whether the terminal has the keyboard protocol and what
// its cursor shape is, and returns what the answers said. Keys typed
// meanwhile are kept for startup_take_early_input.
key_reports startup_ask(int fd);

// Notes bytes read from the terminal after the round, so that the answer
// ending it is known once it came, however late.
void startup_watch(const unsigned char *bytes, size_t count);

// Where the round's last answer has not come, waits for it (bounded: about
// two seconds from the questions, and never past what is already there
// once that time is over) and drops everything up to it, so that no answer
// is left for the shell. Safe inside a handler.
void startup_drop_late_answers();

// Up to cap bytes that came in during the round, in the order typed, the
// answers among them included (the console's decoder drops those). Returns
// 0 once all were taken.
size_t startup_take_early_input(unsigned char *buffer, size_t cap);
