// The start-up rounds: questions from the profile's table, one wait per
// round, the answers read apart from the keys typed meanwhile.
#include "console/startup_questions.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "console/answers.h"
#include "console/clock.h"
#include "console/palette.h"
#include "console/signals.h"
#include "console/terminal_state.h"
#include "console/tty_input.h"
#include "console/tty_output.h"

namespace {

// How long a round may hold the program up when nothing answers it; a
// terminal that answers costs only its answer's way back.
const int answer_wait_ms = 100;

// How long after the questions their answers may still come, over the
// slowest link worth waiting for; later the program does not wait, it only
// drops what is already there.
const int64_t late_answer_ms = 2000;

// How long the give-back's last question is waited for at the least.
const int64_t last_answer_patience_ms = 500;

// What was typed during the rounds, handed out before anything new is read.
unsigned char early_input[4096];
size_t early_length = 0, early_given = 0;

// The colours the terminal answered, once every question was answered and
// a set took.
terminal_colours palette_read{};
bool palette_known = false;
// A round ended without its device-attributes answer.
bool answers_late = false;
// Then every answer owed came, later.
bool late_answers_came = false;

int64_t now_ms() {
    return int64_t(monotonic_us() / 1000);
}

void keep_typed(const std::string &keys) {
    size_t room = sizeof early_input - early_length, n = keys.size() < room ? keys.size() : room;
    std::memcpy(early_input + early_length, keys.data(), n);
    early_length += n;
}

// Sends one round and reads until the primary device attributes answer it
// or the time is up. Answers that come later (a slow link) reach the key
// decoder, which drops them.
terminal_answers ask_round(int fd, const std::string &questions) {
    answer_reader reader;
    bool asked;
    {
        // A question cut in the middle (a DCS without its end) would swallow
        // what the terminal is sent next.
        terminal_change change;
        asked = write_all(fd, questions.data(), questions.size(), answer_wait_ms);
    }
    if (!asked) {
        // Part of the round may still reach the terminal, and its answers come late.
        answers_late = true;
        return reader.answers;
    }
    tty.round_give_up_ms = now_ms() + late_answer_ms;
    tty.round_matched = 0;
    tty.round_open = tty.round_open + 1;
    const int64_t give_up = now_ms() + answer_wait_ms;
    while (!reader.answers.primary) {
        int64_t left = give_up - now_ms();
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, int(left)) <= 0) continue;
        unsigned char bytes[512];
        ssize_t n = read(fd, bytes, sizeof bytes);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) break;
        tty_track_paste(bytes, size_t(n));  // read is begun
        startup_watch(bytes, size_t(n));
        answers_feed(reader, bytes, size_t(n));
    }
    answers_finish(reader);
    keep_typed(reader.keys);
    if (!reader.answers.primary) answers_late = true;
    return reader.answers;
}

// The colour answers of a round, as the terminal sent them.
terminal_colours colours_answered(const terminal_answers &a) {
    terminal_colours read{};
    for (const std::string &body : a.os_commands) {
        const std::string reply = "\x1b]" + body + "\a";
        parse_colour_replies(reply.data(), reply.size(), read);
    }
    return read;
}

// The terminal's palette, read; then whether a set takes, with colour 0
// set back at once. Any question left unanswered keeps the redraw.
bool ask_palette(int fd) {
    const terminal_colours read = colours_answered(ask_round(fd, colour_questions() + "\x1b[c"));
    for (bool known : read.known)
        if (!known) return false;
    const terminal_colours after = colours_answered(ask_round(fd, palette_probe(read) + "\x1b[c"));
    const std::string undo = palette_probe_undo(read);
    write_all(fd, undo.data(), undo.size(), answer_wait_ms);
    if (!palette_probe_took(read, after)) return false;
    palette_read = read;
    palette_known = true;
    return true;
}

}  // namespace

bool startup_palette(terminal_colours &read) {
    if (palette_known) read = palette_read;
    return palette_known;
}

