// The one console behind the con_*, out_* and port_* functions: the screen
// model, the colour table, the renderer, the input and the link, tied to a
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
#include "input_tokens.h"
#include "keys.h"
#include "link.h"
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

// Frames below this size go without a question.
const size_t small_frame_bytes = 32;

// A delay this long is a picture's hold (the show's 1750 ms after its
// opening picture, the form's 4500 ms on its thanks), not a step of a roll
// or a fade, nor the show's short pause after its typing, whose lag on a
// thin link the wipe's own wait covers.
const unsigned hold_ms = 1000;

// How long a hold may wait for a slow link to show its picture once the
// picture's last frame went (and for that frame to go).
const uint64_t most_hold_wait_us = 8000000;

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
    input_tokenizer lexer;    // what the terminal sends, cut into tokens
    key_decoder keys;         // the tokens that are keys, as DOS bytes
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
    terminal_link line;        // whether the terminal answers, and whether frames wait for it
    input_view told{};         // what the device was last told of the input
    bool picture_put = false;  // the last change to the screen was a picture put
    // Sees the program's calls, for tests; it outlives con_open_on.
    con_observer *observer = nullptr;
};

console_state con;

uint64_t now_us() {
    return con.clock->now_us();
}

// Back from a stop: the terminal showed the shell meanwhile, and what still
// waited was for the screen it lost. Returns true when it was lost.
bool notice_lost_screen() {
    if (!con.device->take_redraw()) return false;
    frame_pipe_forget(con.pipe);
    link_screen_lost(con.line);
    // The give-back read on where the tokenizer was, and dropped it.
    tokens_reset(con.lexer);
    renderer_invalidate(con.view);
    return true;
}

// Tells the device what a signal handler must know of the input when it
// changed: the tokenizer's state, a paste begun, the answers owed.
void tell_input() {
    input_view v{};
    v.lexer_state = tokens_state(con.lexer);
    v.lexer_marker = tokens_marker(con.lexer);
    v.paste_open = keys_in_paste(con.keys);
    // Owed however long ago: past their time, answers already there are
    // still dropped at the give-back, never waited for.
    v.answers_owed = link_owed(con.line);
    if (v == con.told) return;
    con.told = v;
    con.device->note_input(v);
}

// Hands the device what waits, as much as the terminal takes now.
void feed() {
    notice_lost_screen();
    size_t count;
    const char *bytes = frame_pipe_waiting(con.pipe, &count);
    if (count == 0) return;
    const size_t took = con.device->write_terminal(bytes, count);
    frame_pipe_took(con.pipe, took);
    // A stop in the middle of the write cuts it short; what it took of the
    // lost screen is as good as read.
    if (notice_lost_screen()) return;
    const unsigned owed = link_owed(con.line);
    link_wrote(con.line, took, count, now_us());
    if (link_owed(con.line) != owed) tell_input();
}

void send(const std::string &bytes) {
    if (!con.device || bytes.empty()) return;
    frame_pipe_put(con.pipe, bytes.data(), bytes.size());
    link_handed(con.line, bytes.size());
    feed();
}

