// The link's states and what moves it between them.
#include "console/link.h"

namespace {

// How long the terminal must keep refusing bytes before the link counts as
// slow, with no quiet gap as long as the second figure between refusals:
// longer than a busy machine keeps a local terminal from reading.
const uint64_t slow_link_us = 1000000, slow_link_gap_us = 2000000;

// How long after the start late answers to its questions are waited for,
// and how long the first frames wait for them: on a thin link they come
// within a few hundred milliseconds, and the frames go paced from the
// first; a terminal that answers nothing costs the show no more than this.
const uint64_t late_answer_patience_us = 3000000;
const uint64_t late_answer_hold_us = 400000;

// An answer that took this long after its question, or is still awaited
// this long after, shows the link slow: a local terminal answers in a few
// milliseconds, even on a busy machine.
const uint64_t slow_answer_us = 150000;

// A rate the answers measured (the terminal reading without a pause) below
// this shows the link slow too, however quick each answer came: it carries
// a whole screen repainted (about 8 KB in 24-bit colour) in more time than
// an answer may take on a fast link. Small frames alone never keep an
// answer that long.
const double fast_link_bytes_per_second = 8192 * 1e6 / double(slow_answer_us);

// What the answers must show read, each in time, before a program paced
// from the start takes its link for fast: then it asks no more, since an
// answer on its way is one a stop the program cannot catch (SIGSTOP) would
// leave for the shell. A few small frames in time prove nothing.
const uint64_t probe_bytes = 4096;

// How long a question written is owed its answer: over the slowest link
// worth waiting for. Later the give-back does not wait for it.
const uint64_t owed_patience_us = 2000000;

bool is_paced(link_state s) {
    return s == link_state::probing || s == link_state::paced || s == link_state::settling;
}

void pace_from_here(terminal_link &l, link_state state) {
    l.state = state;
    // What the kernel took before may still wait there, ahead of the first
    // question.
    pacing_reset(l.pace, l.written);
}

// A link that has not shown itself slow is paced no more: the answers
// already on their way are read first, so that none is left over for the
// give-back, and no new question goes meanwhile.
void try_to_stop(terminal_link &l, uint64_t now_us) {
    const bool awaited_long =
        !l.pace.waiting.empty() && now_us - l.pace.waiting.front().asked_us >= slow_answer_us;
    const bool measured_slow =
        l.pace.bytes_per_second > 0 && l.pace.bytes_per_second < fast_link_bytes_per_second;
    if (l.slow || awaited_long || measured_slow || l.pace.longest_answer_us >= slow_answer_us) {
        l.state = link_state::paced;
        return;
    }
    if (!l.pace.waiting.empty()) {
        l.state = link_state::settling;
        return;
    }
    l.state = link_state::fast;
    pacing_forget(l.pace);
}

}  // namespace

const char *link_state_name(link_state s) {
    switch (s) {
    case link_state::silent: return "silent";
    case link_state::late: return "late";
    case link_state::probing: return "probing";
    case link_state::paced: return "paced";
    case link_state::settling: return "settling";
    case link_state::fast: return "fast";
    case link_state::quiet: return "quiet";
    }
    return "?";
}

void link_open(terminal_link &l, const start_answers &start, uint64_t now_us) {
    l = terminal_link{};
    pacing_reset(l.pace);
    if (start.how != start_answers::not_asked) l.positions_until_us = now_us + owed_patience_us;
    switch (start.how) {
    case start_answers::not_asked: l.state = link_state::silent; break;
    // A terminal that answers is paced from the first frame until its
    // answers show the link fast: a thin link's first pictures fit whole in
    // the kernel's buffer, so no refused write would show it before they
    // were long late, and a round trip says little of a link's rate.
    case start_answers::on_time: l.state = link_state::probing; break;
    case start_answers::late:
        // A round that could not even be written leaves nothing to wait for.
        l.state = start.owed ? link_state::late : link_state::silent;
        l.start_owed = l.owed = start.owed;
        l.owed_until_us = now_us + owed_patience_us;
        l.late_until_us = now_us + late_answer_patience_us;
        // Only answers seen coming are worth holding the first frames for:
        // a terminal that said nothing at all is drawn on at once.
        l.hold_until_us = start.heard ? now_us + late_answer_hold_us : now_us;
        break;
    }
}

void link_handed(terminal_link &l, size_t count) {
    l.handed += count;
    if (is_paced(l.state)) pacing_sent(l.pace, count);
}

void link_question_handed(terminal_link &l, size_t end_in_last) {
    if (l.questions_in_pipe == sizeof l.question_ends / sizeof l.question_ends[0]) return;
    l.question_ends[l.questions_in_pipe++] = l.handed + end_in_last;
}

