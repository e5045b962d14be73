// The one console behind the con_*, out_* and port_* functions: the screen
// model, the colour table, the renderer and the key decoder, tied to a
// terminal device and a clock. Frames go out only when time passes (a delay,
// a key wait, the exit), so a burst of writes costs one write to the terminal.
#include <errno.h>
#include <signal.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "cp437.h"
#include "dac.h"
#include "format.h"
#include "frame_pipe.h"
#include "keys.h"
#include "pacing.h"
#include "palette.h"
#include "render.h"
#include "screen.h"
#include "seam.h"

namespace {

// How often to look at the window's size while waiting for the user to
// enlarge it.
const uint64_t resize_poll_us = 100000;

// How long the end waits for a terminal that stopped reading before it
// drops what it has not taken: long enough for any link that still moves.
const uint64_t end_drain_us = 2000000;

// How long plain text may take to go out before the switch to the
// alternate screen, which waits for it.
const uint64_t settle_patience_us = 100000;

// How long a key wait goes without handing waiting output to a terminal
// that reads slowly: short beside the time it takes to empty what the
// kernel holds for it.
const int feed_slice_ms = 10;

// How long the terminal must keep refusing bytes before the link counts as
// slow, with no quiet gap as long as the second figure between refusals:
// longer than a busy machine keeps a local terminal from reading.
const uint64_t slow_link_us = 1000000, slow_link_gap_us = 2000000;

// How long after the start late answers to its questions are waited for,
// reading the terminal: about as long as the start's own patience for them.
const uint64_t late_answer_patience_us = 3000000;

// How long the first frames wait for the start's answers when they came
// late: on a thin link they come within a few hundred milliseconds, and the
// frames go paced from the first; a terminal that answers nothing costs the
// show no more than this.
const uint64_t late_answer_hold_us = 400000;

// An answer that took this long after its question, or is still awaited
// this long after, shows the link slow: a local terminal answers in a few
// milliseconds, even on a busy machine.
const uint64_t slow_answer_us = 150000;

// What the answers must show read, each in time, before a program paced
// from the start takes its link for fast: then it asks no more, since an
// answer on its way is one a stop the program cannot catch (SIGSTOP) would
// leave for the shell. A few small frames in time prove nothing.
const uint64_t probe_bytes = 4096;

// How long a pacing answer split across a slow link waits for its rest;
// a lone Esc typed meanwhile comes at most this late.
const unsigned pacing_answer_patience_ms = 250;

// The smallest window that holds the screen: 23 rows are enough (a tmux
// pane under its status line in a 24-row window), as the renderer leaves
// out end rows that show nothing.
const int least_columns = CON_COLUMNS, least_rows = CON_ROWS - 2;

struct console_state {
    con_device *device = nullptr;
    con_clock *clock = nullptr;
    screen model;
    dac table;
    renderer view;
    key_decoder decoder;
    unsigned char queue[64];  // decoded key bytes not read yet
    size_t queue_head = 0, queue_count = 0;
    uint64_t last_key_check_us = 0;
    term_profile profile;
    bool drawn = false;        // the program has drawn: the terminal is ours
    bool sent_frame = false;   // the device has been told that drawing began
    bool ended = false;        // drawing is over: the main screen has the final text
    frame_pipe pipe;           // what the terminal has not taken yet
    bool plain_sent = false;   // text went to the terminal before the first frame
    bool keys_pushed = false;  // the keyboard protocol is pushed: keys are being read
    std::string leave_below;   // without an alternate screen: the way below the picture, as last told
    bool paced = false;        // a delay has ended, at or after last_deadline_us
    uint64_t last_deadline_us = 0;
    int columns = 0, rows = 0;        // the window's size at the last frame
    bool palette_in_use = false;      // the terminal's own palette shows the table
    terminal_colours palette_read{};  // what the terminal answered at start
    std::string frame;
    con_state peek;