// Sends a frame with the questions whose answers say the terminal has read
// it: one at its end, and now and then one at its start when none is in
// flight (the two answers' times apart are the frame's time on the link). Both go inside a
// synchronized update, so that the frame stays one update: the terminal
// answers as it reads, and draws the update as it closes.
void send_frame(std::string &frame) {
    // A frame of a few bytes (a spinner's step, a typed character) is no
    // backlog worth asking about, and a question would be most of it: the
    // next larger frame's question answers for it.
    if (frame.size() < small_frame_bytes || !link_may_ask(con.line, now_us(), frame.size())) {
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
    if (link_wants_lead(con.line)) {
        lead = frame.compare(0, start_length, update_start) == 0 ? start_length : 0;
        frame.insert(lead, pacing_question);
        tail += question_length;
    }
    const uint64_t before = link_paced_bytes(con.line), now = now_us();
    const bool clean = lead != std::string::npos;
    if (clean) link_question_handed(con.line, lead + question_length);
    link_question_handed(con.line, tail + question_length);
    send(frame);
    if (clean) {
        link_asked(con.line, before + lead + question_length, now, true);
        link_led(con.line);
    }
    link_asked(con.line, before + tail + question_length, now, clean);
}

// A question of its own after what went without one, so that its answer
// tells when those bytes were read.
void ask_alone() {
    const size_t length = sizeof pacing_question - 1;
    const uint64_t before = link_paced_bytes(con.line), now = now_us();
    const bool clean = !link_reading(con.line, now);
    link_question_handed(con.line, length);
    send(std::string(pacing_question, length));
    link_asked(con.line, before + length, now, clean);
}

// A frame may go: the pipe is empty and the answers leave room for it.
bool frame_may_go() {
    return !frame_pipe_busy(con.pipe) && link_has_room(con.line, now_us());
}

// Keeps a slow terminal fed until it took everything or the clock reached
// the deadline.
void drain_until(uint64_t deadline) {
    feed();
    while (frame_pipe_busy(con.pipe)) {
        uint64_t now = now_us();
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
void draw(bool put = false);

// A frame skipped while the terminal was behind goes as soon as it caught up.
void catch_up_skipped() {
    if (frame_pipe_skipped(con.pipe) && frame_may_go()) flush_frame();
}

// Lets the time go by and keeps a slow terminal fed meanwhile: once it has
// taken what waited, a frame skipped for it goes out at once. While answers
// are on their way the terminal is read a byte at a time, so that what
// comes after the last of them (keys typed for later, a paste for the
// shell) stays unread.
void pass_until(uint64_t end) {
    for (;;) {
        uint64_t now = now_us();
        link_tick(con.line, now);
        if (now >= end) return;
        if (link_reading(con.line, now) && end - now >= 1000) {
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
    pass_until(now_us() + us);
}

// Waits until the answers show that the terminal has read all that was
// sent, a frame skipped meanwhile sent too: at most `most` for the frame
// skipped to go, and `most` from then for the terminal to read it, since on
// a thin link a picture's last frame waits behind its earlier ones before
// its own bytes take their time. Nothing waits where the link is not
// paced. Returns when it was done.
uint64_t wait_until_shown(uint64_t most) {
    uint64_t limit = now_us() + most;
    bool sent = !frame_pipe_skipped(con.pipe);
    for (;;) {
        const uint64_t now = now_us();
        if (now >= limit) return now;
        catch_up_skipped();
        if (!frame_pipe_skipped(con.pipe)) {
            if (!sent) {
                sent = true;
                limit = now + most;
            }
            if (link_unasked(con.line) && !link_reading(con.line, now)) ask_alone();
            if (!link_unshown(con.line)) return now;
        }
        if (!link_reading(con.line, now)) return now;
        read_some(static_cast<int>((limit - now) / 1000 + 1), 1);
        link_tick(con.line, now_us());
    }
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

    // Erased from the top, not by ED 2, which some terminals copy into
    // their history on a main screen.
    std::string out = "\x1b[0m\x1b[H\x1b[J";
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
            // In the user's own colours, not a fade's: one that had turned
            // the palette black would hide the message. The next frame sets
            // the table's colours again.
            if (shown_columns < 0 && con.palette_in_use) {
                send(con_palette_give_back());
                renderer_invalidate(con.view);
            }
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
    // A window too small for the screen gets the size message before any
    // fade: drawing begins here, and the fade goes on once there is room.
    int columns, rows;
    window_size(columns, rows);
    if (!fits(columns, rows)) {
        draw();
        return;
    }
    feed();
    // Still taking the last pass, or the answers leave no room for this one.
    if (!frame_pipe_admit(con.pipe, link_has_room(con.line, now_us()))) return;
    std::string sets;
    render_palette_sets(con.view, con.table, sets);
    if (sets.empty()) return;
    if (con.profile.synchronized_output) sets = "\x1b[?2026h" + sets + "\x1b[?2026l";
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
    if (!frame_pipe_admit(con.pipe, !may_wait || link_has_room(con.line, now_us()))) return;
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
    con.frame.append(screen_take_bells(con.model), '\a');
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
void draw(bool put) {
    con.drawn = true;
    // A picture put, step by step as a roll or a wipe puts it, is seen whole
    // before the screen changes otherwise (the typing starts on it, it is
    // cleared): on a slow link its last steps are still on their way, and
    // the typing would start over leftover art. Bounded; nothing waits
    // where the link is not paced.
    if (!put && con.picture_put && con.device && link_unshown(con.line)) {
        con.picture_put = false;
        flush_frame();
        wait_until_shown(most_hold_wait_us);
    }
    con.picture_put = put;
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

// A token the terminal sent: an answer counts for the link and is dropped,
// anything else is the keys it makes. A character refused rings the bell,
// once each, with the next frame; a Ctrl-C sent as a key sequence ends the
// program as the kernel's interrupt would have.
void take_token(const input_token &t) {
    if (token_is_attributes(t)) link_answered(con.line, now_us());
    if (token_is_answer(t)) return;
    // A cursor report looks like a modified F3 ("ESC [ 1 ; 2 R"): while the
    // start's may still come (late, or sent twice) it is one of those.
    int row, column;
    if (token_is_position(t, &row, &column) && link_expects_positions(con.line, now_us())) return;
    unsigned char keys[KEY_OUTPUT_MAX];
    queue_keys(keys, keys_take(con.keys, t, keys));
    screen_ring(con.model, keys_take_refused(con.keys));
    if (keys_take_interrupt(con.keys)) raise(SIGINT);
}

// Lets the tokenizer know how much time went by since it last heard.
void pass_time() {
    uint64_t now = now_us();
    uint64_t ms = (now - con.last_key_check_us) / 1000;
    if (ms == 0) return;
    con.last_key_check_us += ms * 1000;
    input_token t;
    if (tokens_elapse(con.lexer, static_cast<unsigned>(ms > 60000 ? 60000 : ms), t)) take_token(t);
}

// Reads what the terminal has within timeout_ms; returns false when nothing
// came. A terminal still taking a frame is fed meanwhile, a slice at a time.
bool read_some(int timeout_ms, size_t cap) {
    if (frame_pipe_busy(con.pipe) && (timeout_ms < 0 || timeout_ms > feed_slice_ms))
        timeout_ms = feed_slice_ms;
    // A frame waiting for an answer waits no longer than the answer may
    // take, nor than frames wait for the start's late answers.
    if (frame_pipe_skipped(con.pipe)) {
        const uint64_t now = now_us(), until = link_wait_until(con.line, now);
        if (until != UINT64_MAX) {
            int left = until > now ? static_cast<int>((until - now) / 1000 + 1) : 0;
            if (timeout_ms < 0 || timeout_ms > left) timeout_ms = left;
        }
    }
    // What is typed stays in the kernel while the program has not read the
    // keys before it: a key the queue has no room for would be lost.
    const size_t room = (sizeof con.queue - con.queue_count) / KEY_OUTPUT_MAX;
    if (cap > room) cap = room;
    if (cap == 0) {
        if (timeout_ms > 0) con.clock->sleep_us(uint64_t(timeout_ms) * 1000);
        feed();
        pass_time();
        return false;
    }
    unsigned char bytes[64];
    size_t n = con.device->read_terminal(bytes, cap < sizeof bytes ? cap : sizeof bytes, timeout_ms);
    feed();
    // Bytes that were there when read came in time, however long they
    // waited in the kernel for the console to look: only a wait that
    // brought nothing counts against an unfinished token.
    if (n > 0)
        con.last_key_check_us = now_us();
    else
        pass_time();
    for (size_t i = 0; i < n; ++i) {
        input_token tokens[INPUT_TOKENS_MAX];
        const int count = tokens_feed(con.lexer, bytes[i], tokens);
        for (int j = 0; j < count; ++j) take_token(tokens[j]);
    }
    link_tick(con.line, now_us());
    tell_input();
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
    renderer_set_modes(con.view, profile.synchronized_output,
                       profile.alternate_screen || profile.scroll_regions, profile.alternate_screen);
    tokens_reset(con.lexer);
    keys_reset(con.keys);
    link_open(con.line, device.answers_at_start(), clock.now_us());
    con.told = input_view{};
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
    con.picture_put = false;
    con.leave_below.clear();
    con.columns = con.rows = 0;
    con.frame.reserve(64 * 1024);
    tell_input();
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
    // The answers still on their way are read here, not by the shell, a
    // byte at a time so that what is typed after them stays for it.
    while (link_owes(con.line, now_us()) && now_us() < deadline)
        read_some(static_cast<int>((deadline - now_us()) / 1000 + 1), 1);
    if (con.sent_frame && !con.ended) {
        con.ended = true;
        if (!con.profile.alternate_screen) {
            // The DOS way: the final screen stays as it is, and what comes
            // next starts on the line after its last text. A frame cut off
            // is ended first (CAN), its scroll region reset.
            std::string bytes = cut_frame_end(frame_pipe_drop(con.pipe));
            link_pipe_emptied(con.line);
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
            link_pipe_emptied(con.line);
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
    link_pipe_emptied(con.line);
}

// How the terminal's palette is set: the Linux console's own sequences, or
// xterm's OSC 4.
palette_form palette_form_in_use() {
    return con.profile.linux_console ? palette_form::linux_console : palette_form::osc;
}

void con_use_terminal_palette(const terminal_colours &read) {
    con.palette_read = read;
    con.palette_in_use = true;
    // The table stays VGA's, as the card's would be: the program's own
    // screen shows the colours text art is drawn for, the user's own
    // screen its own colours, faded as far as the table is.
    renderer_use_palette(con.view, palette_form_in_use(), &read);
}

std::string con_palette_give_back() {
    if (!con.palette_in_use) return std::string();
    return palette_give_back(con.palette_read, con.profile.resets_colours, palette_form_in_use());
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
    if (con.observer) con.observer->on_clear();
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
    if (con.observer) con.observer->on_put_cells(left, top, right, bottom);
    draw(true);
    screen_put_cells(con.model, left, top, right, bottom, image);
}

void con_cursor(int shape) {
    draw();
    screen_show_cursor(con.model, shape != 0);
}

void con_keeps_type_ahead(int on) {
    if (!con.device) return;
    link_keep_type_ahead(con.line, on != 0, now_us());
}

void con_delay(unsigned milliseconds) {
    if (!con.clock) return;
    // The colour table's port time is paid here, in the same sleep, so a
    // fade's passes keep their pace without a sleep per access.
    uint64_t start = con.clock->now_us();
    uint64_t wait = uint64_t{milliseconds} * 1000 + dac_take_debt(con.table);
    // A delay ends one length after the last one was due, so that the time
    // spent drawing between delays does not add up over a show and its
    // length is that of its delays. A program more than one delay behind
    // (a key wait, a window too small, a terminal that fell behind) starts
    // afresh instead of rushing through delays to catch up.
    const bool on_time = con.paced && start <= con.last_deadline_us + wait;
    uint64_t deadline = (on_time ? con.last_deadline_us : start) + wait;
    con.paced = true;
    con.last_deadline_us = deadline;
    flush_frame();
    // On a slow link a picture's hold counts from when the terminal showed
    // the picture, as the answers tell, not from when it was sent: at 1,200
    // bytes a second a picture takes seconds to arrive.
    if (milliseconds >= hold_ms && link_unshown(con.line)) {
        const uint64_t shown = wait_until_shown(most_hold_wait_us);
        if (shown + wait > deadline) con.last_deadline_us = deadline = shown + wait;
    }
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
    if (con.observer) con.observer->on_delay(milliseconds);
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
        int timeout = tokens_pending(con.lexer) ? static_cast<int>(tokens_wait_left(con.lexer)) : -1;
        const uint64_t before = now_us();
        if (read_some(timeout)) {
            // A refused character rings now, not with the next key.
            if (con.model.bells) flush_frame();
            continue;
        }
        if (tokens_pending(con.lexer)) {
            // The read came back before the token's wait was over (a signal,
            // a resize): the next read waits on, as the token's next byte may
            // still come. A device that does not wait at all is waited out a
            // slice at a time instead.
            if (now_us() - before < 1000) {
                const unsigned left = tokens_wait_left(con.lexer);
                con.clock->sleep_us(uint64_t{left < feed_slice_ms ? left : feed_slice_ms} * 1000);
                pass_time();
            }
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
    if (con.observer) con.observer->on_port_out(port, value);
    dac_port_out(con.table, port, value);
}

uint8_t port_in(uint16_t port) {
    uint8_t value = dac_port_in(con.table, port);
    if (con.observer) con.observer->on_port_in(port, value);
    return value;
}

void con_observe(con_observer *o) {
    con.observer = o;
}
