// The link to the terminal as one state machine: whether the terminal
// answers, whether its frames wait for its answers (pacing.h), which
// questions are owed answers, and when a wait for them ends. Pure: the
// console tells it what it wrote, what answers it saw and the time, and
// asks it what may go.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/pacing.h"

// How the start's questions went.
struct start_answers {
    enum outcome { not_asked, on_time, late };
    outcome how = not_asked;
    unsigned owed = 0;   // late: the device-attributes answers still to come
    bool heard = false;  // late: some answer came in time, so the rest is on its way
};

enum class link_state : uint8_t {
    silent,    // answers nothing, or was asked nothing: never paced, never asked
    late,      // the start's answers are still on their way: read as they come
    probing,   // answers: paced from the first frame until its answers show the link fast
    paced,     // a slow link: every frame waits for room by the answers
    settling,  // shown fast: no new question, unpaced once those on their way came
    fast,      // shown fast: frames go unpaced, nothing is asked
    quiet,     // answered, then stopped answering: as silent from here on
};
const char *link_state_name(link_state s);

struct terminal_link {
    link_state state = link_state::silent;
    pacing pace;
    bool slow = false;                // writes were refused long, or an answer took long: stays paced
    bool keeps_type_ahead = false;    // the program reads what is typed ahead: probing again from fast
    unsigned start_owed = 0;          // of the owed answers, the start's rounds'
    uint64_t late_until_us = 0;       // the start's late answers are awaited until then
    uint64_t hold_until_us = 0;       // and the first frames wait for them until then
    uint64_t positions_until_us = 0;  // the start's cursor reports may come until then
    uint64_t refusing_since_us = 0, last_refused_us = 0;
    uint64_t handed = 0, written = 0;  // bytes given to the pipe, and taken from it by the device
    // Where questions still in the pipe end, as handed counts, oldest first.
    uint64_t question_ends[32];
    unsigned questions_in_pipe = 0;
    // Questions the terminal may have read whose answers have not come,
    // and when the last of them is waited for no longer.
    unsigned owed = 0;
    uint64_t owed_until_us = 0;
};

void link_open(terminal_link &l, const start_answers &start, uint64_t now_us);

// Bytes handed to the pipe, and whether they end with a question: its
// place in them (bytes from the start of count), or -1.
void link_handed(terminal_link &l, size_t count);
void link_question_handed(terminal_link &l, size_t end_in_last);

// The device took `took` of `offered` waiting bytes.
void link_wrote(terminal_link &l, size_t took, size_t offered, uint64_t now_us);

// The bytes still in the pipe will never go (dropped, or a lost screen's).
void link_pipe_emptied(terminal_link &l);

// The screen was lost to a stop: whatever was sent is as good as read.
void link_screen_lost(terminal_link &l);

// A device-attributes answer came.
void link_answered(terminal_link &l, uint64_t now_us);

// Time passed: answers waited for too long.
void link_tick(terminal_link &l, uint64_t now_us);

// The program keeps what is typed ahead (1) or no longer (0).
void link_keep_type_ahead(terminal_link &l, bool on, uint64_t now_us);

// The frame about to go may carry a question, and one at its start too.
bool link_may_ask(const terminal_link &l, uint64_t now_us, size_t frame = 0);
bool link_wants_lead(const terminal_link &l);
void link_led(terminal_link &l);
// A question went, ending at this mark of the bytes paced.
void link_asked(terminal_link &l, uint64_t mark, uint64_t now_us, bool clean);
// The pacing's count of the bytes sent, for a question's mark.
uint64_t link_paced_bytes(const terminal_link &l);

// The answers leave room for a frame now.
bool link_has_room(const terminal_link &l, uint64_t now_us);

// The console must read the terminal for answers now (a frame's, or the
// start's late ones), and until when a skipped frame waits for them.
bool link_reading(const terminal_link &l, uint64_t now_us);
uint64_t link_wait_until(const terminal_link &l, uint64_t now_us);

// The start's cursor-position reports may still come.
bool link_expects_positions(const terminal_link &l, uint64_t now_us);

// The answers have not yet shown everything sent read: on a paced link,
// questions are on their way, or bytes went after the last of them.
bool link_unshown(const terminal_link &l);
// Bytes went after the last question on a paced link: only a question
// asked now will tell when they were read.
bool link_unasked(const terminal_link &l);

// Answers are owed and still worth waiting for, and how many.
bool link_owes(const terminal_link &l, uint64_t now_us);
unsigned link_owed(const terminal_link &l);
