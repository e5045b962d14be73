// How one question is asked: its prompt on the prompt line, then its field.
#include "reqform/questions.h"

#include "console/console.h"
#include "reqform/field_editor.h"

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
