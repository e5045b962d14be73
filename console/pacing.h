// How far the terminal is behind what the console sent it, learnt from its
// answers: at the end of a frame, but not more often than the answers are
// worth, the console asks a question every terminal answers (the primary
// device attributes), and when the answer comes, everything
// sent before the question has been read. The kernel's and the link's
// buffers hide that backlog otherwise. From the answers come the link's rate
// and round trip, and from those a window: the bytes that may be on their
// way unanswered, so that the terminal stays about a frame and a round trip
// behind the program at any rate. No I/O and no clock: the console says what
// it sent, what came back, and when.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

// The question asked after a frame.
extern const char pacing_question[4];

struct pacing {
    struct question {
        uint64_t mark;      // bytes sent up to the question's end
        uint64_t shown;     // bytes known read when it was asked
        uint64_t asked_us;  // when it was asked
        bool clean;         // asked with nothing unanswered ahead: shown was exact
    };
    uint64_t sent = 0;                    // bytes handed to the terminal, in all
    uint64_t shown = 0;                   // of those, what an answer says it has read
    std::deque<question> waiting;         // questions not answered yet, oldest first
    uint64_t round_trip_us = UINT64_MAX;  // the least an answer took beyond its reading; MAX: not known
    bool answered = false;                // an answer came
    uint64_t last_answer_us = 0;          // when the last answer came
    uint64_t last_answer_mark = 0;        // its question's mark
    double bytes_per_second = 0;          // the link's rate as the answers show it; 0: not known yet
    uint64_t hidden = 0;                  // what the kernel and the link may hold from before the pacing
    uint64_t longest_answer_us = 0;       // the longest an answer took to come after its question
    double least_rate = 0;                // the terminal read at least this fast, by some answer
    bool asked = false;                   // a question went
    uint64_t last_asked_us = 0;           // when the last went
    uint64_t last_asked_mark = 0;         // and where it ended
    uint64_t last_lead_mark = 0;          // bytes sent when a frame last began with one
};

// Starts afresh, after unpaced bytes were sent (they may still wait in the
// kernel's and the link's buffers, ahead of the first question).
void pacing_reset(pacing &p, uint64_t unpaced = 0);

// Bytes handed over for the terminal.
void pacing_sent(pacing &p, size_t count);

// True when a question may go with the next frame, of `frame` bytes: not
// too many wait for their answers, and enough bytes went since the last (on
// a link of a wide window: enough time), whether or not one is on its way.
bool pacing_may_ask(const pacing &p, uint64_t now_us, size_t frame);

// Bytes went after the last question: no answer will say they were read.
bool pacing_unasked(const pacing &p);

// True when a frame should also begin with a question: none is in flight,
// so the two answers tell the round trip and the frame's time apart; until
// the round trip is known, then now and then (never on a link of a wide
// window, where questions are few).
bool pacing_wants_lead(const pacing &p);
// A frame began with a question.
void pacing_led(pacing &p);

// A question went, ending at mark of the bytes sent (counted by
// pacing_sent). Questions are told in the order they went; clean when no
// question from an earlier frame was unanswered as it went.
void pacing_asked(pacing &p, uint64_t mark, uint64_t now_us, bool clean);

// An answer came: the oldest question waiting is answered.
void pacing_answered(pacing &p, uint64_t now_us);

// When the oldest question waiting is given up on: a terminal that never
// answered answers nothing, and one that did has gone quiet. UINT64_MAX
// when none waits.
uint64_t pacing_give_up_at(const pacing &p);

// The bytes that may be unanswered before a new frame waits.
uint64_t pacing_window(const pacing &p);

// True when a frame due now may go: what is unanswered is below the window,
// or no question is on its way to tell more.
bool pacing_has_room(const pacing &p);

// True when questions wait for their answers.
bool pacing_expects_answers(const pacing &p);

// Everything sent is taken as read, and no question's answer is counted
// any more (the screen it was for was lost, or the program ends).
void pacing_forget(pacing &p);
