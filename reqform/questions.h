// The thirteen questions of the form, one row each: the prompt, the input
// area on the form picture, the answer slot, and the request record's line
// that carries the answer. Everything else about a question (the record's
// size, the check of the picture) is computed from this table.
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
    // The answer's line in the request record: its place among the
    // record's answer lines (1 first, 0 for an answer never written), a
    // section heading written just before it (copied as it stands, never a
    // format), and the line's format with the answer as its one argument.
    int record_place;
    const char *record_heading;
    const char *record_line;
};

enum { PROMPT_ROW = 21, RECORD_LINE_COUNT = 12 };

// In asking order. The prompt line is never cleared between questions, so
// the trailing spaces of a prompt are what wipe the end of a longer prompt
// before it; the "%" at a prompt's end starts no conversion and is shown as
// it stands. In the record the ascii box is listed before the ansi box,
// though it is asked after it.
inline constexpr question questions[ANSWER_COUNT] = {
    {"enter your leet-o handle!@#%", 7, 46, 4, 29, handle, 1, ".,z%@Q$ misc info $Q@%z,.\n\n",
     "handle              : %-21.30s\n"},
    {"enter your spiffy name!*!@#%", 7, 50, 5, 25, first_name, 2, nullptr,
     "real name           : %-21.30s\n"},
    {"whats your inet email address mang!@%", 7, 53, 6, 22, email_address, 3, nullptr,
     "inet address        : %-20.30s\n"},
    {"enter joe phuqin bee-bee-ess name!!@%", 7, 48, 7, 27, bbs_name, 4, nullptr,
     "bbs name            : %20.30s\n"},
    {"whats da phuqin numbah!              ", 7, 45, 8, 30, bbs_number, 0, nullptr, nullptr},
    {"enter sum phuqin bee-bee-ess! info -- 3 lynes --", 7, 55, 9, 20, bbs_info_line_1, 5,
     ".,z%@Q$ bbs info mang! $Q@%z,.\n\n", "%-17.39s\n"},
    {"enter sum phuqin bee-bee-ess! info -- 3 lynes --", 7, 39, 10, 36, bbs_info_line_2, 6, nullptr,
     "%-17.39s\n"},
    {"enter sum phuqin bee-bee-ess! info -- 3 lynes --", 7, 39, 11, 36, bbs_info_line_3, 7, nullptr,
     "%-17.39s\n\n"},
    {"enter an 'x' in ONE box only -- please!!!", 15, 8, 15, 1, ansi_box, 9, nullptr, "[%-1.1s] ansi\n\n"},
    {"enter an 'x' in ONE box only -- please!!!", 15, 18, 15, 1, ascii_box, 8, ".,z%@Q$ product(s) $Q@%z,.\n",
     "[%-1.1s] ascii\n"},
    {"enter an 'x' in ONE box only -- please!!!      ", 15, 37, 17, 1, ansi_logo_20_25_box, 10, nullptr,
     "[%-1.1s] 20-25 line ansi logo\n"},
    {"enter an 'x' in ONE box only -- please!!!      ", 15, 37, 18, 1, ansi_logo_35_40_box, 11, nullptr,
     "[%-1.1s] 35-40 line ansi logo\n"},
    {"enter an 'x' in ONE box only -- please!!!      ", 15, 37, 19, 1, ascii_logo_10_20_box, 12, nullptr,
     "[%-1.1s] 10-20 line ascii logo\n"},
};

// The table's own consistency, checked by the compiler: every slot filled
// by one question, every place in the record taken by one answer, and a
// heading only before a line that is written.
namespace question_table {

constexpr bool each_slot_once() {
    for (int slot = 0; slot < ANSWER_COUNT; ++slot) {
        int users = 0;
        for (const question &q : questions) users += q.slot == slot;
        if (users != 1) return false;
    }
    return true;
}

constexpr bool each_record_place_once() {
    for (int place = 1; place <= RECORD_LINE_COUNT; ++place) {
        int users = 0;
        for (const question &q : questions) users += q.record_place == place;
        if (users != 1) return false;
    }
    for (const question &q : questions)
        if ((q.record_place == 0) != (q.record_line == nullptr) || (q.record_heading && !q.record_line) ||
            q.record_place < 0 || q.record_place > RECORD_LINE_COUNT)
            return false;
    return true;
}

// The editor may put one key at slot[limit] before Enter replaces it.
constexpr bool each_limit_fits_its_slot() {
    for (const question &q : questions)
        if (q.limit < 1 || q.limit + 1 > ANSWER_SLOT_SIZE) return false;
    return true;
}

}  // namespace question_table

static_assert(question_table::each_slot_once(), "every answer slot is filled by exactly one question");
static_assert(question_table::each_record_place_once(),
              "every line of the record carries one answer, and only an unwritten answer has no line");
static_assert(question_table::each_limit_fits_its_slot(), "a slot holds its field's limit and one byte more");

// Writes the prompt over the prompt line and takes the answer into its slot.
void ask_question(const question &q, answer_slots &answers);

// All thirteen, in order.
void ask_questions(answer_slots &answers);