    // Pacing by the terminal's answers: from the first frame until they show
    // the link fast, and again once writes are refused long.
    pacing pace;                      // what the terminal has read, by its answers
    bool answers = false;             // the terminal answered the start's questions: it answers
    bool late_answers_owed = false;   // the start's answers were late, and some are still to come
    uint64_t late_answers_until = 0;  // when they are waited for no more
    uint64_t late_hold_until = 0;     // until when frames wait for them
    bool listening = false;           // the console reads the terminal for answers
    bool link_slow = false;           // writes were refused long: the link is slow
    bool probing = false;             // paced from the start, until the first answers tell the link fast
    bool stopping = false;            // the link showed itself fast: pacing ends once the answers came
    bool pacing_on = false;           // frames wait for the answers
    uint64_t refusing_since = 0, last_refused = 0;  // the terminal's refusing writes: since, and last
    uint64_t handed = 0, written = 0;               // bytes put in the pipe, and taken from it by the device
    std::deque<uint64_t> question_ends;             // where questions in the pipe end, as handed counts
};

console_state con;
con_observer *observer = nullptr;

// The bytes still in the pipe will never go, nor the questions among them.
void pipe_emptied() {
    con.handed = con.written;
    con.question_ends.clear();
}

// Back from a stop: the terminal showed the shell meanwhile, and what still
// waited was for the screen it lost. Returns true when it was lost.
bool notice_lost_screen() {
    if (!con.device->take_redraw()) return false;
    frame_pipe_forget(con.pipe);
    pipe_emptied();
    pacing_forget(con.pace);
    renderer_invalidate(con.view);
    return true;
}

// Hands the device what waits, as much as the terminal takes now.
void feed() {
    notice_lost_screen();
    size_t count;
    const char *bytes = frame_pipe_waiting(con.pipe, &count);
    size_t took = count > 0 ? con.device->write_terminal(bytes, count) : 0;
    if (count > 0) frame_pipe_took(con.pipe, took);
    // A question is owed its answer once the terminal may have read it: one
    // still in the pipe when the program ends never reaches it.
    con.written += took;
    unsigned reached = 0;
    for (; !con.question_ends.empty() && con.question_ends.front() <= con.written;
         con.question_ends.pop_front())
        ++reached;
    if (reached) con.device->questions_sent(reached);
    // A stop in the middle of the write cuts it short too; otherwise bytes
    // left waiting long show the link slow, and its answers worth reading.
    if (notice_lost_screen() || took == count || !(con.answers || con.late_answers_owed)) return;
    uint64_t now = con.clock->now_us();
    if (con.refusing_since == 0 || now - con.last_refused > slow_link_gap_us) con.refusing_since = now;
    con.last_refused = now;
    if (now - con.refusing_since >= slow_link_us) con.listening = con.link_slow = true;
}

void send(const std::string &bytes) {
    if (!con.device || bytes.empty()) return;
    frame_pipe_put(con.pipe, bytes.data(), bytes.size());
    con.handed += bytes.size();
    if (con.pacing_on) pacing_sent(con.pace, bytes.size());
    feed();
}

// Sends a frame with the questions whose answers say the terminal has read
// it: one at its end, and one at its start when none is in flight (the two
// answers' times apart are the frame's time on the link). Both go inside a
// synchronized update, so that the frame stays one update: the terminal
// answers as it reads, and draws the update as it closes.
void send_frame(std::string &frame) {
    if (!con.pacing_on || frame.empty() || !pacing_may_ask(con.pace) || con.stopping) {
        send(frame);
        return;
    }
    static const char update_start[] = "\x1b[?2026h", update_end[] = "\x1b[?2026l";
    const size_t start_length = sizeof update_start - 1, end_length = sizeof update_end - 1;
    const size_t question_length = sizeof pacing_question - 1;
    size_t tail = frame.size();
    if (tail >= end_length && frame.compare(tail - end_length, end_length, update_end) == 0)
        tail -= end_length;
    frame.insert(tail, pacing_question);
    size_t lead = std::string::npos;
    if (pacing_wants_lead(con.pace)) {
        lead = frame.compare(0, start_length, update_start) == 0 ? start_length : 0;
        frame.insert(lead, pacing_question);
        tail += question_length;
    }
    const uint64_t before = con.pace.sent, now = con.clock->now_us();
    const bool clean = lead != std::string::npos;
    if (clean) con.question_ends.push_back(con.handed + lead + question_length);
    con.question_ends.push_back(con.handed + tail + question_length);
    send(frame);
    if (clean) pacing_asked(con.pace, before + lead + question_length, now, true);
    pacing_asked(con.pace, before + tail + question_length, now, clean);
    keys_expect_answer(con.decoder, pacing_answer_patience_ms);
}

// The answers leave room for a frame: pacing's window has room, and no
// late answer of the start's is still awaited for the first frames.
bool holding_for_late_answers() {
    return con.listening && con.late_answers_owed && con.clock->now_us() < con.late_hold_until;
}

bool paced_room() {
    return !holding_for_late_answers() && (!con.pacing_on || pacing_has_room(con.pace));
}

// A frame may go: the pipe is empty and the answers leave room for it.
bool frame_may_go() {
    return !frame_pipe_busy(con.pipe) && paced_room();
}

// A link that has not shown itself slow is paced no more, and read no more:
// the answers already on their way are dropped at the end.
void stop_pacing_a_fast_link() {
    const uint64_t now = con.clock->now_us();
    const bool awaited_long =
        !con.pace.waiting.empty() && now - con.pace.waiting.front().asked_us >= slow_answer_us;
    con.stopping = false;
    if (con.link_slow || awaited_long || con.pace.longest_answer_us >= slow_answer_us) return;
    // The answers on their way are read first, so that none is left over
    // for the give-back; no new question goes meanwhile.
    if (!con.pace.waiting.empty()) {
        con.stopping = true;
        return;
    }
    con.listening = con.pacing_on = false;
    pacing_forget(con.pace);
}

// Answers the decoder found to the pacing's questions.
void take_answers() {
    // The start's answers, come late after all: the terminal answers, only
    // slowly. The device attributes the decoder found so far were theirs.
    if (con.late_answers_owed && con.device->late_answers_came()) {
        con.late_answers_owed = false;
        con.decoder.attributes_answers = 0;
        con.answers = true;
    }
    for (; con.decoder.attributes_answers > 0; --con.decoder.attributes_answers)
        if (con.pacing_on) pacing_answered(con.pace, con.clock->now_us());
    if (con.pacing_on) pacing_give_up_if_silent(con.pace, con.clock->now_us());
    if (con.probing && con.pacing_on && con.pace.shown >= probe_bytes) {
        con.probing = false;
        stop_pacing_a_fast_link();
    } else if (con.stopping && con.pacing_on) {
        stop_pacing_a_fast_link();
    }
    // A terminal known to answer, read by the console from here on.
    // What the kernel took before may still wait there, ahead of its first
    // question.
    if (con.listening && con.answers && !con.pacing_on && !con.pace.silent) {
        con.pacing_on = true;
        pacing_reset(con.pace, con.written);
    }
}

// Keeps a slow terminal fed until it took everything or the clock reached
// the deadline.
void drain_until(uint64_t deadline) {
    feed();
    while (frame_pipe_busy(con.pipe)) {
        uint64_t now = con.clock->now_us();
        if (now >= deadline) return;
        con.device->wait_writable(deadline - now);
        feed();
    }
}

// Serial lines and some emulators report no size at all: then there is
// nothing to go by, and the screen is drawn as if it fits.
void window_size(int &columns, int &rows) {
    columns = rows = 0;
    con.device->window_size(&columns, &rows);
    if (columns <= 0 || rows <= 0) columns = CON_COLUMNS, rows = CON_ROWS;
}

bool fits(int columns, int rows) {
    return columns >= least_columns && rows >= least_rows;
}

void flush_frame(bool may_wait = true);
bool read_some(int timeout_ms, size_t cap = 64);

// A frame skipped while the terminal was behind goes as soon as it caught up.
void catch_up_skipped() {
    if (con.pipe.skipped && frame_may_go()) flush_frame();
}

// Reads the terminal while answers are on their way, a byte at a time, so
// that what comes after the last of them (keys typed for later, a paste
// for the shell) stays unread; true when it read something.
bool read_answers(int timeout_ms) {
    return pacing_expects_answers(con.pace) && read_some(timeout_ms, 1);
}

// True while the console waits for answers: its frames' own, or, once it
// listens, the start's that came too late to count.
bool awaiting_answers() {
    return (con.pacing_on && pacing_expects_answers(con.pace)) ||
           (con.listening && con.late_answers_owed && con.clock->now_us() < con.late_answers_until);
}

// Lets the time go by and keeps a slow terminal fed meanwhile: once it has
// taken what waited, a frame skipped for it goes out at once.
void pass_until(uint64_t end) {
    take_answers();  // the pacing begins once the link showed itself slow
    for (;;) {
        uint64_t now = con.clock->now_us();
        if (now >= end) return;
        if (awaiting_answers() && end - now >= 1000) {
            read_some(static_cast<int>((end - now) / 1000), 1);
            continue;
        }
        if (!frame_pipe_busy(con.pipe)) {
            con.clock->sleep_us(end - now);
            return;
        }
        con.device->wait_writable(end - now);
        feed();
        catch_up_skipped();
    }
}

void pass_us(uint64_t us) {
    pass_until(con.clock->now_us() + us);
}

// The message broken at its spaces into lines that fit the window, each
// centred, the block centred too, so that no terminal wraps it mid-word.
// Written with cursor moves only, never a line feed, so nothing scrolls.
void show_too_small(int columns, int rows) {
    char text[200];
    std::snprintf(
        text, sizeof text,
        "%s: needs a terminal of at least %dx%d; this one is %dx%d \u2014 enlarge it, or press Ctrl-C",
        program_invocation_short_name, least_columns, least_rows, columns, rows);
    std::vector<std::string> lines;
    std::string line, word;
    auto width = [](const std::string &t) {  // UTF-8: count the first bytes of characters
        int n = 0;
        for (unsigned char b : t) n += (b & 0xC0) != 0x80;
        return n;
    };
    auto take = [&] {
        if (word.empty()) return;
        if (!line.empty() && width(line) + 1 + width(word) > columns) {
            lines.push_back(line);
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        word.clear();
    };
    for (const char *p = text;; ++p) {
        if (*p == ' ' || *p == 0) {
            take();
            if (*p == 0) break;
        } else {
            word += *p;
        }
    }
    if (!line.empty()) lines.push_back(line);

    std::string out = "\x1b[0m\x1b[2J";
    int first = rows > static_cast<int>(lines.size()) ? (rows - static_cast<int>(lines.size())) / 2 + 1 : 1;
    for (size_t i = 0; i < lines.size() && first + static_cast<int>(i) <= rows; ++i) {
        std::string shown = lines[i];
        // A word longer than the window is cut rather than wrapped.
        while (width(shown) > columns) {
            // The last character: its continuation bytes, then its first.
            while (!shown.empty() && (static_cast<unsigned char>(shown.back()) & 0xC0) == 0x80)
                shown.pop_back();
            if (!shown.empty()) shown.pop_back();
        }
        int column = columns > width(shown) ? (columns - width(shown)) / 2 + 1 : 1;
        char move[32];
        std::snprintf(move, sizeof move, "\x1b[%d;%dH", first + static_cast<int>(i), column);
        out += move + shown;
    }
    send(out);
}

// Waits until the window holds the screen, showing the message each time
// the size changes. The user's window keeps the size the user gave it.
void wait_for_room(int &columns, int &rows) {
    int shown_columns = -1, shown_rows = -1;
    while (!fits(columns, rows)) {
        if (columns != shown_columns || rows != shown_rows) {
            show_too_small(columns, rows);
            shown_columns = columns;
            shown_rows = rows;
        }
        pass_us(resize_poll_us);  // no frame is skipped here: the message goes out whole
        window_size(columns, rows);
    }
}

// Before the program draws, the terminal shows the user's own screen; with
// the terminal's palette in use, a fade then fades that screen, as on VGA.
// Only palette sets go out, so the screen is left as it is.
void flush_palette_on_main_screen() {
    feed();
    // Still taking the last pass, or the answers leave no room for this one.
    if (!frame_pipe_admit(con.pipe, paced_room())) return;
    std::string sets;
    palette_sets(con.table, con.view.palette_sent, sets);
    if (sets.empty()) return;
    if (con.view.sync) sets = "\x1b[?2026h" + sets + "\x1b[?2026l";
    send_frame(sets);
}

// Sends what changed. A window too small for the screen gets the size
// message instead, and the program waits there for room, except at the
// end, when there is nothing left to show it for.
void flush_frame(bool may_wait) {
    if (con.device && !con.drawn && !con.ended && con.palette_in_use) flush_palette_on_main_screen();
    if (!con.device || !con.drawn || con.ended) return;
    if (!con.sent_frame) {
        // Told before anything is sent, the size message included.
        con.sent_frame = true;
        con.device->begin_drawing();
        // The program draws on the alternate screen, so the user's screen
        // and scrollback are there as they were when it ends. Plain text
        // sent before goes out first in a read of its own: xterm, jump
        // scrolling, loses scrollback lines to a line feed that arrives
        // together with the switch.
        if (con.profile.alternate_screen) {
            if (con.plain_sent) {
                drain_until(con.clock->now_us() + settle_patience_us);
                if (!frame_pipe_busy(con.pipe)) con.device->settle();
            }
            send("\x1b[?1049h");
        }
    }
    feed();
    // Still taking the last frame, or the terminal has not read enough of it.
    // The last frame (no waiting) goes whatever the answers say: the final
    // screen must reach the terminal.
    if (!frame_pipe_admit(con.pipe, !may_wait || paced_room())) return;
    int columns, rows;
    window_size(columns, rows);
    if (!fits(columns, rows)) {
        if (!may_wait) return;
        wait_for_room(columns, rows);
        renderer_invalidate(con.view);
    }
    if (columns != con.columns || rows != con.rows) {
        // A resized window may have reflowed or cleared what it showed.
        renderer_invalidate(con.view);
        con.columns = columns;
        con.rows = rows;
    }
    renderer_set_window(con.view, rows, columns);
    con.frame.clear();
    render_frame(con.view, con.model, con.table, con.frame);
    // One bell for each: five refused characters ring five times.
    con.frame.append(con.model.bells, '\a');
    con.model.bells = 0;
    send_frame(con.frame);
    if (!con.profile.alternate_screen) {
        std::string below;
        render_leave_below_text(con.view, con.model, below);
        if (below != con.leave_below) {
            con.leave_below = below;
            con.device->leave_cursor_at(below.data(), below.size());
        }
    }
}

// What ends a frame the terminal never took whole (the pipe's ending, or
// nothing when none was cut): also the synchronized update it began.
std::string cut_frame_end(const char *ending) {
    std::string bytes = ending;
    if (!bytes.empty() && con.profile.synchronized_output) bytes += "\x1b[?2026l";
    return bytes;
}

// Marks the start of drawing: from here on the terminal shows the model.
void draw() {
    con.drawn = true;
}

// Text sent before the first draw, shown where the terminal's cursor is, as
// a DOS prompt would show it.
void plain_text(const char *bytes, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        unsigned char b = static_cast<unsigned char>(bytes[i]);
        switch (b) {
        case '\n': text += "\r\n"; break;
        case '\r':
        case '\b':
        case '\a':
        case '\t': text += static_cast<char>(b); break;
        default: {
            char utf8[4];
            text.append(utf8, static_cast<size_t>(utf8_encode(cp437_to_unicode(b), utf8)));
        }
        }
    }
    con.plain_sent = true;
    send(text);
}

void standard_output(const char *bytes, size_t count) {
    if (!con.device) return;
    if (!con.device->stdout_is_terminal()) {
        // DOS stored line ends as CR LF; everything else goes as it is.
        std::string raw;
        for (size_t i = 0; i < count; ++i) {
            if (bytes[i] == '\n') raw += '\r';
            raw += bytes[i];
        }
        con.device->write_stdout(raw.data(), raw.size());
        return;
    }
    if (!con.drawn) {
        plain_text(bytes, count);
        return;
    }
    screen_stdout_write(con.model, bytes, count);
    // A finished line is shown at once: the credit must be on the screen
    // before whatever the program does next (stopping its music).
    if (std::memchr(bytes, '\n', count)) flush_frame();
}

// Formats with the console's own formatter into a stack buffer, or a heap
// one for the rare long text.
template <typename Write>
void format_and(Write write, const char *format, va_list args) {
    char small[512];
    va_list again;
    va_copy(again, args);
    size_t n = con_vformat(small, sizeof small, format, args);
    if (n <= sizeof small) {
        write(small, n);
    } else {
        std::string big(n, '\0');
        con_vformat(&big[0], n, format, again);
        write(big.data(), n);
    }
    va_end(again);
}

void queue_keys(const unsigned char *keys, int count) {
    for (int i = 0; i < count; ++i) {
        // A full queue drops keys, as the PC's keyboard buffer did.
        if (con.queue_count == sizeof con.queue) return;
        con.queue[(con.queue_head + con.queue_count++) % sizeof con.queue] = keys[i];
    }
}

// What the decoder found besides keys: characters it refused ring the bell,
// once each, with the next frame; a Ctrl-C sent as a key sequence ends the
// program as the kernel's interrupt would have.
void take_decoder_news() {
    if (con.decoder.refused) {
        con.model.bells += con.decoder.refused;
        con.decoder.refused = 0;
    }
    if (con.decoder.interrupt) {
        con.decoder.interrupt = false;
        raise(SIGINT);
    }
}

// Lets the decoder know how much time went by since it last heard.
void pass_time() {
    uint64_t now = con.clock->now_us();
    uint64_t ms = (now - con.last_key_check_us) / 1000;
    if (ms == 0) return;
    con.last_key_check_us += ms * 1000;
    unsigned char keys[KEY_OUTPUT_MAX];
    queue_keys(keys, keys_elapse(con.decoder, static_cast<unsigned>(ms > 60000 ? 60000 : ms), keys));
    take_decoder_news();
}

// Reads what the terminal has within timeout_ms; returns false when nothing
// came. A terminal still taking a frame is fed meanwhile, a slice at a time.
bool read_some(int timeout_ms, size_t cap) {
    if (frame_pipe_busy(con.pipe) && (timeout_ms < 0 || timeout_ms > feed_slice_ms))
        timeout_ms = feed_slice_ms;
    // A frame waiting for an answer waits no longer than the answer may
    // take, nor than frames wait for the start's late answers.
    if (con.pipe.skipped) {
        const uint64_t now = con.clock->now_us();
        uint64_t until = pacing_expects_answers(con.pace) ? pacing_give_up_at(con.pace) : UINT64_MAX;
        if (holding_for_late_answers() && con.late_hold_until < until) until = con.late_hold_until;
        if (until != UINT64_MAX) {
            int left = until > now ? static_cast<int>((until - now) / 1000 + 1) : 0;
            if (timeout_ms < 0 || timeout_ms > left) timeout_ms = left;
        }
    }
    unsigned char bytes[64];
    size_t n = con.device->read_terminal(bytes, cap < sizeof bytes ? cap : sizeof bytes, timeout_ms);
    feed();
    pass_time();
    for (size_t i = 0; i < n; ++i) {
        unsigned char keys[KEY_OUTPUT_MAX];
        queue_keys(keys, keys_feed(con.decoder, bytes[i], keys));
    }
    take_decoder_news();
    take_answers();
    catch_up_skipped();
    return n > 0;
}

}  // namespace

