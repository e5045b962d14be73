// Termios and the console's modes on the controlling terminal.
#include "console/tty_modes.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "console/terminal_change.h"
#include "console/terminal_state.h"
#include "console/tty_output.h"

namespace {

void make_raw(termios &t) {
    // Input: bytes arrive exactly as typed.
    t.c_iflag &= ~tcflag_t(ICRNL);           // Enter stays 13: not turned into 10 ...
    t.c_iflag &= ~tcflag_t(INLCR);           // ... and Ctrl-J stays 10, not 13
    t.c_iflag &= ~tcflag_t(IGNCR);           // a 13 is a key, never dropped
    t.c_iflag &= ~tcflag_t(IXON);            // Ctrl-S and Ctrl-Q are keys, not output flow control
    t.c_iflag &= ~tcflag_t(IXOFF);           // and the kernel sends no flow control of its own
    t.c_iflag &= ~tcflag_t(ISTRIP);          // UTF-8 needs all eight bits
    t.c_iflag &= ~tcflag_t(INPCK | PARMRK);  // no parity marks mixed into key bytes
    t.c_iflag |= BRKINT;                     // a break (the PC's Ctrl-Break) ends the program like Ctrl-C ...
    t.c_iflag &= ~tcflag_t(IGNBRK);          // ... so it must not be thrown away

    // Output: the console sends CR LF itself and positions by escape sequences.
    t.c_oflag &= ~tcflag_t(OPOST);

    // Eight-bit characters, no parity.
    t.c_cflag &= ~tcflag_t(CSIZE | PARENB);
    t.c_cflag |= CS8;

    // Local: no line editing, no echo; signals stay on for Ctrl-C only.
    t.c_lflag &= ~tcflag_t(ICANON);         // keys come one at a time, not a line at a time
    t.c_lflag &= ~tcflag_t(ECHO | ECHONL);  // typed keys never show on the screen by themselves
    t.c_lflag &= ~tcflag_t(IEXTEN);         // Ctrl-V and Ctrl-O are keys, not literal-next and discard
    t.c_lflag |= ISIG;                      // Ctrl-C ends the program even while it reads no keys
    t.c_cc[VINTR] = 3;                      // that Ctrl-C, whatever the user's stty said
    t.c_cc[VQUIT] = _POSIX_VDISABLE;        // Ctrl-\ is a key
    t.c_cc[VSUSP] = _POSIX_VDISABLE;        // Ctrl-Z is a key
#ifdef VDSUSP
    t.c_cc[VDSUSP] = _POSIX_VDISABLE;  // the delayed Ctrl-Y of the BSDs is a key too
#endif
    t.c_cc[VMIN] = 1;   // a read returns as soon as one byte came ...
    t.c_cc[VTIME] = 0;  // ... and poll() does the timing
}

// DECSCUSR by number; the Linux console has its own way to set the cursor
// back, and would print the "q" of DECSCUSR.
const char *const shape_sequences[cursor_shape_count] = {
    "\x1b[0 q", "\x1b[1 q", "\x1b[2 q", "\x1b[3 q", "\x1b[4 q", "\x1b[5 q", "\x1b[6 q", "\x1b[?0c", "",
};

}  // namespace

int tty_open() {
    if (tty.fd >= 0) return tty.fd;
    int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    // Our own open file description: the shell's descriptors stay blocking.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    tty.fd = fd;
    return fd;
}

bool tty_enter_raw_modes() {
    if (tcgetattr(tty.fd, &tty.user_modes) != 0) return false;
    tty.raw_modes = tty.user_modes;
    make_raw(tty.raw_modes);
    tty.modes_saved = 1;  // only now may a SIGCONT put the raw modes on
    // TCSANOW and never TCSAFLUSH: keys typed before we started (or while a
    // show runs that reads none) stay for the shell.
    tcsetattr(tty.fd, TCSANOW, &tty.raw_modes);
    return true;
}

void tty_restore_user_modes() {
    if (tty.modes_saved) tcsetattr(tty.fd, TCSANOW, &tty.user_modes);
}

void tty_restore_raw_modes() {
    if (tty.modes_saved) tcsetattr(tty.fd, TCSANOW, &tty.raw_modes);
}

void tty_mark_pastes() {
    // A handler that runs before or after sees the mode on only once the
    // way to turn it off is there too.
    terminal_change change;
    tty.pastes_marked = 1;
    if (tty.taken) tty_send("\x1b[?2004h", 8);
}

void tty_set_handler_bytes(handler_bytes &target, const char *bytes, size_t count) {
    if (count > sizeof target.bytes) return;
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    target.length = 0;
    std::memcpy(target.bytes, bytes, count);
    target.length = sig_atomic_t(count);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

const char *tty_cursor_shape_sequence(size_t *length) {
    int shape = tty.cursor_shape;
    const char *sequence = shape_sequences[shape >= 0 && shape < cursor_shape_count ? shape : 0];
    *length = std::strlen(sequence);
    return sequence;
}
