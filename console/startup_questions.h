// The questions the console asks the terminal at the start, and what comes
// back with the answers.
#pragma once

#include <cstddef>

#include "console/palette.h"
#include "console/term_profile.h"

// Asks, on the raw terminal fd, what the terminal is: a first round that
// names its family, then a second with the questions that family takes,
// each ended by the primary device attributes. When nothing answers the
// first within about 100 ms, no second is asked and the guess stands.
// Returns the profile the answers make of the guess. Keys typed meanwhile
// are kept for startup_take_early_input.
term_profile startup_ask(int fd, const term_profile &guess, const term_environment &env);

// True when a round's device-attributes answer had not come by the end of
// its wait: answers may still be on their way.
bool startup_answers_late();

// Waits (at most about 100 ms) until the terminal has read everything sent
// before, by asking for the device attributes once more, so that what is
// sent next reaches it in a read of its own.
void startup_round_trip(int fd);

// True once every answer a late round owed has come after all: the
// terminal answers, only slowly.
bool startup_late_answers_came();

// Questions asked after the start (a frame's question whose answer says
// the terminal read it) owe their answers as a round's do.
void startup_owe_answers(unsigned count);

// Notes bytes read from the terminal after a round, so that the answer
// ending it is known once it came, however late.
void startup_watch(const unsigned char *bytes, size_t count);

// Where a round's last answer has not come, waits for it (bounded: about
// two seconds from the questions, and never past what is already there
// once that time is over) and drops everything up to it, so that no answer
// is left for the shell. Safe inside a handler.
void startup_drop_late_answers();

// Up to cap bytes typed during the rounds, in the order typed, without the
// answers. Returns 0 once all were taken.
size_t startup_take_early_input(unsigned char *buffer, size_t cap);

// The colours the terminal answered at start, when its profile says
// palette_fades. False, leaving read alone, otherwise.
bool startup_palette(terminal_colours &read);