void con_open_on(con_device &device, con_clock &clock, const term_profile &profile) {
    con.device = &device;
    con.clock = &clock;
    screen_reset(con.model);
    dac_reset(con.table);
    con.profile = profile;
    renderer_reset(con.view, profile.depth, profile.cursor);
    con.view.sync = profile.synchronized_output;
    con.view.scrolls = profile.alternate_screen;
    keys_reset(con.decoder);
    if (device.questions_asked()) keys_expect_answer(con.decoder, KEY_ANSWER_PATIENCE_MS);
    // Late answers of the start's rounds would be taken for the pacing's: a
    // terminal that did not answer them all in time is paced only once the
    // rest came.
    con.answers = device.answers_questions() && !device.questions_asked();
    con.late_answers_owed = device.questions_asked();
    con.late_answers_until = clock.now_us() + late_answer_patience_us;
    con.late_hold_until = clock.now_us() + late_answer_hold_us;
    con.pacing_on = con.link_slow = false;
    // A terminal that answers is paced from the first frame until its
    // answers show the link fast: a thin link's first pictures fit whole in
    // the kernel's buffer, so no refused write would show it before they
    // were long late, and a round trip says little of a link's rate.
    con.listening = con.probing = con.answers || con.late_answers_owed;
    con.stopping = false;
    con.refusing_since = con.last_refused = 0;
    con.handed = con.written = 0;
    con.question_ends.clear();
    pacing_reset(con.pace);
    con.queue_head = con.queue_count = 0;
    con.last_key_check_us = clock.now_us();
    con.drawn = false;
    con.sent_frame = false;
    con.ended = false;
    frame_pipe_reset(con.pipe);
    con.paced = false;
    con.palette_in_use = false;
    con.plain_sent = false;
    con.keys_pushed = false;
    con.leave_below.clear();
    con.columns = con.rows = 0;
    con.frame.reserve(64 * 1024);
    take_answers();
}

