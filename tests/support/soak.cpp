// The soak programs' shared support: parallel trials, the checks of what a
// program leaves behind, and a request record's shape checked from its bytes.
#include "tests/support/soak.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "reqform/request_file.h"

// The word must be a number from end to end: "12x" leaves strtol stopped at the x and is refused,
// as are an empty word, 0 and anything over 100000. A number too large for a long comes back as
// LONG_MAX and fails the same upper bound, which also keeps the cast to int exact. A refusal ends
// the process with status 2, so callers get only usable values.
int count_argument(int argc, char **argv, int index, int fallback, const char *usage) {
    if (index >= argc) return fallback;
    char *end = nullptr;
    long n = std::strtol(argv[index], &end, 10);
    if (*argv[index] == '\0' || *end != '\0' || n < 1 || n > 100000) {
        std::fprintf(stderr, "usage: %s %s\n", argv[0], usage);
        std::exit(2);
    }
    return static_cast<int>(n);
}

// Base 0 lets the seed be written in decimal, in hex ("0x10" is 16) or in octal ("010" is 8).
uint64_t seed_argument(int argc, char **argv, int index) {
    if (index < argc) return std::strtoull(argv[index], nullptr, 0);
    return static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
}

// hardware_concurrency may return 0 when the count is not known; the lower bound of two covers
// that as well.
int default_jobs() {
    unsigned n = std::thread::hardware_concurrency();
    return n < 2 ? 2 : static_cast<int>(n);
}

int run_trials(int count, int jobs, const std::function<std::string(int)> &job) {
    // The workers share one counter: each next++ claims an index no other worker gets, so a slow
    // trial holds up only its own thread.
    std::atomic<int> next{0}, failed{0};
    std::mutex print;
    auto worker = [&] {
        for (int i = next++; i < count; i = next++) {
            std::string why;
            // An exception that left a thread's function would end the whole process, so it
            // becomes that trial's failure text instead.
            try {
                why = job(i);
            } catch (const std::exception &e) {
                why = std::string("exception: ") + e.what();
            }
            if (why.empty()) continue;
            ++failed;
            // Failures are printed in the order the trials finish, so the index in the line is
            // what tells them apart.
            std::lock_guard<std::mutex> hold(print);
            std::printf("trial %d FAILED: %s\n", i, why.c_str());
            std::fflush(stdout);
        }
    };
    std::vector<std::thread> threads;
    // Never more threads than trials: 3 trials with 8 jobs start 3 threads, and a count of 0
    // starts none and returns 0.
    for (int t = 0; t < jobs && t < count; ++t) threads.emplace_back(worker);
    // The workers hold references to this function's locals and to job, so all must be joined
    // before it returns.
    for (std::thread &t : threads) t.join();
    return failed;
}

bool file_exists(const std::string &path) {
    return access(path.c_str(), F_OK) == 0;
}

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::string &path, const std::string &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::string left_behind(const terminal_session &s) {
    std::string why;
    if (s.termios_state() != s.initial_termios_state())
        why += "pty modes not given back (" + s.termios_state() + " vs " + s.initial_termios_state() + "); ";
    if (!s.cursor_visible()) why += "cursor left hidden; ";
    if (!s.pen_is_default()) why += "pen left in colour; ";
    // A frame cut off between setting a scroll region and resetting it
    // would leave the shell scrolling inside a band of the window.
    const std::string &out = s.output();
    // npos stands for no region set; each later sequence ending in r overwrites it, so only the
    // last one in the output counts.
    size_t region = std::string::npos;
    for (size_t at = out.find("\x1b["); at != std::string::npos; at = out.find("\x1b[", at + 2)) {
        size_t end = out.find_first_not_of("0123456789;", at + 2);
        // No parameters means the r follows the bracket directly (end - at is 2), which resets the
        // region; "\x1b[5;20r" gives 6 and counts as set.
        if (end != std::string::npos && out[end] == 'r') region = end - at == 2 ? std::string::npos : at;
    }
    if (region != std::string::npos) why += "scroll region left set; ";
    // The program led its own process group; once it is reaped, any member
    // still answering is a process it started and left running.
    if (kill(-s.pid(), 0) == 0 || errno != ESRCH) why += "a process of its group is still running; ";
    return why;
}

