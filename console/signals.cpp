// The signal handlers: every signal that would end the program gives the
// terminal back first, and the stop signals hand it to the shell and take
// it again on SIGCONT.
#include "console/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <initializer_list>

#include "console/give_back.h"
#include "console/terminal_change.h"
#include "console/terminal_state.h"

namespace {

void give_back_and_die(int signal_number) {
    give_back_terminal();
    // The default action, so the exit status and any core dump are the
    // signal's own, as if we had never caught it. The signal stays blocked
    // until the handler returns, and then ends the program; a fault
    // re-faults on return and does the same.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(signal_number, &dfl, nullptr);
    raise(signal_number);
}

bool in_foreground() {
    return tty.fd >= 0 && tcgetpgrp(tty.fd) == getpgrp();
}

// Ctrl-Z is a key here, so these come from elsewhere: kill -TSTP, or the
// kernel stopping a job that touched the terminal from the background. The
// terminal goes back to the shell (when it is ours to give: a background
// job's terminal is the shell's), the program stops for real, and once
// continued it takes the terminal again and carries on where it was.
void stop_for_the_shell(int signal_number) {
    int saved_errno = errno;
    {
        terminal_change change;
        // A background job's terminal is the shell's, not ours to give.
        if (change.held() && in_foreground() && !tty.given_back) release_terminal();
    }

    struct sigaction dfl {
    }, mine{};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(signal_number, &dfl, &mine);
    raise(signal_number);  // pending while blocked here ...
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, signal_number);
    pthread_sigmask(SIG_UNBLOCK, &just_this, nullptr);  // ... and stops the program now
    // Continued, or never stopped: an orphaned process group (no shell to
    // continue it) has the stop thrown away by the kernel.
    pthread_sigmask(SIG_BLOCK, &just_this, nullptr);
    sigaction(signal_number, &mine, nullptr);
    // After a real stop the SIGCONT waits, blocked here, and takes the
    // terminal once this returns; without one, take it now.
    sigset_t waiting;
    if (sigpending(&waiting) != 0 || !sigismember(&waiting, SIGCONT)) take_terminal_again();
    errno = saved_errno;
}

void continued(int) {
    int saved_errno = errno;
    take_terminal_again();
    errno = saved_errno;
}

void note_resize(int) {
    int saved_errno = errno;
    char byte = 0;
    ssize_t ignored = write(tty.wake_pipe[1], &byte, 1);  // a full pipe already says "resized"
    (void)ignored;
    errno = saved_errno;
}

// Every signal whose default action ends the process: the standard ones,
// the real-time ones, and the few Linux has beside them.
bool ends_the_process(int s) {
    switch (s) {
    case SIGKILL:  // cannot be caught
    case SIGSTOP:
    case SIGTSTP:  // stop rather than end: handled on their own
    case SIGTTIN:
    case SIGTTOU:
    case SIGCONT:  // default: continue or nothing
    case SIGCHLD:
    case SIGURG:
    case SIGWINCH: return false;
    default: return true;
    }
}

}  // namespace

void guard_terminal_against_signals() {
    stack_t stack{};
    stack.ss_sp = tty.signal_stack;
    stack.ss_size = sizeof tty.signal_stack;
    sigaltstack(&stack, nullptr);

    auto install = [](int s, void (*handler)(int)) {
        struct sigaction old {};
        if (sigaction(s, nullptr, &old) != 0) return;  // a number the kernel does not have
        // A signal the caller ignored (nohup, a background job without job
        // control) stays ignored.
        if (!(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_IGN) return;
        struct sigaction act {};
        act.sa_handler = handler;
        sigfillset(&act.sa_mask);  // no second signal in the middle of giving back
        act.sa_flags = SA_ONSTACK;
        sigaction(s, &act, nullptr);
    };
    // The ones the C library keeps for its threads (32 and 33 on glibc) lie
    // below SIGRTMIN and are left alone.
    for (int s = 1; s < SIGRTMIN; ++s)
        if (s < 32 && ends_the_process(s)) install(s, give_back_and_die);
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) install(s, give_back_and_die);
    for (int s : {SIGTSTP, SIGTTIN, SIGTTOU}) install(s, stop_for_the_shell);

    struct sigaction on_continue {};
    on_continue.sa_handler = continued;
    sigfillset(&on_continue.sa_mask);
    on_continue.sa_flags = SA_ONSTACK | SA_RESTART;
    sigaction(SIGCONT, &on_continue, nullptr);
}

void guard_terminal_against_resizes() {
    if (pipe2(tty.wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    struct sigaction on_resize {};
    on_resize.sa_handler = note_resize;
    sigemptyset(&on_resize.sa_mask);
    on_resize.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &on_resize, nullptr);
}