term_profile startup_ask(int fd, const term_profile &guess, const term_environment &env) {
    const std::string first = first_round_questions(guess);
    if (first.empty()) return guess;
    const terminal_answers who = ask_round(fd, first);
    term_profile profile = term_profile_identified(guess, who, env);
    // A terminal that said nothing at all is asked nothing more.
    const std::string second = who.primary ? second_round_questions(profile) : "";
    if (!second.empty()) term_profile_apply(profile, ask_round(fd, second));
    // The palette is driven only where cells are otherwise drawn in 24 bits:
    // elsewhere the nearest-colour redraw stays as it is.
    if (who.primary && profile.asks_palette && profile.depth == colour_depth::direct24)
        profile.palette_fades = ask_palette(fd);
    return profile;
}

void startup_round_trip(int fd) {
    ask_round(fd, "\x1b[c");
}

bool startup_answers_late() {
    return answers_late;
}

bool startup_late_answers_came() {
    return late_answers_came;
}

void startup_owe_answers(unsigned count) {
    tty.round_give_up_ms = now_ms() + late_answer_ms;
    tty.round_open = tty.round_open + sig_atomic_t(count);
}

// The device attributes answer: CSI, "?", digits and semicolons, "c". Any
// other byte starts the match afresh (an ESC as its first byte).
void startup_watch(const unsigned char *bytes, size_t count) {
    for (size_t i = 0; i < count && tty.round_open; ++i) {
        unsigned char b = bytes[i];
        int matched = tty.round_matched;
        if ((matched == 0 && b == 0x1b) || (matched == 1 && b == '[') || (matched == 2 && b == '?')) {
            tty.round_matched = matched + 1;
        } else if (matched == 3 && ((b >= '0' && b <= '9') || b == ';')) {
            // still in the parameters
        } else if (matched == 3 && b == 'c') {
            tty.round_open = tty.round_open - 1;
            tty.round_matched = 0;
            if (tty.round_open == 0 && answers_late) late_answers_came = true;
        } else {
            tty.round_matched = b == 0x1b ? 1 : 0;
        }
    }
}

// One byte at a time, so that nothing typed after the answer is taken from
// the shell. Questions in output the kernel threw away (an interrupt key
// flushes it) are never answered, so counting answers alone would wait out
// the whole time: one last question whose answer no other has, the cursor
// position report, marks the end instead, as terminals answer in order. A
// frame cut in a sequence is cancelled first, so that the question is one.
void startup_drop_late_answers() {
    // Asked only while answers are still waited for: once that time is
    // over, its own answer could come after the wait and reach the shell.
    bool marked = false;
    if (tty.round_open && !tty.hung_up && now_ms() < tty.round_give_up_ms) {
        static const char last[] = "\x18\x1b[6n";
        const size_t skip = tty.frame_cut ? 0 : 1;
        marked = write_all(tty.fd, last + skip, sizeof last - 1 - skip, 100);
        const int64_t least = now_ms() + last_answer_patience_ms;
        if (marked && tty.round_give_up_ms < least) tty.round_give_up_ms = least;
    }
    int report = 0;  // of ESC [ digits ; digits R, the part matched
    while ((marked || tty.round_open) && !tty.hung_up) {
        int64_t left = tty.round_give_up_ms - now_ms();
        pollfd p{tty.fd, POLLIN, 0};
        if (poll(&p, 1, left > 0 ? int(left) : 0) <= 0) break;
        unsigned char byte;
        ssize_t n = read(tty.fd, &byte, 1);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) break;
        startup_watch(&byte, 1);
        if (!marked) continue;
        const bool digit = byte >= '0' && byte <= '9';
        if (report == 5 && byte == 'R') break;
        if ((report == 0 && byte == 0x1b) || (report == 1 && byte == '[') || (report == 2 && digit) ||
            (report == 4 && digit))
            ++report;
        else if (report == 3 && byte == ';')
            report = 4;
        else if (!((report == 3 || report == 5) && digit))
            report = byte == 0x1b ? 1 : 0;
    }
    tty.round_open = 0;
}

size_t startup_take_early_input(unsigned char *buffer, size_t cap) {
    size_t left = early_length - early_given, n = left < cap ? left : cap;
    std::memcpy(buffer, early_input + early_given, n);
    early_given += n;
    return n;
}
