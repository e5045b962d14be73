// The terminal's answers to the start-up questions told apart from keys
// typed meanwhile. Both arrive on the same line, interleaved; the answers
// are read into terminal_answers and the rest is kept, byte for byte and in
// order, for the key decoder. No I/O: bytes are handed in as they come.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// What the terminal answered.
struct terminal_answers {
    bool primary = false;      // the primary device attributes came: a round is over
    std::string primary_text;  // their parameters, "?62;1;4"
    bool secondary = false;    // the secondary device attributes came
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
    std::vector<std::string> os_commands;  // OSC answers' bodies ("11;rgb:0000/0000/0000")

    // The state reported for a mode, or -1 when it was not answered.
    int mode_state(int mode) const;
};

struct answer_reader {
    terminal_answers answers;
    std::string keys;  // what was no answer, as typed
    std::string held;  // an escape sequence still coming, which may be an answer
};

void answers_feed(answer_reader &r, const unsigned char *bytes, size_t count);

// The wait is over: a sequence still unfinished was no answer.
void answers_finish(answer_reader &r);
