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
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <string>

#include "console/keys.h"

namespace {

// What the signal handlers need is kept in plain statics, prepared before
// any handler is installed, so a handler reads and never builds.
int tty_fd = -1;
termios saved_modes;
termios raw_copy;  // the modes the console runs in, taken again after a stop
bool modes_saved = false;
volatile sig_atomic_t terminal_given_back = 0;  // for good: the program is ending
volatile sig_atomic_t terminal_taken = 0;       // raw modes and the console's modes are on
volatile sig_atomic_t terminal_drawn_on = 0;    // the console has begun to draw
volatile sig_atomic_t on_alternate_screen = 0;  // drawing there: leave it when giving back
bool has_alternate_screen = false;
volatile sig_atomic_t terminal_hung_up = 0;  // EIO: nobody sees our output
volatile sig_atomic_t output_pending = 0;    // the terminal has not taken all we sent: a frame is cut
volatile sig_atomic_t redraw_wanted = 0;     // the screen was lost to a stop
volatile sig_atomic_t output_stale = 0;      // what waits to be sent belongs to the lost screen
volatile sig_atomic_t protocol_on = 0;       // the keyboard protocol: Ctrl-C is a key
bool stdout_dead = false;                    // EPIPE or another error ended standard output
int resize_pipe[2] = {-1, -1};

// The modes the console turned on, as two byte strings that grow as modes
// are added: what turns them all on (sent at the start and after each
// stop) and what turns them off again, in the order they were added. The
// length is stored after the bytes, so a handler never sees half a mode.
struct byte_string {
    char bytes[256];
    volatile sig_atomic_t length;
};
byte_string enter_modes;
byte_string leave_modes;

// The cursor shape the user had, for DECSCUSR; 0, the terminal's default,
// where the terminal did not say.
char shape_sequence[16] = "\x1b[0 q";
volatile sig_atomic_t shape_length = 5;

// A paste whose start marker went to the console: its rest must not reach
// the shell unmarked. Tracked on the bytes handed out, as they pass.
volatile sig_atomic_t paste_open = 0;
int marker_matched = 0;  // bytes of "ESC [ 2 0" matched, 5 after the digit
bool marker_starts = false;

// Keys that came in with the answers of the start-up round, handed out
// before anything new is read.
unsigned char early_input[4096];
size_t early_length = 0, early_given = 0;

const char enter_alternate_screen[] = "\x1b[?1049h";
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

// What the handlers send, with the patience the give-back has.
void send_now(const char *bytes, size_t count) {
    if (!terminal_hung_up && count > 0) write_all(tty_fd, bytes, count, give_back_patience_ms);
}

uint64_t monotonic_us() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return uint64_t(t.tv_sec) * 1000000 + uint64_t(t.tv_nsec) / 1000;
}

void append(byte_string &s, const char *bytes) {
    size_t n = std::strlen(bytes), at = size_t(s.length);
    if (at + n > sizeof s.bytes) return;  // a fixed few modes; never reached
    std::memcpy(s.bytes + at, bytes, n);
    s.length = sig_atomic_t(at + n);
}

void track_paste_markers(const unsigned char *bytes, size_t count) {
    static const char prefix[] = "\x1b[20";
    for (size_t i = 0; i < count; ++i) {
        unsigned char b = bytes[i];
        if (marker_matched < 4 && b == static_cast<unsigned char>(prefix[marker_matched])) {
            ++marker_matched;
        } else if (marker_matched == 4 && (b == '0' || b == '1')) {
            marker_starts = b == '0';
            marker_matched = 5;
        } else if (marker_matched == 5 && b == '~') {
            paste_open = marker_starts;
            marker_matched = 0;
        } else {
            marker_matched = b == 0x1b ? 1 : 0;
        }
    }
}

int64_t now_ms() {
    return int64_t(monotonic_us() / 1000);
}

// Reads the rest of a paste the program had begun to read, up to its end
// marker, and drops it, so that no unmarked part of it reaches the shell
// (which would run its lines). Bounded: a terminal that never sends the end
// costs at most a second.
void drain_open_paste() {
    if (!paste_open || terminal_hung_up) return;
    const int64_t give_up = now_ms() + 1000;
    unsigned char buffer[256];
    while (paste_open) {
        int64_t left = give_up - now_ms();
        if (left <= 0) break;
        pollfd p{tty_fd, POLLIN, 0};
        if (poll(&p, 1, left < 200 ? int(left) : 200) <= 0) break;  // the paste has stopped coming
        ssize_t n = read(tty_fd, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) break;
        track_paste_markers(buffer, size_t(n));
    }
    paste_open = 0;
}

