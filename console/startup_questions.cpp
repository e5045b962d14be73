// The start-up rounds: questions from the profile's table, one wait per
// round, the answers read from the terminal's tokens apart from the keys
// typed meanwhile.
#include "console/startup_questions.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "console/answers.h"
#include "console/clock.h"
#include "console/terminal_change.h"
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

int64_t now_ms() {
    return int64_t(monotonic_us() / 1000);
}

// What a handler reads on from, should a signal come during the rounds.
void tell_handlers(const startup_result &r) {
    tty.lexer_marker = r.reader.lexer.marker;
    tty.lexer_state = sig_atomic_t(r.reader.lexer.state);
}

// Sends one round and reads until the primary device attributes answer it
// or the time is up. Answers that come later (a slow link) reach the
// console's reader, which drops them.
terminal_answers ask_round(startup_result &r, int fd, const std::string &questions) {
    r.reader.answers = terminal_answers{};
    const terminal_answers &answers = r.reader.answers;
    bool asked;
    {
        // A question cut in the middle (a DCS without its end) would swallow
        // what the terminal is sent next.
        terminal_change change;
        asked = write_all(fd, questions.data(), questions.size(), answer_wait_ms);
    }
    if (!asked) {
        // Part of the round may still reach the terminal, and its answers come late.
        r.answers.how = start_answers::late;
        return answers;
    }
    ++r.answers.owed;
    tty.answers_until_ms = now_ms() + late_answer_ms;
    tty.answers_owed = tty.answers_owed + 1;
    const int64_t give_up = now_ms() + answer_wait_ms;
    while (!answers.primary) {
        int64_t left = give_up - now_ms();
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, int(left)) <= 0) continue;
        unsigned char bytes[512];
        ssize_t n = read(fd, bytes, sizeof bytes);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) break;
        const unsigned before = r.reader.attributes;
        answers_feed(r.reader, bytes, size_t(n), tty_note_token);
        const unsigned came = r.reader.attributes - before;
        r.answers.owed = came < r.answers.owed ? r.answers.owed - came : 0;
        tell_handlers(r);
    }
    if (!answers.primary) r.answers.how = start_answers::late;
    return answers;
}

// The terminal's palette, read; then whether a set takes, with colour 0
// set back at once. Any question left unanswered keeps the redraw.
bool ask_palette(startup_result &r, int fd) {
    const terminal_colours read = ask_round(r, fd, colour_questions() + "\x1b[c").colours;
    for (bool known : read.known)
        if (!known) return false;
    const terminal_colours after = ask_round(r, fd, palette_probe(read) + "\x1b[c").colours;
    const std::string undo = palette_probe_undo(read);
    write_all(fd, undo.data(), undo.size(), answer_wait_ms);
    if (!palette_probe_took(read, after)) return false;
    r.palette = read;
    return true;
}

}  // namespace

void startup_ask(startup_result &r, int fd, const term_profile &guess, const term_environment &env) {
    answers_reset(r.reader);
    r.profile = guess;
    r.answers = start_answers{};
    const std::string first = first_round_questions(guess);
    if (first.empty()) return;
    r.answers.how = start_answers::on_time;
    const terminal_answers who = ask_round(r, fd, first);
    term_profile profile = term_profile_identified(guess, who, env);
    // A terminal that said nothing at all is asked nothing more.
    const std::string second = who.primary ? second_round_questions(profile) : "";
    if (!second.empty()) term_profile_apply(profile, ask_round(r, fd, second));
    // The palette is driven only where cells are otherwise drawn in 24 bits:
    // elsewhere the nearest-colour redraw stays as it is.
    if (who.primary && profile.asks_palette && profile.depth == colour_depth::direct24)
        profile.palette_fades = r.palette_known = ask_palette(r, fd);
    r.profile = profile;
    // A token begun and not ended is the console's to finish: an answer's
    // first bytes, or an Esc typed alone.
    answers_finish(r.reader);
    tell_handlers(r);
    r.answers.heard = r.reader.heard > 0;
    if (r.answers.how == start_answers::on_time) r.answers.owed = 0;
}

void startup_round_trip(startup_result &r, int fd) {
    ask_round(r, fd, "\x1b[c");
    answers_finish(r.reader);
}

size_t startup_take_early_input(startup_result &r, unsigned char *buffer, size_t cap) {
    size_t left = r.reader.key_length - r.early_given, n = left < cap ? left : cap;
    std::memcpy(buffer, r.reader.keys + r.early_given, n);
    r.early_given += n;
    return n;
}
