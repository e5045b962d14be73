// The start-up round: three questions, one wait, answers read by the key
// decoder, which notes what they say.
#include "console/startup_questions.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "console/clock.h"
#include "console/signals.h"
#include "console/tty_input.h"
#include "console/tty_output.h"

namespace {

// How long the questions may hold the program up when nothing answers
// them; a terminal that answers costs only its answer's way back.
const int answer_wait_ms = 100;

// What came in during the round, handed out before anything new is read.
unsigned char early_input[4096];
size_t early_length = 0, early_given = 0;

int64_t now_ms() {
    return int64_t(monotonic_us() / 1000);
}

}  // namespace

// The keyboard protocol (CSI ? u), the cursor's shape (DECRQSS for
// DECSCUSR), and the device attributes (CSI c), which every terminal
// answers, after the others, so their answer ends the wait. Whatever else
// comes meanwhile is keys typed ahead; the answers among them are read
// again by the console's decoder, which drops them, as it drops answers
// that come too late.
key_reports startup_ask(int fd) {
    key_decoder answers;
    keys_reset(answers);
    static const char questions[] = "\x1b[?u\x1bP$q q\x1b\\\x1b[c";
    bool asked;
    {
        // A question cut in the middle (a DCS without its end) would swallow
        // what the terminal is sent next.
        terminal_change change;
        asked = write_all(fd, questions, sizeof questions - 1, answer_wait_ms);
    }
    if (!asked) return answers.reports;
    const int64_t give_up = now_ms() + answer_wait_ms;
    while (!answers.reports.attributes_seen && early_length < sizeof early_input) {
        int64_t left = give_up - now_ms();
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, int(left)) <= 0) continue;
        ssize_t n = read(fd, early_input + early_length, sizeof early_input - early_length);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) break;
        unsigned char keys[KEY_OUTPUT_MAX];
        for (ssize_t i = 0; i < n; ++i) keys_feed(answers, early_input[early_length + size_t(i)], keys);
        tty_track_paste(early_input + early_length, size_t(n));  // read is begun
        early_length += size_t(n);
    }
    return answers.reports;
}

size_t startup_take_early_input(unsigned char *buffer, size_t cap) {
    size_t left = early_length - early_given, n = left < cap ? left : cap;
    std::memcpy(buffer, early_input + early_given, n);
    early_given += n;
    return n;
}
