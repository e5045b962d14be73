// Giving the terminal back and taking it again.
#include "console/give_back.h"

#include <termios.h>
#include <unistd.h>

#include <cstring>

#include "console/frame_pipe.h"
#include "console/terminal_change.h"
#include "console/terminal_state.h"
#include "console/tty_input.h"
#include "console/tty_modes.h"
#include "console/tty_output.h"

namespace {

const char enter_alternate_screen[] = "\x1b[?1049h";
const char leave_alternate_screen[] = "\x1b[?1049l";
const char mark_pastes[] = "\x1b[?2004h";
const char unmark_pastes[] = "\x1b[?2004l";

bool in_foreground() {
    return tty.fd >= 0 && tcgetpgrp(tty.fd) == getpgrp();
}

}  // namespace

// Output still waiting for the terminal is never sent after this: the
// console drops it, or the program ends.
void release_terminal() {
    if (!tty.taken || tty.fd < 0) return;
    tty.taken = 0;
    // Before the modes: a cooked terminal would hold a line back.
    tty_drain_input();
    tty_restore_user_modes();
    if (tty.hung_up) return;
    char out[sizeof tty.leave_below.bytes + sizeof tty.palette_back + 64];
    size_t n = 0;
    auto add = [&](const char *bytes, size_t count) {
        std::memcpy(out + n, bytes, count);
        n += count;
    };
    if (tty.drawn_on) {
        // Only a frame the terminal did not take whole can have been cut in
        // a sequence (ended by CAN, which some terminals draw as a glyph
        // where nothing was cut), in a synchronized update, or with a
        // scroll region set, whose reset homes the cursor.
        if (tty.frame_cut) {
            add(cut_frame_ending, std::strlen(cut_frame_ending));
            if (tty.synchronized_frames) add("\x1b[?2026l", 8);
        }
        add("\x1b[0m\x1b[?25h", 10);
        size_t shape_length = 0;
        const char *shape = tty_cursor_shape_sequence(&shape_length);
        add(shape, shape_length);
        // Without an alternate screen the picture stays, and the prompt
        // comes on the line after it.
        if (!tty.on_alternate_screen) add(tty.leave_below.bytes, size_t(tty.leave_below.length));
    }
    if (tty.pastes_marked) add(unmark_pastes, sizeof unmark_pastes - 1);
    // The keyboard protocol is popped on the screen it was pushed on.
    if (tty.protocol_on) add("\x1b[<u", 4);
    // Broken off mid-run or stopped: the main screen comes back as the user left it.
    if (tty.on_alternate_screen) add(leave_alternate_screen, sizeof leave_alternate_screen - 1);
    // The palette is the terminal's, not a screen's: the user's colours on both.
    add(tty.palette_back, size_t(tty.palette_back_length));
    // A terminal that stopped reading holds our last frames in the kernel;
    // those go, so that the give-back gets through once the link moves.
    if (!tty_send(out, n)) {
        tcflush(tty.fd, TCOFLUSH);
        tty_send(out, n);
    }
}

// A terminal continued behind the shell's back (SIGSTOP leaves no chance to
// give it back) first has the modes turned off, so that none is turned on
// twice.
void take_terminal_again() {
    terminal_change change;
    if (!change.held() || tty.given_back || tty.fd < 0 || !tty.modes_saved || !in_foreground()) return;
    if (tty.taken) {
        if (tty.pastes_marked) tty_send(unmark_pastes, sizeof unmark_pastes - 1);
        if (tty.protocol_on) tty_send("\x1b[<u", 4);
        if (tty.on_alternate_screen) tty_send(leave_alternate_screen, sizeof leave_alternate_screen - 1);
    }
    tty_restore_raw_modes();
    if (tty.pastes_marked) tty_send(mark_pastes, sizeof mark_pastes - 1);
    if (tty.on_alternate_screen) tty_send(enter_alternate_screen, sizeof enter_alternate_screen - 1);
    // Pushed again on the screen the keys are read on.
    if (tty.protocol_on) tty_send("\x1b[>1u", 5);
    tty.taken = 1;
    tty.redraw_wanted = 1;
    char byte = 0;
    ssize_t ignored = write(tty.wake_pipe[1], &byte, 1);  // wakes a key wait to redraw
    (void)ignored;
}

void give_back_terminal() {
    // A signal arriving in the middle waits until the terminal is the
    // user's again and then finds nothing left to do; one handled on another
    // thread waits for the same.
    terminal_change change;
    if (!change.held() || tty.given_back || tty.fd < 0) return;
    release_terminal();
    tty.on_alternate_screen = 0;
    tty.given_back = 1;
}

void prepare_palette_give_back(const char *bytes, size_t count) {
    if (count > sizeof tty.palette_back) return;  // cannot happen: 18 colours at most
    tty.palette_back_length = 0;
    std::memcpy(tty.palette_back, bytes, count);
    tty.palette_back_length = static_cast<sig_atomic_t>(count);
}
