// The terminal layer: the only code of the console that touches termios,
// signals and the terminal's file descriptors.
#include "console/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// What the signal handlers need is kept in plain statics, prepared before
// any handler is installed, so a handler reads and never builds.
int tty_fd = -1;
termios saved_modes;
bool modes_saved = false;
volatile sig_atomic_t terminal_given_back = 0;
volatile sig_atomic_t terminal_drawn_on = 0;    // the console has begun to draw
volatile sig_atomic_t on_alternate_screen = 0;  // drawing there: leave it when giving back
bool has_alternate_screen = false;
volatile sig_atomic_t terminal_hung_up = 0;  // EIO: nobody sees our output
bool stdout_dead = false;                    // EPIPE or another error ended standard output
int resize_pipe[2] = {-1, -1};

// Default colours (SGR 0), a visible cursor (DECTCEM), the terminal's own
// cursor shape (DECSCUSR 0). No cursor movement: the shell prompt follows
// the last text the program showed.
const char give_back_sequence[] = "\x1b[0m\x1b[?25h\x1b[0 q";
const char leave_alternate_screen[] = "\x1b[?1049l";

// How long giving the terminal back waits for a terminal that stopped
// reading (a stalled link): the program must still end.
const int give_back_patience_ms = 1000;

// Writes everything, or gives up on a hard error or, with a patience of
// 0 or more milliseconds, when the descriptor takes nothing for that long.
// Only async-signal-safe calls, as the give-back path runs inside handlers.
bool write_all(int fd, const char *bytes, size_t count, int patience_ms = -1) {
    while (count > 0) {
        ssize_t n = write(fd, bytes, count);
        if (n > 0) {
            bytes += n;
            count -= size_t(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            if (poll(&p, 1, patience_ms) == 0) return false;
        } else {
            return false;
        }
    }
    return true;
}

uint64_t monotonic_us() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return uint64_t(t.tv_sec) * 1000000 + uint64_t(t.tv_nsec) / 1000;
}

