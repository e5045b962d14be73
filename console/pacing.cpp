// The window of unanswered bytes, from the answers' times.
#include "console/pacing.h"

const char pacing_question[4] = "\x1b[c";

namespace {

// Before any answer tells the rate: a few frames' worth, as little as a
// slow link can afford and enough that a fast one never waits for it.
const uint64_t first_window = 1024;

// Never less than a small frame, nor more than a fast link needs.
const uint64_t least_window = 128, most_window = 256 * 1024;

// What the window holds beyond a round trip: about one frame's time, so
// a new frame is ready when the link has carried the last.
const double frame_slack_s = 0.05;

// Questions in flight at once; past that the next frame asks instead.
const size_t most_waiting = 16;

// A question waits for this many bytes sent since the last: xterm's answer
// is 35 bytes, so the answers stay under a quarter of what goes out, and of
// a way back as fast. A roll of small frames at 1,200 B/s asked 25 times a
// second, and in front of xterm at 7,000 B/s, where each answer came before
// the next frame, each frame asked twice: 1.7 KB/s of answers.
const uint64_t question_spacing = 160;

// A frame begins with a question too (its answer and the end's tell the
// round trip apart from the frame's time) until the round trip is known,
// and then once in this many bytes.
const uint64_t lead_spacing = 4096;

// On a link whose window is this wide or wider, the next question waits
// for the second figure instead, even with none on its way, and a frame
// asks at its end only: frames come faster than answers are worth there
// (a fade's passes at 125,000 B/s asked twice each, 130 times a second),
// and the window is wide enough that a frame now and then waits a round
// trip for an answer. Even xterm's 35-byte answers then take at most
// 300 B/s.
const uint64_t wide_window = 4096;
const uint64_t question_gap_us = 120000;

// How long the first answer may take before the terminal counts as one
// that answers nothing: a fixed grace, and the bytes ahead of the question,
// with what the kernel and the link may have held before the pacing began
// (no more than a pty and a link hold), at a rate below any link worth
// pacing.
const uint64_t grace_us = 2000000;
const uint64_t most_hidden = 20 * 1024;
const uint64_t slowest_bytes_per_second = 300;

// How long past its time an answer from a terminal that answered before is
// given before the terminal counts as gone quiet: a second or two, so that
// one that stops answering while it still reads never holds a program up.
const uint64_t quiet_grace_us = 2000000;

// A time too short to measure a rate over: the answers came in one read.
const uint64_t least_interval_us = 2000;

// How much each new rate sample counts against what is known.
const double sample_weight = 0.25;

void take_rate(pacing &p, double sample) {
    p.bytes_per_second =
        p.bytes_per_second == 0 ? sample : p.bytes_per_second * (1 - sample_weight) + sample * sample_weight;
}

}  // namespace

void pacing_reset(pacing &p, uint64_t unpaced) {
    p = pacing{};
    p.hidden = unpaced < most_hidden ? unpaced : most_hidden;
}

void pacing_sent(pacing &p, size_t count) {
    p.sent += count;
}

bool pacing_may_ask(const pacing &p, uint64_t now_us, size_t frame) {
    if (p.waiting.size() >= most_waiting) return false;
    if (!p.asked) return true;
    if (pacing_window(p) >= wide_window) return now_us - p.last_asked_us >= question_gap_us;
    return p.sent + frame - p.last_asked_mark >= question_spacing;
}

bool pacing_unasked(const pacing &p) {
    return p.sent > p.last_asked_mark;
}

bool pacing_wants_lead(const pacing &p) {
    if (!p.waiting.empty() || pacing_window(p) >= wide_window) return false;
    return p.round_trip_us == UINT64_MAX || p.sent - p.last_lead_mark >= lead_spacing;
}

void pacing_led(pacing &p) {
    p.last_lead_mark = p.sent;
}

void pacing_asked(pacing &p, uint64_t mark, uint64_t now_us, bool clean) {
    p.waiting.push_back({mark, p.shown, now_us, clean});
    p.asked = true;
    p.last_asked_us = now_us;
    if (mark > p.last_asked_mark) p.last_asked_mark = mark;
}