void con_flush() {
    flush_frame();
}

void con_end_drawing() {
    if (!con.device || !con.clock) return;
    // The last frame and the final text reach even a slow terminal; one that
    // stopped reading keeps the end waiting no longer than this.
    const uint64_t deadline = con.clock->now_us() + end_drain_us;
    auto drain = [&] { drain_until(deadline); };
    drain();
    flush_frame(false);
    drain();
    // The answers still on their way are read here, not by the shell.
    while (pacing_expects_answers(con.pace) && con.clock->now_us() < deadline)
        read_answers(static_cast<int>((deadline - con.clock->now_us()) / 1000 + 1));
    if (con.sent_frame && !con.ended) {
        con.ended = true;
        if (!con.profile.alternate_screen) {
            // The DOS way: the final screen stays as it is, and what comes
            // next starts on the line after its last text. A frame cut off
            // is ended first (CAN), its scroll region reset.
            std::string bytes = cut_frame_end(frame_pipe_drop(con.pipe));
            pipe_emptied();
            render_leave_below_text(con.view, con.model, bytes);
            send(bytes);
            drain();
            if (!frame_pipe_busy(con.pipe)) con.device->end_drawing();
        } else {
            // Back on the main screen, the final screen's text is left there
            // as plain lines, as the DOS program's last text stayed above the
            // prompt. A redirected standard output already holds it. A frame
            // the terminal never took whole is cut off first (CAN), and the
            // scroll region it may have left set is reset while still on the
            // alternate screen, where the cursor it homes matters no more.
            std::string bytes = cut_frame_end(frame_pipe_drop(con.pipe));
            pipe_emptied();
            bytes += "\x1b[0m\x1b[?1049l";
            if (con.device->stdout_is_terminal()) render_text(con.view, con.model, con.table, bytes);
            send(bytes);
            drain();
            // Not taken: the give-back leaves the alternate screen instead.
            if (!frame_pipe_busy(con.pipe)) con.device->end_drawing();
        }
    }
    // Never sent now: the give-back ends what the terminal got of it.
    frame_pipe_forget(con.pipe);
    pipe_emptied();
}

