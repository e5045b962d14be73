// Everything the signal handlers read, in one place. Each part is prepared
// before the handlers that read it are installed, or is a flag a single
// store changes, so a handler that runs at any moment sees whole values.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <termios.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

// A byte string a handler may send: the length is stored after the bytes,
// so a handler that runs while it grows sees the old string or the new one.
struct handler_bytes {
    char bytes[256];
    volatile sig_atomic_t length;
};

struct terminal_state {
    // The stack the handlers run on, so that a stack overflow still gets
    // the terminal back.
    alignas(16) char signal_stack[64 * 1024];
    // The thread that is changing the terminal's state (see terminal_change
    // in signals.h); 0: none. A handler on another thread waits for it.
    std::atomic<pid_t> changing{0};
    static_assert(std::atomic<pid_t>::is_always_lock_free, "read and written inside handlers");
    // /dev/tty, opened once, non-blocking in our own open file description;
    // -1 before it was opened.
    int fd = -1;
    // The modes the user had, put back at every way out and at every stop.
    termios user_modes{};
    // The modes the console runs in, put on again after a stop.
    termios raw_modes{};
    // Both sets of modes are known: only then may a handler change them.
    volatile sig_atomic_t modes_saved = 0;
    // The terminal was given back for good: the program is ending.
    volatile sig_atomic_t given_back = 0;
    // Raw modes and the console's modes are on.
    volatile sig_atomic_t taken = 0;
    // The console has begun to draw: the give-back must tidy the screen.
    volatile sig_atomic_t drawn_on = 0;
    // The console draws on the alternate screen: leave it when giving back.
    volatile sig_atomic_t on_alternate_screen = 0;
    // The terminal type has an alternate screen the console draws on.
    volatile sig_atomic_t has_alternate_screen = 0;
    // A read or write said EIO: nobody sees our output any more.
    volatile sig_atomic_t hung_up = 0;
    // The last write to the terminal was not taken whole: a frame is cut,
    // and a scroll region it set may still be in force.
    volatile sig_atomic_t frame_cut = 0;
    // The screen was lost to a stop: the next frame draws it whole, and
    // what waited to be sent belongs to the lost screen.
    volatile sig_atomic_t redraw_wanted = 0;
    // The keyboard protocol is pushed: Ctrl-C comes as a key sequence.
    volatile sig_atomic_t protocol_on = 0;
    // Frames are synchronized updates: a cut one must be ended.
    volatile sig_atomic_t synchronized_frames = 0;
    // A self-pipe whose read end wakes a key wait: a resize, or the
    // terminal taken back after a stop.
    int wake_pipe[2] = {-1, -1};
    // Pastes are marked (bracketed paste, CSI ? 2004 h): turned on at the
    // start and after each stop, off at every way out.
    volatile sig_atomic_t pastes_marked = 0;
    // Without an alternate screen, what puts the cursor below the last
    // frame's text, for a prompt to follow should the program end now;
    // empty once the console has ended its drawing itself.
    handler_bytes leave_below{};
    // The user's colours, when the console drives the terminal's palette:
    // the defaults and each colour read at start set back. Written once,
    // before the first palette set is sent; its length is stored last.
    char palette_back[768] = {};
    volatile sig_atomic_t palette_back_length = 0;
    // The cursor shape to give back, as an index into the constant table
    // of shape sequences, so the sequence itself is never rewritten.
    volatile sig_atomic_t cursor_shape = 0;
    // What the console last said of the input (input_view in seam.h), or
    // the start's questions before it: the tokenizer's state and a CSI's
    // private marker, so a handler that reads on knows an answer's rest
    // from keys; a paste whose start marker went to the console, whose rest
    // must not reach the shell unmarked; how many answers the terminal
    // still owes, and until when (monotonic milliseconds, written before
    // the count grows) they are worth waiting for, so that none is left
    // for the shell.
    volatile sig_atomic_t lexer_state = 0;
    volatile sig_atomic_t lexer_marker = 0;
    volatile sig_atomic_t paste_open = 0;
    volatile sig_atomic_t answers_owed = 0;
    volatile int64_t answers_until_ms = 0;
};

// The one terminal the program has.
extern terminal_state tty;
