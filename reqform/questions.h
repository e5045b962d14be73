// The thirteen questions of the form: prompt, colour, input area and the
// answer slot each one fills.
#pragma once

#include <cstdint>

enum { ANSWER_COUNT = 13, ANSWER_SLOT_SIZE = 82 };

// Each slot named by what it holds; the numbers are fixed by the order the
// slots lie in, which is neither the asking order nor the record's.
enum answer_slot : int {
    bbs_info_line_3 = 0,
    bbs_info_line_2 = 1,
    bbs_info_line_1 = 2,
    bbs_number = 3,
    ascii_logo_10_20_box = 4,
    ansi_logo_35_40_box = 5,
    ansi_logo_20_25_box = 6,
    ascii_box = 7,
    ansi_box = 8,
    bbs_name = 9,
    email_address = 10,
    first_name = 11,
    handle = 12,
};

// The answers, by slot. The slot order is not the asking order: the
// request record takes its lines from fixed slots.
using answer_slots = char[ANSWER_COUNT][ANSWER_SLOT_SIZE];

struct question {
    const char *prompt;  // written from column 1 of the prompt line
    int colour;          // foreground of the prompt
    int column, row;     // first cell of the input area
    int16_t limit;       // length of the input area
    answer_slot slot;    // where the answer goes
};

enum { PROMPT_ROW = 21 };

// In asking order.
extern const question questions[ANSWER_COUNT];

// Writes the prompt over the prompt line and takes the answer into its slot.
void ask_question(const question &q, answer_slots &answers);

// All thirteen, in order.
void ask_questions(answer_slots &answers);
