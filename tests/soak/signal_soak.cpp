// Ends both programs with every signal whose default action ends a process
// (SIGPIPE aside: the programs ignore it, so that a closed standard output
// ends only that output) at random moments of their runs in a pty, and
// checks every time that the terminal, the processes and the request file
// are left as they must be, and that the program died of that signal.
//   signal_soak [MOMENTS [JOBS [SEED]]]
// MOMENTS per signal and program (default 20), so 48 x MOMENTS trials.
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/disk_audio.h"
#include "tests/support/soak.h"

namespace {

const char usage[] = "[MOMENTS [JOBS [SEED]]]";
struct named_signal {
    const char *name;
    int number;
};

// The real-time ones are numbered at run time by the C library.
const std::vector<named_signal> &signals() {
    static const std::vector<named_signal> all = {
        {"SIGINT", SIGINT},     {"SIGTERM", SIGTERM},         {"SIGHUP", SIGHUP},
        {"SIGQUIT", SIGQUIT},   {"SIGILL", SIGILL},           {"SIGTRAP", SIGTRAP},
        {"SIGABRT", SIGABRT},   {"SIGBUS", SIGBUS},           {"SIGFPE", SIGFPE},
        {"SIGUSR1", SIGUSR1},   {"SIGSEGV", SIGSEGV},         {"SIGUSR2", SIGUSR2},
        {"SIGALRM", SIGALRM},   {"SIGSTKFLT", SIGSTKFLT},     {"SIGXCPU", SIGXCPU},
        {"SIGXFSZ", SIGXFSZ},   {"SIGVTALRM", SIGVTALRM},     {"SIGPROF", SIGPROF},
        {"SIGIO", SIGIO},       {"SIGPWR", SIGPWR},           {"SIGSYS", SIGSYS},
        {"SIGRTMIN", SIGRTMIN}, {"SIGRTMIN+7", SIGRTMIN + 7}, {"SIGRTMAX", SIGRTMAX},
    };
    return all;
}

enum class program { reqform, infoview };

struct trial {
    program which;
    int signal_number;
    int moment;  // which kind of moment (see the two runners)
};

// A record of an earlier run, so "untouched" is checked against bytes that
// are there, with the old Ctrl-Z end that must stay.
std::string earlier_contents() {
    answer_slots a;
    const std::string earlier[ANSWER_COUNT] = {"first", "", "", "", "", "", "", "", "", "x", "", "", "x"};
    fill_answers(a, earlier);
    return record_for(a) + "\x1a";
}

// Half the trials stop reading the terminal for a moment first, as a slow
// link does: the program then sits in a write with half a frame sent when
// the signal comes, and must still give the terminal back whole.
void maybe_stall(std::mt19937_64 &r, std::string &where) {
    if (r() % 2) return;
    int ms = random_between(r, 30, 150);
    where += ", output unread for " + std::to_string(ms) + " ms";
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Died of the signal, so the status says which; or done before it came.
bool exit_is(const terminal_session &s, int signal_number) {
    return s.exit_code() == 128 + signal_number || s.exit_code() == 0;
}

// reqform's moments: 0 during the first fade, 1 while a field waits, 2 in
// the middle of typing an answer, 3 in the fades after the last answer,
// 4 during the thank-you hold, 5 around the record's write at the end.
const int reqform_moments = 6;
const char *const reqform_moment_names[reqform_moments] = {"first fade",    "field waits", "typing",
                                                           "fade to white", "hold",        "record written"};

std::string run_reqform(const trial &t, std::mt19937_64 &r) {
    scratch_dir dir("soak-signal-reqform");
    const bool had_file = r() % 2 == 0;
    const std::string before = had_file ? earlier_contents() : "";
    if (had_file) write_file(request_file_in(dir), before);

    session_options o;
    o.argv = {REQFORM_PATH};
    o.cwd = dir.path;
    terminal_session s(o);

    const int kind = t.moment;
    std::string where = reqform_moment_names[kind];
    if (kind == 0) {
        s.pump(random_between(r, 0, 250));
    } else if (kind == 1 || kind == 2) {
        size_t q = size_t(random_between(r, 0, ANSWER_COUNT - 1));
        where += " at question " + std::to_string(q + 1);
        if (!answer_questions(s, answers_typed, 0, q) || !wait_for_question(s, q, 10000))
            return with_screen(where + ": question never came", s);
        if (kind == 1) {
            s.pump(random_between(r, 0, 300));
        } else {
            // Keys go one by one with the signal between two of them.
            const std::string keys = "typing-" + std::to_string(q);
            int upto = random_between(r, 1, int(keys.size()) - 1);
            for (int i = 0; i < upto; ++i) {
                s.type(keys.substr(size_t(i), 1));
                s.pump(random_between(r, 0, 15));
            }
        }
    } else {
        if (!answer_questions(s, answers_typed, 0, ANSWER_COUNT))
            return with_screen(where + ": a question never came", s);
        if (kind == 3) {
            s.pump(random_between(r, 0, 600));
        } else if (kind == 4) {
            // Within the 4500 ms hold: the record comes only after it and
            // two more fades, so a signal here must leave the file alone.
            s.pump(random_between(r, 600, 4500));
        } else {
            if (!s.wait_until([&] { return s.text(1).compare(0, 22, "coding by jq of tarnix") == 0; }, 15000))
                return with_screen(where + ": the credit never came", s);
            s.pump(random_between(r, 0, 150));
        }
    }
    maybe_stall(r, where);
    s.send_signal(t.signal_number);
    if (!s.wait_exit(10000)) return with_screen(where + ": still running 10 s after the signal", s);

    std::string why = left_behind(s);
    if (!exit_is(s, t.signal_number)) why += "exit status " + std::to_string(s.exit_code()) + "; ";
    const bool exists = file_exists(request_file_in(dir));
    const std::string after = exists ? read_file(request_file_in(dir)) : "";
    answer_slots a;
    fill_answers(a, answers_typed);
    const std::string one_more = before + record_for(a);
    if (after != one_more && (after != before || exists != had_file))
        why += "the request file holds neither its old bytes nor one more whole record; ";
    // Only the end of a run may write; broken off earlier, nothing.
    if (kind < 5 && after != before) why += "a record was written before the form ended; ";
    if (s.exit_code() == 0 && after != one_more) why += "a completed run left no record; ";
    return why.empty() ? "" : with_screen(where + ": " + why, s);
}

// infoview's moments, as bands of milliseconds after the start: the sound
// line and the first roll-in, the pause and the second roll-in, the start of
// the typing, the first two bands again (most trials end early, since a show
// lasts 70 s), and anywhere later: the typing, the wipe and the credit.
const int infoview_moments = 5;
const int infoview_bands[infoview_moments][2] = {
    {0, 400}, {400, 2600}, {2600, 12000}, {0, 2600}, {12000, 70500}};

std::string run_infoview(const trial &t, std::mt19937_64 &r) {
    scratch_dir dir("soak-signal-infoview");
    // CI has no sound card.
    terminal_session s(infoview_with_disk_audio(INFOVIEW_PATH, dir.file("sound.raw"), dir.path));

    const int *band = infoview_bands[t.moment];
    const int at = random_between(r, band[0], band[1]);
    s.pump(at);
    std::string where = "at " + std::to_string(at) + " ms";
    maybe_stall(r, where);
    s.send_signal(t.signal_number);
    if (!s.wait_exit(10000)) return with_screen(where + ": still running 10 s after the signal", s);
    std::string why = left_behind(s);
    if (!exit_is(s, t.signal_number)) why += "exit status " + std::to_string(s.exit_code()) + "; ";
    return why.empty() ? "" : with_screen(where + ": " + why, s);
}

// About how long a trial can run, in ms: the show to its band's end; the
// form into its first fade, to a question, past its last answer into the
// fades, to the end of its hold, and to its record (its fades and hold come
// to 6.7 s, the answers to about a second).
int longest_ms(const trial &t) {
    if (t.which == program::infoview) return infoview_bands[t.moment][1];
    static const int reqform_ms[reqform_moments] = {250, 1500, 1500, 2000, 5500, 7500};
    return reqform_ms[t.moment];
}

}  // namespace

int main(int argc, char **argv) {
    const int moments = count_argument(argc, argv, 1, 20, usage);
    const int jobs = count_argument(argc, argv, 2, default_jobs(), usage);
    const uint64_t seed = seed_argument(argc, argv, 3);

    // SIGQUIT dumps core by default; the trials want its ending, not the files.
    rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);

