// Many reqform runs in one directory, each at its last box, get their last
// Enter at the same moment; their records then reach the one request file
// together. The file must end with every record whole, none interleaved.
//   concurrency_soak [RUNS]   (default 32)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/soak.h"

namespace {

const char usage[] = "[RUNS]";

// Each run's answers differ in every line, so a record's bytes say whose it is.
void typed_for(int run, std::string (&typed)[ANSWER_COUNT]) {
    const std::string n = std::to_string(run);
    // The run number goes into the eight text answers, and the boxes follow its remainders: run 4
    // is even, so it leaves answer 8 empty and fills 9, and of the last three it fills only 11, as
    // 4 % 3 is 1.
    const std::string base[ANSWER_COUNT] = {
        "runner" + n,           "Run Number " + n,  "run" + n + "@example.org", "board " + n,
        "555-01" + n,           "line one of " + n, "line two of " + n,         "line three of " + n,
        run % 2 ? "x" : "",     run % 2 ? "" : "x", run % 3 == 0 ? "x" : "",    run % 3 == 1 ? "x" : "",
        run % 3 == 2 ? "x" : ""};
    for (size_t q = 0; q < ANSWER_COUNT; ++q) typed[q] = base[q];
}

}  // namespace

int main(int argc, char **argv) {
    const int runs = count_argument(argc, argv, 1, 32, usage);
    scratch_dir dir("soak-concurrency");

    // The start gate: each thread counts itself in and waits for go, which main sets once the
    // count reaches runs.
    std::atomic<int> at_last_box{0}, failures{0};
    std::atomic<bool> go{false};
    // One element per run, sized beforehand and written only by that run's thread, so no lock is
    // needed; main reads them after the joins.
    std::vector<std::string> why(static_cast<size_t>(runs));
    using steady = std::chrono::steady_clock;
    std::vector<steady::time_point> enter_at(static_cast<size_t>(runs)), ended_at(static_cast<size_t>(runs));
    std::vector<std::thread> threads;
    for (int run = 0; run < runs; ++run) {
        // run is captured by value, as the loop goes on changing the variable while the thread is
        // at work.
        threads.emplace_back([&, run] {
            std::string typed[ANSWER_COUNT];
            typed_for(run, typed);
            session_options o;
            o.argv = {REQFORM_FAST_PATH};
            o.cwd = dir.path;
            terminal_session s(o);
            bool ready = answer_questions(s, typed, 0, ANSWER_COUNT - 1) &&
                         wait_for_question(s, ANSWER_COUNT - 1, 20000);
            // Typed without its Enter, which is held back until go.
            if (ready) s.type(typed[ANSWER_COUNT - 1]);
            // Counted even when the run failed to get there, or main would wait for it forever.
            ++at_last_box;
            // Keep reading the program's output while the others catch up.
            while (!go) s.pump(2);
            if (!ready) {
                why[size_t(run)] = with_screen("the last box never came", s);
            } else {
                s.type("\r");
                enter_at[size_t(run)] = steady::now();
                bool ended = s.wait_exit(60000);
                ended_at[size_t(run)] = steady::now();
                if (!ended)
                    why[size_t(run)] = with_screen("still running a minute after its last Enter", s);
                else if (s.exit_code() != 0)
                    why[size_t(run)] = "ended with status " + std::to_string(s.exit_code());
                else
                    why[size_t(run)] = left_behind(s);
            }
            if (!why[size_t(run)].empty()) ++failures;
        });
    }
    while (at_last_box < runs) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Each thread sees this after its current pump, so the Enters fall close together but not at
    // one instant; the spread printed below shows how close.
    go = true;
    for (std::thread &t : threads) t.join();
    auto spread_ms = [](const std::vector<steady::time_point> &t) {
        auto [first, last] = std::minmax_element(t.begin(), t.end());
        return std::chrono::duration<double, std::milli>(*last - *first).count();
    };
    std::printf("last Enters typed within %.1f ms, programs ended within %.1f ms\n", spread_ms(enter_at),
                spread_ms(ended_at));
    for (int run = 0; run < runs; ++run)
        if (!why[size_t(run)].empty()) std::printf("run %d FAILED: %s\n", run, why[size_t(run)].c_str());

    // Every record whole, each one of ours, each exactly once, in any order.
    std::vector<std::string> expected;
    // Kept in run order, so a record's place in expected is its run number, which the count in
    // seen relies on.
    for (int run = 0; run < runs; ++run) {
        std::string typed[ANSWER_COUNT];
        typed_for(run, typed);
        answer_slots a;
        fill_answers(a, typed);
        expected.push_back(record_for(a));
    }
    const std::string bytes = read_file(request_file_in(dir));
    std::vector<int> seen(static_cast<size_t>(runs), 0);
    size_t at = 0;
    int records = 0;
    std::string file_problem;
    // Walks the file record by record: check_record judges the shape and sets end, and the bytes
    // up to there must equal one run's whole record. The first misfit stops the walk, because
    // after it the start of the next record is not known.
    while (at < bytes.size()) {
        size_t end = 0;
        std::string shape = check_record(bytes, at, &end);
        if (!shape.empty()) {
            file_problem = "record " + std::to_string(records + 1) + ": " + shape;
            break;
        }
        auto match = std::find(expected.begin(), expected.end(), bytes.substr(at, end - at));
        if (match == expected.end()) {
            file_problem = "record " + std::to_string(records + 1) + " is whole but no run typed it";
            break;
        }
        ++seen[size_t(match - expected.begin())];
        ++records;
        at = end;
    }
    // Stops at the first run whose count is not 1, and is skipped when the walk already failed,
    // since the counts are then incomplete. 0 means a lost record, 2 one written twice.
    for (int run = 0; run < runs && file_problem.empty(); ++run)
        if (seen[size_t(run)] != 1)
            file_problem = "run " + std::to_string(run) + "'s record is there " +
                           std::to_string(seen[size_t(run)]) + " times";
    if (!file_problem.empty()) {
        std::printf("request file FAILED: %s\n", file_problem.c_str());
        // The file counts as one failure beside those of the runs, so it alone is enough to make
        // the exit status 1.
        ++failures;
    }
    std::printf("concurrency: %d runs finished together, file holds %d whole records of %d, %d failures\n",
                runs, records, runs, failures.load());
    return failures == 0 ? 0 : 1;
}