std::string with_screen(const std::string &why, const terminal_session &s) {
    std::string rows;
    for (int row = 1; row <= 25; ++row) {
        std::string text = s.text(row);
        while (!text.empty() && text.back() == ' ') text.pop_back();
        if (!text.empty()) rows += "\n    " + std::to_string(row) + ": " + text;
    }
    return why + "; screen:" + (rows.empty() ? " blank" : rows);
}

std::string request_file_in(const scratch_dir &dir) {
    return dir.file(request_file_name);
}

std::string record_for(const answer_slots &answers) {
    char bytes[REQUEST_RECORD_CAP];
    size_t n = build_request(answers, bytes);
    return std::string(bytes, n);
}

// The order is that of the questions, not of the slots; fill_answers does the mapping through
// questions[q].slot.
const std::string answers_typed[ANSWER_COUNT] = {
    "sigowl",  "Ada Quill", "ada@example.org",
    "moonlit", "555-0123",  "24h",
    "2 nodes", "fidonet",   "x",
    "",        "x",         "",
    "",
};

void fill_answers(answer_slots &answers, const std::string (&typed)[ANSWER_COUNT]) {
    // The copies below bring no terminator of their own, so the bytes after each answer are zero
    // only because of this clearing.
    std::memset(answers, 0, sizeof answers);
    for (size_t q = 0; q < ANSWER_COUNT; ++q) {
        std::string text = typed[q].substr(0, size_t(questions[q].limit));
        std::memcpy(answers[questions[q].slot], text.data(), text.size());
    }
}

namespace {

// One piece of a record: fixed text, or an answer of the slot's field
// written with a width (a box: width 1, exactly one byte).
struct record_part {
    const char *text;  // null for an answer
    int slot;
    // The least number of bytes the answer takes up, padding included; slot and width are unused
    // for fixed text.
    size_t width;
};

// Line breaks stand as a bare LF here because check_record turns CR LF into LF before matching.
const record_part record_parts[] = {
    {".,z%@Q$ misc info $Q@%z,.\n\nhandle              : ", 0, 0},
    {nullptr, handle, 21},
    {"\nreal name           : ", 0, 0},
    {nullptr, first_name, 21},
    {"\ninet address        : ", 0, 0},
    {nullptr, email_address, 20},
    {"\nbbs name            : ", 0, 0},
    {nullptr, bbs_name, 20},
    {"\n.,z%@Q$ bbs info mang! $Q@%z,.\n\n", 0, 0},
    {nullptr, bbs_info_line_1, 17},
    {"\n", 0, 0},
    {nullptr, bbs_info_line_2, 17},
    {"\n", 0, 0},
    {nullptr, bbs_info_line_3, 17},
    {"\n\n.,z%@Q$ product(s) $Q@%z,.\n[", 0, 0},
    {nullptr, ascii_box, 1},
    {"] ascii\n[", 0, 0},
    {nullptr, ansi_box, 1},
    {"] ansi\n\n[", 0, 0},
    {nullptr, ansi_logo_20_25_box, 1},
    {"] 20-25 line ansi logo\n[", 0, 0},
    {nullptr, ansi_logo_35_40_box, 1},
    {"] 35-40 line ansi logo\n[", 0, 0},
    {nullptr, ascii_logo_10_20_box, 1},
    {"] 10-20 line ascii logo\n", 0, 0},
};
const size_t record_part_count = sizeof record_parts / sizeof record_parts[0];

// A slot that no question fills gives 0, which leaves the part's width as the only length match
// tries.
size_t slot_limit(int slot) {
    for (const question &q : questions)
        if (q.slot == slot) return size_t(q.limit);
    return 0;
}

struct record_matcher {
    const std::string &plain;
    size_t furthest_part = 0, furthest_at = 0;

