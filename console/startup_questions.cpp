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
#include "console/terminal_state.h"
#include "console/tty_input.h"
#include "console/tty_output.h"

namespace {

// How long the questions may hold the program up when nothing answers
// them; a terminal that answers costs only its answer's way back.
const int answer_wait_ms = 100;

// How long after the questions their answers may still come, over the
// slowest link worth waiting for; later the program does not wait, it only
// drops what is already there.
const int64_t late_answer_ms = 2000;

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
    tty.round_give_up_ms = now_ms() + late_answer_ms;
    tty.round_open = 1;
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
        startup_watch(early_input + early_length, size_t(n));
        early_length += size_t(n);
    }
    return answers.reports;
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
            tty.round_open = 0;
        } else {
            tty.round_matched = b == 0x1b ? 1 : 0;
        }
    }
}

// One byte at a time, so that nothing typed after the answer is taken from
// the shell.
void startup_drop_late_answers() {
    while (tty.round_open && !tty.hung_up) {
        int64_t left = tty.round_give_up_ms - now_ms();
        pollfd p{tty.fd, POLLIN, 0};
        if (poll(&p, 1, left > 0 ? int(left) : 0) <= 0) break;
        unsigned char byte;
        ssize_t n = read(tty.fd, &byte, 1);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) break;
        startup_watch(&byte, 1);
    }
    tty.round_open = 0;
}

size_t startup_take_early_input(unsigned char *buffer, size_t cap) {
    size_t left = early_length - early_given, n = left < cap ? left : cap;
    std::memcpy(buffer, early_input + early_given, n);
    early_given += n;
    return n;
}
