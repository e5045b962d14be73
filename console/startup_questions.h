// The questions the console asks the terminal at the start, and what comes
// back with the answers.
#pragma once

#include <cstddef>

#include "console/answers.h"
#include "console/link.h"
#include "console/palette.h"
#include "console/term_profile.h"

// What the start learnt, and what was typed meanwhile.
struct startup_result {
    term_profile profile;
    start_answers answers;       // how the rounds went: late ones owe answers still
    bool palette_known = false;  // every colour question was answered and a set took
    terminal_colours palette{};  // then: the colours the terminal answered
    // Reads every round's answers, one after the other. What was typed
    // meanwhile, in the order typed, with the first bytes of a token still
    // unfinished at the end, is handed out before anything new is read.
    answer_reader reader;
    size_t early_given = 0;
};

// Asks, on the raw terminal fd, what the terminal is: a first round that
// names its family, then a second with the questions that family takes,
// each ended by the primary device attributes, and for a palette terminal
// its colours. When nothing answers the first within about 100 ms, no
// second is asked and the guess stands.
void startup_ask(startup_result &result, int fd, const term_profile &guess, const term_environment &env);

// Waits (at most about 100 ms) until the terminal has read everything sent
// before, by asking for the device attributes once more, so that what is
// sent next reaches it in a read of its own.
void startup_round_trip(startup_result &result, int fd);

// Up to cap bytes typed during the rounds. Returns 0 once all were taken.
size_t startup_take_early_input(startup_result &result, unsigned char *buffer, size_t cap);
