// The controlling terminal as the console's device, put together from the
// rooms of the terminal layer: modes, start-up questions, output, input and
// signals.
#include "console/terminal.h"

#include <linux/kd.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/clock.h"
#include "console/signals.h"
#include "console/startup_questions.h"
#include "console/terminal_change.h"
#include "console/terminal_state.h"
#include "console/tty_input.h"
#include "console/tty_modes.h"
#include "console/tty_output.h"

namespace {

// How long answers to questions the console wrote are waited for at the
// give-back: over the slowest link worth waiting for.
const int64_t owed_answer_ms = 2000;

const char *program_name() {
    const char *name = program_invocation_short_name;
    return name && *name ? name : "console";
}

// The real terminal's side of the console, in one place.
struct terminal_device final : con_device {
    bool opened = false;        // /dev/tty is open and the start's questions were asked
    bool stdout_tty = false;    // standard output is that same terminal
    startup_result start;       // what the start's questions found
    int lost_output_error = 0;  // why standard output failed; 0: it never did
    bool lost_output_told = false;

    // The descriptor is non-blocking, so a terminal that reads slowly (a
    // thin link) or not at all never holds up the program's time: what it
    // does not take waits in the console.
    size_t write_terminal(const char *bytes, size_t count) override { return tty_write_some(bytes, count); }

    void wait_writable(uint64_t timeout_us) override { tty_wait_writable(timeout_us); }

    size_t read_terminal(unsigned char *buffer, size_t cap, int timeout_ms) override {
        if (size_t early = startup_take_early_input(start, buffer, cap)) return early;
        pollfd p[2] = {{tty.fd, POLLIN, 0}, {tty.wake_pipe[0], POLLIN, 0}};
        int ready = poll(p, 2, timeout_ms);
        if (ready <= 0) return 0;  // time ran out, or a signal came: callers loop
        if (p[1].revents & POLLIN) {
            char drain[64];
            while (read(tty.wake_pipe[0], drain, sizeof drain) > 0) {
            }
            return 0;
        }
        if (!(p[0].revents & (POLLIN | POLLHUP | POLLERR))) return 0;
        ssize_t n;
        do n = read(tty.fd, buffer, cap);
        while (n < 0 && errno == EINTR);
        if (n > 0) return size_t(n);
        if (n < 0 && errno == EAGAIN) return 0;
        // The terminal hung up: no key will ever come. The kernel has sent
        // (or will send) SIGHUP; end the way that signal ends us rather
        // than spin on a dead descriptor. Under nohup the signal is ignored,
        // and a program waiting for a key still has nothing left to wait for.
        tty.hung_up = 1;
        raise(SIGHUP);
        std::exit(128 + SIGHUP);
    }

    void window_size(int *columns, int *rows) override {
        winsize size{};
        if (ioctl(tty.fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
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
        tty.drawn_on = 1;
        tty.on_alternate_screen = tty.has_alternate_screen;
    }
    void end_drawing() override {
        tty.on_alternate_screen = 0;
        tty_set_handler_bytes(tty.leave_below, "", 0);
    }

    void settle() override {
        // Where answers came late, another round would only overlap the
        // one still on its way, and no round trip fits the wait anyway.
        if (start.answers.how == start_answers::on_time) startup_round_trip(start, tty.fd);
    }

    void leave_cursor_at(const char *bytes, size_t count) override {
        tty_set_handler_bytes(tty.leave_below, bytes, count);
    }

    void reading_keys(bool on) override {
        // A handler in the middle sees the protocol as it was or as it is.
        terminal_change change;
        tty.protocol_on = on;
    }

    bool take_redraw() override {
        if (!tty.redraw_wanted) return false;
        tty.redraw_wanted = 0;
        return true;
    }

    bool interrupt_is_a_key() override { return tty.protocol_on; }

    start_answers answers_at_start() override { return start.answers; }

    // The handlers read on from what the console read; answers newly owed
    // are waited for a while, in real time, whatever the console's clock.
    void note_input(const input_view &view) override {
        tty.lexer_marker = view.lexer_marker;
        tty.lexer_state = sig_atomic_t(view.lexer_state);
        tty.paste_open = view.paste_open;
        if (int(view.answers_owed) > tty.answers_owed)
            tty.answers_until_ms = int64_t(monotonic_us() / 1000) + owed_answer_ms;
        tty.answers_owed = sig_atomic_t(view.answers_owed);
    }

    // A file or pipe that cannot take the output (a full disk, a reader
    // gone) loses the rest of it, and the program fails for it at its end.
    // It runs on to that end rather than stop at once: the form still has a
    // request to save after its credit.
    void write_stdout(const char *bytes, size_t count) override {
        if (lost_output_error) return;
        if (!write_all(1, bytes, count)) lost_output_error = errno ? errno : EIO;
    }
};

terminal_device device;

// The descriptor from opening /dev/tty reports /dev/tty's own device
// number, not the terminal's, so the devices cannot be compared; the kernel
// answers tcgetsid only for the caller's controlling terminal.
bool same_terminal(int fd) {
    return isatty(fd) && tcgetsid(fd) != -1;
}

// The Linux console's own colour table, where this is one of its VTs
// (KDGKBTYPE answers only there): a VGA text screen's, the card's entries
// for the sixteen text colours. Reached over ssh, it cannot be read.
bool read_console_map(int fd, terminal_colours &read) {
    char keyboard = 0;
    unsigned char map[48];
    if (ioctl(fd, KDGKBTYPE, &keyboard) != 0 || ioctl(fd, GIO_CMAP, map) != 0) return false;
    read = palette_from_console_map(map);
    return true;
}

}  // namespace

bool terminal_palette(terminal_colours &read) {
    if (device.start.palette_known) read = device.start.palette;
    return device.start.palette_known;
}

con_device &open_terminal(term_profile &profile) {
    if (device.opened) return device;
    if (tty_open() < 0) {
        std::fprintf(stderr, "%s: needs a terminal: cannot open /dev/tty: %s\n", program_name(),
                     std::strerror(errno));
        std::exit(1);
    }
    device.opened = true;
    device.stdout_tty = same_terminal(1);
    // Prepared before the modes change, so a handler finds the shape it is
    // to give back: none, until the user's own is known.
    tty.cursor_shape =
        profile.cursor == cursor_style::linux_console ? cursor_shape_linux_console : cursor_shape_unchanged;

    // A broken pipe on standard output must end only that output.
    signal(SIGPIPE, SIG_IGN);
    guard_terminal_against_resizes();

    {
        terminal_change change;
        tty_enter_raw_modes();
        tty.taken = 1;
    }

    // Raw first: a cooked terminal would echo the answers and hold them
    // back until a line ended.
    if (profile.bracketed_paste) tty_mark_pastes();
    if (profile.answers_queries) {
        startup_ask(device.start, tty.fd, profile, term_environment_now());
        profile = device.start.profile;
    }
    // The fades go through the Linux console's own table where it can be
    // read, as they would through the card's.
    if (profile.linux_console && read_console_map(tty.fd, device.start.palette))
        profile.palette_fades = device.start.palette_known = true;
    if (profile.cursor == cursor_style::decscusr) tty.cursor_shape = profile.user_cursor_shape;
    tty.has_alternate_screen = profile.alternate_screen;
    tty.synchronized_frames = profile.synchronized_output;
    return device;
}

bool report_lost_output() {
    if (!device.lost_output_error) return false;
    if (!device.lost_output_told)
        std::fprintf(stderr, "%s: cannot write standard output: %s\n", program_name(),
                     std::strerror(device.lost_output_error));
    device.lost_output_told = true;
    return true;
}
