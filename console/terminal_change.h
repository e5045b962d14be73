// The one way to change the terminal's state without a handler in the
// middle of the change.
#pragma once

#include <signal.h>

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
