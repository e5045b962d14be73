// The thirteen questions of the form: prompt, colour, input area and the
// answer slot each one fills.
#pragma once

#include <cstdint>

enum { ANSWER_COUNT = 13, ANSWER_SLOT_SIZE = 82 };

// The answers, by slot. The slot order is not the asking order: the
// request record takes its lines from fixed slots.
using answer_slots = char[ANSWER_COUNT][ANSWER_SLOT_SIZE];

struct question {
    const char *prompt;  // written from column 1 of the prompt line
    int colour;          // foreground of the prompt
    int column, row;     // first cell of the input area
    int16_t limit;       // length of the input area
    int slot;            // where the answer goes
};

enum { PROMPT_ROW = 21 };

// In asking order.
extern const question questions[ANSWER_COUNT];

// Writes the prompt over the prompt line and takes the answer into its slot.
void ask_question(const question &q, answer_slots &answers);

// All thirteen, in order.
void ask_questions(answer_slots &answers);