bool in_foreground() {
    return tty_fd >= 0 && tcgetpgrp(tty_fd) == getpgrp();
}

// Hands the terminal to whoever comes next, the shell after a stop or at
// the end: a sequence cut in the middle ended (CAN), then the scroll region
// (only a frame the terminal did not take whole leaves one set, and
// resetting it homes the cursor, so only then), the pen, the cursor and its
// shape, every mode the console turned on, turned off in its order, and
// last the main screen back. Output still waiting for the terminal is
// never sent after this: the console drops it, or the program ends.
void release_terminal() {
    if (!terminal_taken || tty_fd < 0) return;
    terminal_taken = 0;
    drain_open_paste();  // before the modes: a cooked terminal would hold a line back
    // TCSANOW: draining first would wait for ever on a terminal that
    // stopped reading, and output already written was processed as written.
    if (modes_saved) tcsetattr(tty_fd, TCSANOW, &saved_modes);
    if (terminal_hung_up) return;
    char out[sizeof leave_modes.bytes + 64];
    size_t n = 0;
    if (terminal_drawn_on) {
        out[n++] = '\x18';
        if (output_pending) {
            std::memcpy(out + n, "\x1b[r", 3);
            n += 3;
        }
        std::memcpy(out + n, "\x1b[0m\x1b[?25h", 10);
        n += 10;
        std::memcpy(out + n, shape_sequence, size_t(shape_length));
        n += size_t(shape_length);
    }
    std::memcpy(out + n, leave_modes.bytes, size_t(leave_modes.length));
    n += size_t(leave_modes.length);
    // Broken off mid-run or stopped: the main screen comes back as the user left it.
    if (on_alternate_screen) {
        std::memcpy(out + n, leave_alternate_screen, sizeof leave_alternate_screen - 1);
        n += sizeof leave_alternate_screen - 1;
    }
    send_now(out, n);
}