void raw_modes(termios &t) {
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

void note_resize(int) {
    int saved_errno = errno;
    char byte = 0;
    ssize_t ignored = write(resize_pipe[1], &byte, 1);  // a full pipe already says "resized"
    (void)ignored;
    errno = saved_errno;
}

struct terminal_device final : con_device {
    bool stdout_tty = false;
    // Bytes written but not yet taken by the terminal. The descriptor is
    // non-blocking, so a terminal that reads slowly (a thin link) or not at
    // all never holds up the program's time: the bytes wait here.
    std::string waiting;
    size_t taken = 0;

    // Hands the terminal what it takes now.
    void feed() {
        while (taken < waiting.size()) {
            ssize_t n = write(tty_fd, waiting.data() + taken, waiting.size() - taken);
            if (n > 0) {
                taken += size_t(n);
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                return;
            } else {
                if (errno == EIO) terminal_hung_up = 1;
                break;  // nobody will take them
            }
        }
        waiting.clear();
        taken = 0;
    }

    void write_terminal(const char *bytes, size_t count) override {
        if (terminal_hung_up || count == 0) return;
        waiting.append(bytes, count);
        feed();
    }

    bool output_waiting() override { return taken < waiting.size(); }

    void drain_output(uint64_t timeout_us) override {
        feed();
        const uint64_t end = monotonic_us() + timeout_us;
        while (output_waiting()) {
            uint64_t now = monotonic_us();
            if (now >= end) return;
            uint64_t left = end - now;
            timespec wait{time_t(left / 1000000), long(left % 1000000) * 1000};
            pollfd p{tty_fd, POLLOUT, 0};
            ppoll(&p, 1, &wait, nullptr);
            feed();
        }
    }

    bool drop_output() override {
        bool any = output_waiting();
        waiting.clear();
        taken = 0;
        return any;
    }

    size_t read_terminal(unsigned char *buffer, size_t cap, int timeout_ms) override {
        // Waiting output is fed while a key is awaited.
        short out = output_waiting() ? POLLOUT : 0;
        pollfd p[2] = {{tty_fd, short(POLLIN | out), 0}, {resize_pipe[0], POLLIN, 0}};
        int ready = poll(p, 2, timeout_ms);
        if (ready <= 0) return 0;  // time ran out, or a signal came: callers loop
        if (p[0].revents & POLLOUT) {
            feed();
            if (!(p[0].revents & (POLLIN | POLLHUP | POLLERR))) return 0;
        }
        if (p[1].revents & POLLIN) {
            char drain[64];
            while (read(resize_pipe[0], drain, sizeof drain) > 0) {
            }
            return 0;
        }
        if (!(p[0].revents & (POLLIN | POLLHUP | POLLERR))) return 0;
        ssize_t n;
        do n = read(tty_fd, buffer, cap);
        while (n < 0 && errno == EINTR);
        if (n > 0) return size_t(n);
        if (n < 0 && errno == EAGAIN) return 0;
        // The terminal hung up: no key will ever come. The kernel has sent
        // (or will send) SIGHUP; end the way that signal ends us rather
        // than spin on a dead descriptor. Under nohup the signal is ignored,
        // and a program waiting for a key still has nothing left to wait for.
        terminal_hung_up = 1;
        raise(SIGHUP);
        std::exit(128 + SIGHUP);
    }

    void window_size(int *columns, int *rows) override {
        winsize size{};
        if (ioctl(tty_fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
            // A serial line or a bare pty knows no size; assume the screen fits
            // rather than wait forever for a resize that cannot come.
            *columns = CON_COLUMNS;
            *rows = CON_ROWS;
            return;
        }
        *columns = size.ws_col;
        *rows = size.ws_row;
    }

    bool stdout_is_terminal() override { return stdout_tty; }

    // Plain text shown before this (a line through standard output) is no
    // drawing, and needs no tidying after.
    void begin_drawing() override {
        terminal_drawn_on = 1;
        on_alternate_screen = has_alternate_screen;
    }
    void end_drawing() override { on_alternate_screen = 0; }

    void write_stdout(const char *bytes, size_t count) override {
        if (stdout_dead) return;
        if (!write_all(1, bytes, count)) stdout_dead = true;
    }
};

terminal_device device;

// The descriptor from opening /dev/tty reports /dev/tty's own device
// number, not the terminal's, so the devices cannot be compared; the kernel
// answers tcgetsid only for the caller's controlling terminal.
bool same_terminal(int fd) {
    return isatty(fd) && tcgetsid(fd) != -1;
}

const char *program_name() {
    const char *name = program_invocation_short_name;
    return name && *name ? name : "console";
}

}  // namespace

con_device &open_terminal(const term_profile &profile) {
    if (tty_fd >= 0) return device;
    int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        std::fprintf(stderr, "%s: needs a terminal: cannot open /dev/tty: %s\n", program_name(),
                     std::strerror(errno));
        std::exit(1);
    }
    tty_fd = fd;
    // Our own open file description: the shell's descriptors stay blocking.
    fcntl(tty_fd, F_SETFL, fcntl(tty_fd, F_GETFL) | O_NONBLOCK);
    device.stdout_tty = same_terminal(1);
    has_alternate_screen = profile.alternate_screen;

    // A broken pipe on standard output must end only that output.
    signal(SIGPIPE, SIG_IGN);

    if (pipe2(resize_pipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        struct sigaction on_resize {};
        on_resize.sa_handler = note_resize;
        sigemptyset(&on_resize.sa_mask);
        on_resize.sa_flags = SA_RESTART;
        sigaction(SIGWINCH, &on_resize, nullptr);
    }

    if (tcgetattr(tty_fd, &saved_modes) == 0) {
        modes_saved = true;
        termios raw = saved_modes;
        raw_modes(raw);
        // TCSANOW and never TCSAFLUSH: keys typed before we started (or
        // while a show runs that reads none) stay for the shell.
        tcsetattr(tty_fd, TCSANOW, &raw);
    }
    return device;
}

void give_back_terminal() {
    if (terminal_given_back || tty_fd < 0) return;
    // A signal arriving in the middle repeats the same steps, which is harmless.
    // TCSANOW: draining first would wait for ever on a terminal that
    // stopped reading, and output already written was processed as written.
    if (modes_saved) tcsetattr(tty_fd, TCSANOW, &saved_modes);
    if (terminal_drawn_on && !terminal_hung_up) {
        write_all(tty_fd, give_back_sequence, sizeof give_back_sequence - 1, give_back_patience_ms);
        // Broken off mid-run: the main screen comes back as the user left it.
        if (on_alternate_screen)
            write_all(tty_fd, leave_alternate_screen, sizeof leave_alternate_screen - 1,
                      give_back_patience_ms);
        on_alternate_screen = 0;
    }
    terminal_given_back = 1;
}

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

// A stack overflow still gets the terminal back.
alignas(16) char alternate_stack[64 * 1024];

}  // namespace

void guard_terminal_against_signals() {
    stack_t stack{};
    stack.ss_sp = alternate_stack;
    stack.ss_size = sizeof alternate_stack;
    sigaltstack(&stack, nullptr);

    static const int ending[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV,
                                 SIGBUS, SIGFPE,  SIGILL, SIGABRT, SIGXCPU};
    for (int s : ending) {
        struct sigaction old {};
        sigaction(s, nullptr, &old);
        // A signal the caller ignored (nohup, a background job without job
        // control) stays ignored.
        if (old.sa_handler == SIG_IGN) continue;
        struct sigaction act {};
        act.sa_handler = give_back_and_die;
        sigfillset(&act.sa_mask);  // no second signal in the middle of giving back
        act.sa_flags = SA_ONSTACK;
        sigaction(s, &act, nullptr);
    }
}