void pacing_answered(pacing &p, uint64_t now_us) {
    if (p.waiting.empty()) return;  // an answer to a question forgotten
    pacing::question q = p.waiting.front();
    p.waiting.pop_front();
    uint64_t took = now_us > q.asked_us ? now_us - q.asked_us : 0;
    if (took > p.longest_answer_us) p.longest_answer_us = took;
    // Whatever the round trip, the terminal read what was ahead of the
    // question within the answer's time: a rate it reads at the least.
    const double least = double(q.mark - q.shown) * 1e6 / double(took > 1000 ? took : 1000);
    if (least > p.least_rate) p.least_rate = least;
    // The round trip is what the answer took beyond reading the bytes ahead
    // of the question; a question with nothing ahead (a frame's first,
    // asked with nothing in flight) gives it exactly.
    // Only a question asked with nothing in flight knows what was ahead of
    // it, and only once the rate is known can its reading be taken off; the
    // first answer waited also for whatever the link held before the pacing
    // began, which no mark counts.
    if (q.clean && p.answered && p.bytes_per_second > 0) {
        double reading_us = double(q.mark - q.shown) * 1e6 / p.bytes_per_second;
        uint64_t trip = double(took) > reading_us ? took - uint64_t(reading_us) : 0;
        if (trip < p.round_trip_us) p.round_trip_us = trip;
    }
    const uint64_t known_trip = p.round_trip_us == UINT64_MAX ? 0 : p.round_trip_us;
    // The rate: the bytes between two answers over the time between them,
    // when the later question was already on its way a round trip before
    // the earlier answer came, so that the terminal read without a pause.
    bool measurable = p.answered && now_us >= p.last_answer_us + least_interval_us;
    if (measurable && q.asked_us + known_trip < p.last_answer_us && q.mark > p.last_answer_mark)
        take_rate(p, double(q.mark - p.last_answer_mark) * 1e6 / double(now_us - p.last_answer_us));
    if (q.mark > p.shown) p.shown = q.mark;
    // Answers read together say nothing of the time between them: the
    // next sample counts from the first of them.
    if (!p.answered || measurable) {
        p.last_answer_us = now_us;
        p.last_answer_mark = q.mark;
    }
    p.answered = true;
}

uint64_t pacing_give_up_at(const pacing &p) {
    if (p.waiting.empty()) return UINT64_MAX;
    const pacing::question &q = p.waiting.front();
    if (!p.answered)
        return q.asked_us + grace_us + (q.mark - q.shown + p.hidden) * 1000000 / slowest_bytes_per_second;
    // A terminal that answered once answers on: after a grace and four times
    // the time the answer should take, it has stopped.
    double rate = p.bytes_per_second > 0 ? p.bytes_per_second : p.least_rate;
    if (rate < double(slowest_bytes_per_second)) rate = double(slowest_bytes_per_second);
    double reading_us = double(q.mark - q.shown) * 1e6 / rate;
    double trip_us = p.round_trip_us == UINT64_MAX ? 0 : double(p.round_trip_us);
    return q.asked_us + quiet_grace_us + uint64_t(4 * (reading_us + trip_us));
}

uint64_t pacing_window(const pacing &p) {
    if (p.bytes_per_second == 0) return first_window;
    double trip_s = p.round_trip_us == UINT64_MAX ? 0 : double(p.round_trip_us) / 1e6;
    double w = p.bytes_per_second * (trip_s + frame_slack_s);
    if (w < double(least_window)) return least_window;
    if (w > double(most_window)) return most_window;
    return uint64_t(w);
}

bool pacing_has_room(const pacing &p) {
    // With no question on its way, waiting would learn nothing: bytes that
    // went without one (text, palette sets, mode changes) are answered for
    // by the next frame's first question.
    return p.waiting.empty() || p.sent - p.shown < pacing_window(p);
}

bool pacing_expects_answers(const pacing &p) {
    return !p.waiting.empty();
}

void pacing_forget(pacing &p) {
    p.waiting.clear();
    p.shown = p.last_asked_mark = p.sent;
}
