// The handlers the terminal layer installs, and the one way to change the
// terminal's state without a handler in the middle. The handlers that
// guard the modes are installed through terminal.h, by the console's opening.
#pragma once

#include <signal.h>

// Makes the wake pipe and turns each SIGWINCH into a byte on it, so that a
// key wait returns to redraw for the new size.
void guard_terminal_against_resizes();

// Held while the terminal's state changes (modes set or put back, the
// sequences that turn the console's modes on or off written): every
// catchable signal waits on this thread, so no sequence is cut and no
// handler sees half a change, and a handler on another thread waits for
// the change to end before it makes its own. `held` is false when this
// thread already holds it (the change in progress is the one to finish).
class terminal_change {
  public:
    terminal_change();
    ~terminal_change();
    terminal_change(const terminal_change &) = delete;
    terminal_change &operator=(const terminal_change &) = delete;
    bool held() const { return held_; }

  private:
    sigset_t before_;
    bool held_;
};