void con_use_terminal_palette(const terminal_colours &read) {
    con.palette_read = read;
    con.palette_in_use = true;
    dac_from_terminal(con.table, read);
    con.view.palette = true;
    renderer_invalidate(con.view);
}

std::string con_palette_give_back() {
    return con.palette_in_use ? palette_give_back(con.palette_read) : std::string();
}

const con_state &con_peek() {
    con_state &p = con.peek;
    static_assert(sizeof p.cells == sizeof con.model.cells, "the peek shows the model's cells");
    for (int r = 0; r < CON_ROWS; ++r)
        for (int c = 0; c < CON_COLUMNS; ++c) p.cells[r][c] = con.model.cells[r][c];
    p.column = con.model.column;
    p.row = con.model.row;
    p.attr = con.model.attr;
    p.cursor_visible = con.model.cursor_visible;
    for (int i = 0; i < 256; ++i)
        for (int ch = 0; ch < 3; ++ch) p.dac[i][ch] = con.table.table[i][ch];
    return p;
}

void con_clear() {
    if (observer) observer->on_clear();
    draw();
    screen_clear(con.model);
}

void con_goto(int column, int row) {
    draw();
    screen_goto(con.model, column, row);
}

void con_set_color(int colour) {
    screen_set_color(con.model, colour);
}

