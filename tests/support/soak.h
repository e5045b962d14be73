// What the soak programs share: trials run side by side on threads, the
// checks of what a program left behind, and the shape of a request record.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>

#include "reqform/questions.h"
#include "tests/harness/terminal_session.h"
#include "tests/support/scratch_dir.h"

// The number argv[index] gives, or fallback when it is missing; a word that
// is not a positive number ends the program with a usage line.
int count_argument(int argc, char **argv, int index, int fallback, const char *usage);

// Runs job(0) .. job(count - 1) on up to `jobs` threads, in that order of
// starting. A job returns an empty string when its trial passed, otherwise
// what went wrong; the failures are printed as they come. Returns how many
// failed.
int run_trials(int count, int jobs, const std::function<std::string(int)> &job);

// Threads to use when the command line does not say: every core, and at
// least two, since most of a trial is waiting on a program's pauses.
int default_jobs();

bool file_exists(const std::string &path);
std::string read_file(const std::string &path);  // empty when missing
void write_file(const std::string &path, const std::string &bytes);

// After the program has ended: what is wrong with the terminal and the
// processes it left, or an empty string. Covers the pty's modes, the cursor,
// the pen, and the process group (no process of ours may be left in it).
std::string left_behind(const terminal_session &s);

// Appends a one-line description of where the screen stood, for reports.
std::string with_screen(const std::string &why, const terminal_session &s);

// reqform's request file name in a directory.
std::string request_file_in(const scratch_dir &dir);

// The record reqform appends for these answers, built by its own code.
std::string record_for(const answer_slots &answers);

// One plain answer per question (in asking order), for the tests that fill
// the whole form and then look for its record.
extern const std::string answers_typed[ANSWER_COUNT];

// Answer slots filled from one typed answer per question (in asking order),
// as the field editor stores them when only plain characters are typed.
void fill_answers(answer_slots &answers, const std::string (&typed)[ANSWER_COUNT]);

// Checks that bytes[at..] begins with one well-formed request record: every
// fixed text in its place, CR LF line breaks only, and every answer no longer
// than its field accepts. On success sets *end to the first byte after it.
// Returns an empty string, or what is wrong and where.
std::string check_record(const std::string &bytes, size_t at, size_t *end);

// Waits until question q (0-based, asking order) waits at its field with its
// prompt shown.
bool wait_for_question(terminal_session &s, size_t q, int timeout_ms);

// Answers questions [first, last) with the given text and Enter each, as
// soon as each field waits. False when a question never came.
bool answer_questions(terminal_session &s, const std::string (&typed)[ANSWER_COUNT], size_t first,
                      size_t last);

// Random numbers for one trial: seeded from the run's seed and the trial's
// index, so that a failing trial can be run again alone.
std::mt19937_64 trial_random(uint64_t seed, int trial);
int random_between(std::mt19937_64 &r, int low, int high);  // both ends included

// The run's seed: argv[index] when given, otherwise from the clock.
uint64_t seed_argument(int argc, char **argv, int index);
