// Signals blocked on this thread, and other threads waiting, while the
// terminal's state changes.
#include "console/terminal_change.h"

#include <time.h>
#include <unistd.h>

#include "console/terminal_state.h"

terminal_change::terminal_change() : held_(false) {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before_);
    const pid_t me = gettid();
    for (;;) {
        pid_t expected = 0;
        if (tty.changing.compare_exchange_strong(expected, me)) break;
        if (expected == me) return;
        // Another thread is in the middle of a change, every step of which
        // is bounded: wait for it, a millisecond at a time.
        timespec pause{0, 1000000};
        nanosleep(&pause, nullptr);
    }
    held_ = true;
}

terminal_change::~terminal_change() {
    if (held_) tty.changing.store(0);
    pthread_sigmask(SIG_SETMASK, &before_, nullptr);
}
