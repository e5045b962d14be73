// The question table and how one question is asked.
#include "reqform/questions.h"

#include "console/console.h"
#include "reqform/field_editor.h"

// The prompt line is never cleared between questions, so the trailing
// spaces here are what wipe the end of a longer prompt before them; the
// "%" at a prompt's end starts no conversion and is shown as it stands.
const question questions[ANSWER_COUNT] = {
    {"enter your leet-o handle!@#%", 7, 46, 4, 29, handle},
    {"enter your spiffy name!*!@#%", 7, 50, 5, 25, first_name},
    {"whats your inet email address mang!@%", 7, 53, 6, 22, email_address},
    {"enter joe phuqin bee-bee-ess name!!@%", 7, 48, 7, 27, bbs_name},
    {"whats da phuqin numbah!              ", 7, 45, 8, 30, bbs_number},
    {"enter sum phuqin bee-bee-ess! info -- 3 lynes --", 7, 55, 9, 20, bbs_info_line_1},
    {"enter sum phuqin bee-bee-ess! info -- 3 lynes --", 7, 39, 10, 36, bbs_info_line_2},
    {"enter sum phuqin bee-bee-ess! info -- 3 lynes --", 7, 39, 11, 36, bbs_info_line_3},
    {"enter an 'x' in ONE box only -- please!!!", 15, 8, 15, 1, ansi_box},
    {"enter an 'x' in ONE box only -- please!!!", 15, 18, 15, 1, ascii_box},
    {"enter an 'x' in ONE box only -- please!!!      ", 15, 37, 17, 1, ansi_logo_20_25_box},
    {"enter an 'x' in ONE box only -- please!!!      ", 15, 37, 18, 1, ansi_logo_35_40_box},
    {"enter an 'x' in ONE box only -- please!!!      ", 15, 37, 19, 1, ascii_logo_10_20_box},
};

void ask_question(const question &q, answer_slots &answers) {
    con_goto(1, PROMPT_ROW);
    con_set_color(q.colour);
    con_printf(q.prompt);
    con_goto(q.column, q.row);
    edit_field(q.limit, answers[q.slot]);
}

void ask_questions(answer_slots &answers) {
    for (const question &q : questions) ask_question(q, answers);
}