void con_set_attr(int attribute) {
    screen_set_attr(con.model, attribute);
}

void con_printf(const char *format, ...) {
    draw();
    va_list args;
    va_start(args, format);
    format_and([](const char *bytes, size_t n) { screen_console_write(con.model, bytes, n); }, format, args);
    va_end(args);
}

void con_put_cells(int left, int top, int right, int bottom, screen_image image) {
    if (observer) observer->on_put_cells(left, top, right, bottom);
    draw();
    screen_put_cells(con.model, left, top, right, bottom, image);
}

void con_cursor(int shape) {
    draw();
    con.model.cursor_visible = shape != 0;
}

void con_keeps_type_ahead(int on) {
    if (!con.device) return;
    if (on) {
        // Read from now on: pacing begins at once where the start's answers
        // came, or as soon as late ones come, until the first answers show
        // the link fast.
        con.listening = con.probing = true;
        take_answers();
        return;
    }
    // Keys typed from here on are for whoever reads next: a link that has
    // shown itself slow stays paced, a fast one is left alone.
    con.probing = false;
    stop_pacing_a_fast_link();
}

void con_delay(unsigned milliseconds) {
    if (!con.clock) return;
    // The colour table's port time is paid here, in the same sleep, so a
    // fade's passes keep their pace without a sleep per access.
    uint64_t start = con.clock->now_us();
    uint64_t wait = uint64_t{milliseconds} * 1000 + con.table.debt_us;
    con.table.debt_us = 0;
    // A delay ends one length after the last one was due, so that the time
    // spent drawing between delays does not add up over a show and its
    // length is that of its delays. A program more than one delay behind
    // (a key wait, a window too small, a terminal that fell behind) starts
    // afresh instead of rushing through delays to catch up.
    const bool on_time = con.paced && start <= con.last_deadline_us + wait;
    const uint64_t deadline = (on_time ? con.last_deadline_us : start) + wait;
    con.paced = true;
    con.last_deadline_us = deadline;
    flush_frame();
    if (con.device && con.device->interrupt_is_a_key()) {
        // Ctrl-C is a key sequence now, and nobody else reads the keys: wait
        // on them, keeping what comes for the program's next read. The last
        // fraction of a millisecond is slept, as poll counts whole ones.
        // A read that comes back at once with nothing (a resize, a device
        // that does not wait) a few times over leaves the rest to the sleep.
        for (int early = 0; early < 4;) {
            uint64_t before = con.clock->now_us();
            if (before + 1000 >= deadline) break;
            if (!read_some(static_cast<int>((deadline - before) / 1000)) &&
                con.clock->now_us() - before < 1000)
                ++early;
        }
    }
    pass_until(deadline);
    if (observer) observer->on_delay(milliseconds);
}

