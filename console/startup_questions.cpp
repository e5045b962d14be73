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
#include "console/tty_input.h"
#include "console/tty_output.h"

namespace {

// How long a round may hold the program up when nothing answers it; a
// terminal that answers costs only its answer's way back.
const int answer_wait_ms = 100;

// What was typed during the rounds, handed out before anything new is read.
unsigned char early_input[4096];
size_t early_length = 0, early_given = 0;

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
    if (!write_all(fd, questions.data(), questions.size(), answer_wait_ms)) return reader.answers;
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
        answers_feed(reader, bytes, size_t(n));
    }
    answers_finish(reader);
    keep_typed(reader.keys);
    return reader.answers;
}

}  // namespace

term_profile startup_ask(int fd, const term_profile &guess, const term_environment &env) {
    const std::string first = first_round_questions(guess);
    if (first.empty()) return guess;
    const terminal_answers who = ask_round(fd, first);
    term_profile profile = term_profile_identified(guess, who, env);
    // A terminal that said nothing at all is asked nothing more.
    const std::string second = who.primary ? second_round_questions(profile) : "";
    if (!second.empty()) term_profile_apply(profile, ask_round(fd, second));
    return profile;
}

void startup_round_trip(int fd) {
    ask_round(fd, "\x1b[c");
}

size_t startup_take_early_input(unsigned char *buffer, size_t cap) {
    size_t left = early_length - early_given, n = left < cap ? left : cap;
    std::memcpy(buffer, early_input + early_given, n);
    early_given += n;
    return n;
}
