// Feeds reqform random keystrokes in a pty: printable keys, control codes,
// lone and broken escapes, unknown sequences, good and bad UTF-8, long
// pastes, and keys while a fade runs. Every run must end, leave the terminal
// as it was and, when it completes, append exactly one well-formed record.
//   garbage_soak [RUNS [JOBS [SEED]]]   (default 200 runs)
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/soak.h"

namespace {

const char usage[] = "[RUNS [JOBS [SEED]]]";

const char *const known_sequences[] = {
    "\x1b[A",   "\x1b[B",    "\x1b[C",    "\x1b[D",    "\x1b[H",  "\x1b[F",  "\x1bOP",
    "\x1bOQ",   "\x1bOH",    "\x1b[2~",   "\x1b[3~",   "\x1b[5~", "\x1b[6~", "\x1b[15~",
    "\x1b[24~", "\x1b[1;5C", "\x1b[1;2A", "\x1b[3;5~", "\x1b[[A", "\x1bOA",
};
const char *const unknown_sequences[] = {
    "\x1b[99~",
    "\x1b[?1;2c",
    "\x1b]0;a title\x07",
    "\x1b[200~pasted\x1b[201~",
    "\x1b[1;2;3;4;5;6;7;8;9;10;11;12Z",
    "\x1bP1$r0m\x1b\\",
    "\x1b[<0;12;5M",
    "\x1b[M !!",
    "\x1bx",
    "\x1b\x1b[A",
    "\x1b[I",
    "\x1b[O",
    "\x1b[0n",
};
const char *const broken_sequences[] = {"\x1b[", "\x1b[1;", "\x1bO", "\x1b[12", "\x1b[1;5", "\x1b]0;no end"};
const char *const good_utf8[] = {
    "\xc3\xa9",         "\xc3\xbc", "\xe2\x82\xac", "\xe2\x96\x91", "\xe6\x97\xa5\xe6\x9c\xac",
    "\xf0\x9f\x98\x80", "\xc2\xa0", "\xe2\x94\x80"};
const char *const bad_utf8[] = {"\xff",     "\xc3",         "\xe2\x82",
                                "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80",
                                "\x80\xbf", "\xfe\xfe",     "\xf0\x9f\x98"};

template <size_t N>
const char *pick(std::mt19937_64 &r, const char *const (&table)[N]) {
    return table[size_t(random_between(r, 0, int(N) - 1))];
}

std::string printable(std::mt19937_64 &r, int count) {
    std::string s;
    for (int i = 0; i < count; ++i) s += char(random_between(r, 32, 126));
    return s;
}

// One burst of keys. Enter (13) comes now and then, so the form moves on
// through its fields while the garbage lasts; Ctrl-C only when the run
// allows a break.
std::string burst(std::mt19937_64 &r, bool breaks, bool *lone_escape) {
    *lone_escape = false;
    switch (random_between(r, 0, 11)) {
    case 0:
    case 1: return printable(r, random_between(r, 1, 12));
    case 2: {
        static const char controls[] = {0, 1, 2, 4, 7, 8, 9, 10, 11, 12, 14, 17, 19, 21, 22, 26, 28, 31, 127};
        std::string s(1, controls[random_between(r, 0, int(sizeof controls) - 1)]);
        if (breaks && random_between(r, 0, 25) == 0) s = "\x03";
        return s;
    }
    case 3: *lone_escape = true; return "\x1b";
    case 4: return pick(r, known_sequences);
    case 5: return pick(r, unknown_sequences);
    case 6: *lone_escape = true; return pick(r, broken_sequences);
    case 7: return pick(r, good_utf8);
    case 8: return pick(r, bad_utf8);
    case 9: return "\r";
    case 10: return "\x7f";
    default: {
        // A paste: a long run of everything, with no pause inside it.
        std::string s;
        int length = random_between(r, 100, 1500);
        while (int(s.size()) < length) {
            bool ignored;
            int k = random_between(r, 0, 9);
            s += k < 6 ? printable(r, random_between(r, 5, 40)) : burst(r, false, &ignored);
        }
        return s;
    }
    }
}

struct run_tally {
    std::atomic<int> completed{0}, broken{0};
};

std::string printable_keys(const std::string &keys) {
    std::string out;
    char hex[8];
    for (unsigned char c : keys) {
        if (c >= 32 && c < 127 && c != '\\') {
            out += char(c);
        } else {
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out;
}

std::string one_run(int index, uint64_t seed, run_tally &tally) {
    std::mt19937_64 r = trial_random(seed, index);
    // Most runs complete; one in eight may type a Ctrl-C somewhere.
    const bool breaks = random_between(r, 0, 7) == 0;
    scratch_dir dir("soak-garbage");
    session_options o;
    o.argv = {REQFORM_PATH};
    o.cwd = dir.path;
    terminal_session s(o);

    // Garbage goes only to a program that holds the terminal in its own
    // modes: before it has set them, and after it has given them back, a
    // Ctrl-\ is the shell's quit key and ends it as it would end any program.
    auto holds_terminal = [&] { return s.termios_state() != s.initial_termios_state(); };
    if (!s.wait_until(holds_terminal, 5000)) return with_screen("never took the terminal", s);
    // Typing starts at once, into the first fade, and goes on through the
    // fades that the Enters inside the garbage bring on, up to the thank-you
    // picture: from there on nothing reads a key, and the pty's input queue
    // would fill up and keep the rest until the program ends.
    auto form_open = [&] {
        return s.exit_code() < 0 && holds_terminal() && !s.screen_contains("ohkay bitch");
    };
    std::string typed;
    const int bursts = random_between(r, 10, 120);
    for (int b = 0; b < bursts && form_open(); ++b) {
        bool lone_escape;
        std::string keys = burst(r, breaks, &lone_escape);
        for (size_t at = 0; at < keys.size() && form_open(); at += 256) {
            typed += keys.substr(at, 256);
            s.type(keys.substr(at, 256));
        }
        s.pump(lone_escape ? random_between(r, 0, 120) : random_between(r, 0, 25));
    }
    // Then Enter, slower than an Esc's wait, until the thank-you picture shows.
    for (int i = 0; i < 100 && form_open(); ++i) {
        s.type("\r");
        typed += "\r";
        s.pump(70);
    }
    auto failed = [&](const std::string &why) {
        const std::string keys_file = "/tmp/garbage-soak-run-" + std::to_string(index) + ".keys";
        write_file(keys_file, typed);
        return with_screen(
            why + " (keys in " + keys_file + ": " + printable_keys(typed.substr(0, 200)) + "...)", s);
    };
    if (!s.wait_exit(30000)) return failed("hung: still running 30 s after the last field");

    std::string why = left_behind(s);
    const std::string file = request_file_in(dir);
    const std::string bytes = read_file(file);
    size_t end = 0;
    std::string shape = file_exists(file) ? check_record(bytes, 0, &end) : "no request file";
    if (shape.empty() && end != bytes.size())
        shape = "more than one record: " + std::to_string(bytes.size()) + " bytes";
    if (s.exit_code() == 0) {
        if (!shape.empty()) why += "a completed run's file: " + shape + "; ";
        ++tally.completed;
    } else if (s.exit_code() == 128 + 2 && breaks) {
        // A break may land after the record (the last fade runs after it).
        if (file_exists(file) && !shape.empty()) why += "a broken-off run's file: " + shape + "; ";
        ++tally.broken;
    } else {
        why += "ended with status " + std::to_string(s.exit_code()) + "; ";
    }
    return why.empty() ? "" : failed(why);
}

}  // namespace

int main(int argc, char **argv) {
    const int runs = count_argument(argc, argv, 1, 200, usage);
    const int jobs = count_argument(argc, argv, 2, default_jobs(), usage);
    const uint64_t seed = seed_argument(argc, argv, 3);
    std::printf("garbage soak: %d runs on %d threads, seed %llu\n", runs, jobs,
                static_cast<unsigned long long>(seed));
    std::fflush(stdout);
    run_tally tally;
    int failures = run_trials(runs, jobs, [&](int i) { return one_run(i, seed, tally); });
    std::printf("garbage: %d runs, %d completed with one record, %d ended by break, %d failures\n", runs,
                tally.completed.load(), tally.broken.load(), failures);
    return failures == 0 ? 0 : 1;
}