// Takes the terminal again after a stop: raw modes, the console's modes,
// the alternate screen where the program draws on it, and a whole new frame
// at the next chance. A terminal continued behind the shell's back (SIGSTOP
// leaves no chance to give it back) first has the modes turned off, so that
// none is turned on twice.
void take_terminal_again() {
    if (terminal_given_back || tty_fd < 0 || !modes_saved || !in_foreground()) return;
    if (terminal_taken) {
        send_now(leave_modes.bytes, size_t(leave_modes.length));
        if (on_alternate_screen) send_now(leave_alternate_screen, sizeof leave_alternate_screen - 1);
    }
    tcsetattr(tty_fd, TCSANOW, &raw_copy);
    send_now(enter_modes.bytes, size_t(enter_modes.length));
    if (on_alternate_screen) send_now(enter_alternate_screen, sizeof enter_alternate_screen - 1);
    terminal_taken = 1;
    output_stale = 1;
    redraw_wanted = 1;
    char byte = 0;
    ssize_t ignored = write(resize_pipe[1], &byte, 1);  // wakes a key wait to redraw
    (void)ignored;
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

    // The rest of a frame cut by a stop would land on the screen taken
    // back; the whole screen is drawn again instead.
    void forget_stale() {
        if (!output_stale) return;
        output_stale = 0;
        waiting.clear();
        taken = 0;
    }

    // Hands the terminal what it takes now.
    void feed() {
        forget_stale();
        output_pending = 1;  // a signal in the middle finds the frame cut
        while (taken < waiting.size()) {
            if (output_stale) break;  // a stop came in the middle: the rest is the lost screen's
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
        output_stale = 0;
        waiting.clear();
        taken = 0;
        output_pending = 0;
    }

    void write_terminal(const char *bytes, size_t count) override {
        if (terminal_hung_up || count == 0) return;
        forget_stale();
        waiting.append(bytes, count);
        feed();
    }

    bool output_waiting() override {
        forget_stale();
        return taken < waiting.size();
    }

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
        output_pending = 0;
        return any;
    }

    size_t read_terminal(unsigned char *buffer, size_t cap, int timeout_ms) override {
        if (early_given < early_length) {
            size_t n = early_length - early_given < cap ? early_length - early_given : cap;
            std::memcpy(buffer, early_input + early_given, n);
            early_given += n;
            return n;
        }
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
        if (n > 0) {
            track_paste_markers(buffer, size_t(n));
            return size_t(n);
        }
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

    bool take_redraw() override {
        if (!redraw_wanted) return false;
        redraw_wanted = 0;
        return true;
    }

    bool interrupt_is_a_key() override { return protocol_on; }

    bool questions_asked() override { return asked; }
    bool asked = false;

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

// How long the start-up questions may hold the program up when nothing
// answers them; a terminal that answers costs only its answer's way back.
const int answer_wait_ms = 100;

// One round of questions: does the keyboard protocol exist (CSI ? u), what
// is the cursor's shape (DECRQSS for DECSCUSR), and the device attributes
// (CSI c), which every terminal answers, after the others, so their answer
// ends the wait. Whatever else comes meanwhile is keys typed ahead, kept for
// the console in the order typed; the answers among them are read again by
// its decoder, which drops them, as it drops answers that come too late.
key_reports ask_the_terminal() {
    key_decoder answers;
    keys_reset(answers);
    static const char questions[] = "\x1b[?u\x1bP$q q\x1b\\\x1b[c";
    if (!write_all(tty_fd, questions, sizeof questions - 1, answer_wait_ms)) return answers.reports;
    const int64_t give_up = now_ms() + answer_wait_ms;
    while (!answers.reports.attributes_seen && early_length < sizeof early_input) {
        int64_t left = give_up - now_ms();
        if (left <= 0) break;
        pollfd p{tty_fd, POLLIN, 0};
        if (poll(&p, 1, int(left)) <= 0) continue;
        ssize_t n = read(tty_fd, early_input + early_length, sizeof early_input - early_length);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) break;
        unsigned char keys[KEY_OUTPUT_MAX];
        for (ssize_t i = 0; i < n; ++i) keys_feed(answers, early_input[early_length + size_t(i)], keys);
        track_paste_markers(early_input + early_length, size_t(n));  // read is begun
        early_length += size_t(n);
    }
    return answers.reports;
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
        raw_copy = saved_modes;
        raw_modes(raw_copy);
        modes_saved = true;  // only now may a SIGCONT put the raw modes on
        // TCSANOW and never TCSAFLUSH: keys typed before we started (or
        // while a show runs that reads none) stay for the shell.
        tcsetattr(tty_fd, TCSANOW, &raw_copy);
    }
    terminal_taken = 1;

    // Raw first: a cooked terminal would echo the answers and hold them
    // back until a line ended.
    // The Linux console has its own way to set the cursor back, and would
    // print the "q" of DECSCUSR.
    if (profile.cursor == cursor_style::linux_console)
        shape_length = std::snprintf(shape_sequence, sizeof shape_sequence, "\x1b[?0c");
    if (profile.bracketed_paste) terminal_add_mode("\x1b[?2004h", "\x1b[?2004l");
    if (profile.answers_queries) {
        device.asked = true;
        key_reports said = ask_the_terminal();
        if (said.cursor_shape >= 0 && said.cursor_shape <= 6)
            shape_length =
                std::snprintf(shape_sequence, sizeof shape_sequence, "\x1b[%d q", said.cursor_shape);
        if (said.keyboard_flags >= 0) {
            terminal_add_mode("\x1b[>1u", "\x1b[<u");
            protocol_on = 1;
        }
    }
    if (profile.synchronized_output) terminal_add_mode("", "\x1b[?2026l");
    return device;
}

void terminal_add_mode(const char *on, const char *off) {
    // Signals wait while the strings grow, and a handler that runs before or
    // after sees whole modes only.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    append(enter_modes, on);
    append(leave_modes, off);
    if (terminal_taken && *on) send_now(on, std::strlen(on));
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

void give_back_terminal() {
    if (terminal_given_back || tty_fd < 0) return;
    // A signal arriving in the middle repeats the same steps, which is harmless.
    release_terminal();
    on_alternate_screen = 0;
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

// Ctrl-Z is a key here, so these come from elsewhere: kill -TSTP, or the
// kernel stopping a job that touched the terminal from the background. The
// terminal goes back to the shell (when it is ours to give: a background
// job's terminal is the shell's), the program stops for real, and once
// continued it takes the terminal again and carries on where it was.
void stop_for_the_shell(int signal_number) {
    int saved_errno = errno;
    const bool ours = in_foreground();
    if (ours && !terminal_given_back) release_terminal();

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

// A stack overflow still gets the terminal back.
alignas(16) char alternate_stack[64 * 1024];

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
    stack.ss_sp = alternate_stack;
    stack.ss_size = sizeof alternate_stack;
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
