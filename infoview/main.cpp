// infoview: the zephyr kollektiv info show.
#include <sys/prctl.h>

#include "console/console.h"
#include "console/thread_guard.h"
#include "infoview/show.h"

int main() {
    // The show is some 4,400 short delays in a row. The kernel may let each
    // sleep run on by its timer slack (50 us by default), which over a whole
    // show adds up to a quarter of a second; asking for the least slack
    // keeps the show at the length of its delays.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    // The music's threads, ours and the sound libraries', must not inherit
    // a small stack limit meant for the main thread.
    guard_new_threads();
    con_open();
    run_show();
    return 0;
}