    // Matches parts [part, end) from plain[at]; an answer may hold line feeds
    // (a typed Ctrl-J), so its length is searched, never read up to a "\n".
    bool match(size_t part, size_t at, size_t *end) {
        // Kept across backtracking and never lowered, so after a failure it names the deepest part
        // any attempt reached, and the furthest byte within that part.
        if (part > furthest_part || (part == furthest_part && at > furthest_at)) {
            furthest_part = part;
            furthest_at = at;
        }
        // Bytes may remain after the last part: the record only has to begin the text, not fill
        // it.
        if (part == record_part_count) {
            *end = at;
            return true;
        }
        const record_part &p = record_parts[part];
        if (p.text) {
            size_t n = std::strlen(p.text);
            return plain.compare(at, n, p.text) == 0 && match(part + 1, at + n, end);
        }
        // Padded up to the width, or longer than it with no padding, but never
        // longer than the field takes.
        size_t longest = std::max(p.width, slot_limit(p.slot));
        // Lengths are tried shortest first, and the rest of the record decides which is right.
        // With width 17 and a limit of 40, say, 17 to 40 are tried; a 6-byte answer fits at 17
        // with its padding.
        for (size_t n = p.width; n <= longest && at + n <= plain.size(); ++n) {
            // Every greater length would still contain the zero byte, so the search stops instead
            // of skipping one length.
            if (plain.find('\0', at) < at + n) break;  // a zero byte ends an answer
            if (match(part + 1, at + n, end)) return true;
        }
        return false;
    }
};

}  // namespace

std::string check_record(const std::string &bytes, size_t at, size_t *end) {
    // The file's line breaks are CR LF only; the plain text has them as LF,
    // and raw[] maps each plain byte back to the file.
    std::string plain;
    // For "a\r\nb" read from 0, plain is "a\nb" and raw is 0, 2, 3, then the closing 4: a line
    // break maps to its LF.
    std::vector<size_t> raw;
    for (size_t i = at; i < bytes.size(); ++i) {
        if (bytes[i] == '\r') {
            if (i + 1 >= bytes.size() || bytes[i + 1] != '\n')
                return "a carriage return without a line feed at byte " + std::to_string(i);
            ++i;
        } else if (bytes[i] == '\n') {
            return "a line feed without a carriage return at byte " + std::to_string(i);
        }
        plain += bytes[i];
        raw.push_back(i);
    }
    // One entry past the last plain byte, so that a record or a failure ending exactly at the end
    // of the text still has a place in the file.
    raw.push_back(bytes.size());
    record_matcher m{plain};
    size_t plain_end = 0;
    if (!m.match(0, 0, &plain_end)) {
        const record_part &p = record_parts[m.furthest_part < record_part_count ? m.furthest_part : 0];
        std::string near = plain.substr(m.furthest_at, 40);
        for (char &c : near)
            if (static_cast<unsigned char>(c) < 32) c = '.';
        return "not a whole record: stuck at byte " + std::to_string(raw[m.furthest_at]) + " expecting " +
               (p.text ? "a fixed text" : "the answer of slot " + std::to_string(p.slot)) + ", found \"" +
               near + "\"";
    }
    *end = raw[plain_end];
    return "";
}

bool wait_for_question(terminal_session &s, size_t q, int timeout_ms) {
    const question &k = questions[q];
    const std::string prompt = k.prompt;
    return s.wait_until(
        [&] {
            return s.cursor_column() == k.column && s.cursor_row() == k.row &&
                   s.text(PROMPT_ROW).compare(0, prompt.size(), prompt) == 0;
        },
        timeout_ms);
}

bool answer_questions(terminal_session &s, const std::string (&typed)[ANSWER_COUNT], size_t first,
                      size_t last) {
    // Each answer is typed only once its own field waits, so no text lands in an earlier one; an
    // empty answer sends Enter alone.
    for (size_t q = first; q < last; ++q) {
        if (!wait_for_question(s, q, 10000)) return false;
        s.type(typed[q] + "\r");
    }
    return true;
}

std::mt19937_64 trial_random(uint64_t seed, int trial) {
    // seed_seq works in 32-bit words, so the seed goes in as two halves: 0x100000002 gives 2 and
    // 1, followed by the trial's index.
    std::seed_seq seq{uint32_t(seed), uint32_t(seed >> 32), uint32_t(trial)};
    return std::mt19937_64(seq);
}

int random_between(std::mt19937_64 &r, int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(r);
}