int con_key_ready() {
    if (!con.device) return 0;
    // Bounded, so that a flood of typing cannot keep the caller here.
    for (int i = 0; i < 16 && read_some(0); ++i) {
    }
    pass_time();
    return con.queue_count != 0;
}

int con_read_key() {
    if (!con.device) return 0;
    if (con.queue_count == 0) flush_frame();
    while (con.queue_count == 0) {
        int timeout = keys_pending(con.decoder) ? static_cast<int>(keys_wait_left(con.decoder)) : -1;
        if (read_some(timeout)) {
            // A refused character rings now, not with the next key.
            if (con.model.bells) flush_frame();
            continue;
        }
        if (keys_pending(con.decoder)) {
            // The read came back before the Esc wait was over (a resize, or
            // a device that does not wait): wait out the rest here.
            con.clock->sleep_us(uint64_t{keys_wait_left(con.decoder)} * 1000);
            pass_time();
        } else {
            // An early return without bytes may mean a resize: redraw if so.
            flush_frame();
        }
    }
    unsigned char key = con.queue[con.queue_head];
    con.queue_head = (con.queue_head + 1) % sizeof con.queue;
    --con.queue_count;
    return key;
}

void con_reading_keys(int on) {
    if (!con.device || !con.profile.keyboard_protocol || con.keys_pushed == (on != 0)) return;
    // The protocol belongs to the screen it was pushed on: the program's
    // own, so its first frame goes out first.
    if (on) flush_frame();
    send(on ? "\x1b[>1u" : "\x1b[<u");
    con.keys_pushed = on != 0;
    con.device->reading_keys(con.keys_pushed);
}

void out_putc(int c) {
    char b = static_cast<char>(c);
    standard_output(&b, 1);
}

void out_puts(const char *text) {
    std::string line(text);
    line += '\n';
    standard_output(line.data(), line.size());
}

void out_printf(const char *format, ...) {
    va_list args;
    va_start(args, format);
    format_and(standard_output, format, args);
    va_end(args);
}

void port_out(uint16_t port, uint8_t value) {
    if (observer) observer->on_port_out(port, value);
    dac_port_out(con.table, port, value);
}

uint8_t port_in(uint16_t port) {
    uint8_t value = dac_port_in(con.table, port);
    if (observer) observer->on_port_in(port, value);
    return value;
}

void con_observe(con_observer *o) {
    observer = o;
}