void link_wrote(terminal_link &l, size_t took, size_t offered, uint64_t now_us) {
    l.written += took;
    // A question is owed its answer once the terminal may have read it: one
    // still in the pipe when the program ends never reaches it.
    unsigned reached = 0;
    while (reached < l.questions_in_pipe && l.question_ends[reached] <= l.written) ++reached;
    if (reached) {
        for (unsigned i = reached; i < l.questions_in_pipe; ++i)
            l.question_ends[i - reached] = l.question_ends[i];
        l.questions_in_pipe -= reached;
        l.owed += reached;
        l.owed_until_us = now_us + owed_patience_us;
    }
    // Bytes left waiting long show the link slow, and its answers worth
    // reading, wherever the terminal answers.
    if (took == offered || l.state == link_state::silent || l.state == link_state::quiet) return;
    if (l.refusing_since_us == 0 || now_us - l.last_refused_us > slow_link_gap_us)
        l.refusing_since_us = now_us;
    l.last_refused_us = now_us;
    if (now_us - l.refusing_since_us < slow_link_us) return;
    l.slow = true;
    if (l.state == link_state::fast) pace_from_here(l, link_state::paced);
    if (l.state == link_state::probing || l.state == link_state::settling) l.state = link_state::paced;
}

void link_pipe_emptied(terminal_link &l) {
    l.handed = l.written;
    l.questions_in_pipe = 0;
}

void link_screen_lost(terminal_link &l) {
    link_pipe_emptied(l);
    pacing_forget(l.pace);
    // The give-back waited for what was owed, and dropped it.
    l.owed = l.start_owed = 0;
    if (l.state == link_state::late) l.state = link_state::probing;
}

void link_answered(terminal_link &l, uint64_t now_us) {
    if (l.owed > 0) --l.owed;
    if (l.start_owed > 0) {
        // The start's answers, come late after all: the terminal answers,
        // only slowly. They come before any frame's, as terminals answer in
        // order.
        if (--l.start_owed == 0 && (l.state == link_state::late || l.state == link_state::silent))
            pace_from_here(l, link_state::probing);
        return;
    }
    if (!is_paced(l.state)) return;
    pacing_answered(l.pace, now_us);
    if ((l.state == link_state::probing && l.pace.shown >= probe_bytes) || l.state == link_state::settling)
        try_to_stop(l, now_us);
}

void link_tick(terminal_link &l, uint64_t now_us) {
    if (l.state == link_state::late && now_us >= l.late_until_us) l.state = link_state::silent;
    if (!is_paced(l.state) || l.pace.waiting.empty() || now_us < pacing_give_up_at(l.pace)) return;
    // No answer in time: a terminal that never answered a frame's question
    // answers none, and one that answered and then stopped (a link that
    // went quiet, a multiplexer that swallows them) is drawn on as such:
    // nothing waits for it any more.
    l.state = l.pace.answered ? link_state::quiet : link_state::silent;
    pacing_forget(l.pace);
}

void link_keep_type_ahead(terminal_link &l, bool on, uint64_t now_us) {
    l.keeps_type_ahead = on;
    if (on) {
        // Read from now on: pacing begins again until the answers show the
        // link fast.
        if (l.state == link_state::fast) pace_from_here(l, link_state::probing);
        return;
    }
    // Keys typed from here on are for whoever reads next: a link that has
    // shown itself slow stays paced, a fast one is left alone.
    if (l.state == link_state::probing) try_to_stop(l, now_us);
}

bool link_may_ask(const terminal_link &l, uint64_t now_us, size_t frame) {
    return (l.state == link_state::probing || l.state == link_state::paced) &&
           pacing_may_ask(l.pace, now_us, frame);
}

bool link_wants_lead(const terminal_link &l) {
    return pacing_wants_lead(l.pace);
}

void link_led(terminal_link &l) {
    pacing_led(l.pace);
}

void link_asked(terminal_link &l, uint64_t mark, uint64_t now_us, bool clean) {
    pacing_asked(l.pace, mark, now_us, clean);
}

uint64_t link_paced_bytes(const terminal_link &l) {
    return l.pace.sent;
}

bool link_has_room(const terminal_link &l, uint64_t now_us) {
    if (l.state == link_state::late && now_us < l.hold_until_us) return false;
    return !is_paced(l.state) || pacing_has_room(l.pace);
}

bool link_reading(const terminal_link &l, uint64_t now_us) {
    if (l.state == link_state::late) return now_us < l.late_until_us;
    return is_paced(l.state) && pacing_expects_answers(l.pace);
}

uint64_t link_wait_until(const terminal_link &l, uint64_t now_us) {
    uint64_t until = UINT64_MAX;
    if (is_paced(l.state) && pacing_expects_answers(l.pace)) until = pacing_give_up_at(l.pace);
    if (l.state == link_state::late && now_us < l.hold_until_us && l.hold_until_us < until)
        until = l.hold_until_us;
    return until;
}

bool link_owes(const terminal_link &l, uint64_t now_us) {
    return l.owed > 0 && now_us < l.owed_until_us;
}

bool link_unshown(const terminal_link &l) {
    return is_paced(l.state) && (!l.pace.waiting.empty() || pacing_unasked(l.pace));
}

bool link_unasked(const terminal_link &l) {
    return is_paced(l.state) && pacing_unasked(l.pace);
}

bool link_expects_positions(const terminal_link &l, uint64_t now_us) {
    return now_us < l.positions_until_us;
}

unsigned link_owed(const terminal_link &l) {
    return l.owed;
}
