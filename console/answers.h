// The terminal's answers to the start-up questions, read from its tokens.
// Keys typed meanwhile are no answers and are left to the caller.
#pragma once

#include "console/input_tokens.h"
#include "console/palette.h"

// What the terminal answered.
struct terminal_answers {
    bool primary = false;    // the primary device attributes came: a round is over
    int primary_class = -1;  // their first number: 6 a VT102, 62 a VT220 and up
    bool secondary = false;  // the secondary device attributes came
    int secondary_params[3] = {-1, -1, -1};
    struct mode_report {
        int mode, state;  // DECRQM: 0 unknown, 1 set, 2 reset, 3 always set, 4 always reset
    };
    mode_report modes[8] = {};
    int mode_count = 0;
    int cursor_shape = -1;     // DECSCUSR value from DECRQSS
    int keyboard_flags = -1;   // CSI ? flags u
    int positions[4][2] = {};  // cursor-position reports, row then column
    int position_count = 0;
    terminal_colours colours{};  // OSC 4, 10 and 11 colour reports

    // The state reported for a mode, or -1 when it was not answered.
    int mode_state(int mode) const;
};

// Notes what an answer says. True when the token was an answer (whether or
// not it said anything the console asked), false for a key. A cursor
// position report is taken for one: the start's questions ask for them.
bool answers_take(terminal_answers &a, const input_token &t);

// The answers read apart from the keys typed meanwhile, as the start reads
// them: both arrive on the same line, interleaved; the answers are noted,
// and the bytes of everything else are kept, byte for byte and in order,
// for the console's own reader.
struct answer_reader {
    input_tokenizer lexer;
    terminal_answers answers;
    unsigned attributes = 0;  // device-attributes answers read, in all
    unsigned heard = 0;       // answers of any kind read, in all
    unsigned char keys[4096];
    size_t key_length = 0;
};

void answers_reset(answer_reader &r);

// Reads the bytes; note, when given, sees every token as it is read.
void answers_feed(answer_reader &r, const unsigned char *bytes, size_t count,
                  void (*note)(const input_token &) = nullptr);

// The reading is over: the bytes of a token still unfinished (a lone Esc,
// an answer's start) go with the keys, for the next reader to finish.
void answers_finish(answer_reader &r);

// The answers in bytes that arrived whole, waiting out anything unended.
terminal_answers answers_in(const char *bytes, size_t count);