    std::vector<trial> trials;
    // The kinds of moment rotate with the signal too, so that even a short
    // run meets every kind of reqform's moments and the early ones of
    // infoview's; one in five of infoview's is a late one.
    const int signal_count = int(signals().size());
    for (int k = 0; k < signal_count; ++k)
        for (int m = 0; m < moments; ++m) {
            const int number = signals()[size_t(k)].number;
            trials.push_back({program::reqform, number, (m * 4 + k) % reqform_moments});
            int late = infoview_moments - 1;
            trials.push_back({program::infoview, number, m % 5 == 4 ? late : (m + k) % late});
        }
    // The longest trials started first overlap the many short ones instead
    // of trailing after them.
    std::stable_sort(trials.begin(), trials.end(),
                     [](const trial &a, const trial &b) { return longest_ms(a) > longest_ms(b); });

    std::printf("signal soak: %zu trials on %d threads, seed %llu\n", trials.size(), jobs,
                static_cast<unsigned long long>(seed));
    std::fflush(stdout);
    std::vector<int> passed(2 * size_t(signal_count)), run(2 * size_t(signal_count));
    std::vector<char> ok(trials.size(), 0);
    run_trials(int(trials.size()), jobs, [&](int i) {
        const trial &t = trials[size_t(i)];
        std::mt19937_64 r = trial_random(seed, i);
        std::string why = t.which == program::reqform ? run_reqform(t, r) : run_infoview(t, r);
        if (why.empty()) ok[size_t(i)] = 1;
        const char *name = t.which == program::reqform ? "reqform" : "infoview";
        return why.empty() ? why : std::string(name) + " " + strsignal(t.signal_number) + " " + why;
    });

    int failures = 0;
    for (size_t i = 0; i < trials.size(); ++i) {
        size_t p = trials[i].which == program::reqform ? 0 : 1;
        size_t k = 0;
        while (signals()[k].number != trials[i].signal_number) ++k;
        ++run[p * size_t(signal_count) + k];
        passed[p * size_t(signal_count) + k] += ok[i];
        failures += !ok[i];
    }
    const char *names[2] = {"reqform", "infoview"};
    for (size_t p = 0; p < 2; ++p)
        for (size_t k = 0; k < size_t(signal_count); ++k)
            std::printf("%-8s %-10s %d/%d trials passed\n", names[p], signals()[k].name,
                        passed[p * size_t(signal_count) + k], run[p * size_t(signal_count) + k]);
    std::printf("signals: %zu/%zu trials passed\n", trials.size() - size_t(failures), trials.size());
    return failures == 0 ? 0 : 1;
}
