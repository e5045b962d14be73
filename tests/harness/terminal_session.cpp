// The pseudo-terminal session: forks the program onto the slave side of a
// fresh pty as a session leader, and feeds what it writes into libvterm.
#include "tests/harness/terminal_session.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <ostream>
#include <stdexcept>
#include <thread>

#include "console/cp437.h"
#include "tests/support/memory_vterm.h"

// Runs a program on a pty and lets a test type to it, wait on it and inspect its screen, raw
// output, line settings and exit status. Output moves only while a call such as pump, wait_until
// or wait_exit runs, since there is no reader thread; those calls go through read_available, which
// records the bytes, feeds the emulator and sends back its due answers. The screen queries look at
// what has been parsed so far and read nothing themselves. The exit status is known only once reap
// has collected the child.
const rgb session_default_foreground{0xD0, 0xD0, 0xD0};
const rgb session_default_background{0x10, 0x10, 0x10};

bool rgb::operator==(const rgb &o) const {
    return r == o.r && g == o.g && b == o.b;
}

// Two hex digits for each channel: {1, 2, 3} becomes "#010203".
std::string to_string(const rgb &c) {
    char text[24];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", c.r, c.g, c.b);
    return text;
}

std::ostream &operator<<(std::ostream &out, const rgb &c) {
    return out << to_string(c);
}

namespace {

// Must come straight after the failing call, since the message is built from errno.
[[noreturn]] void fail(const std::string &what) {
    throw std::runtime_error("terminal_session: " + what + ": " + std::strerror(errno));
}

using steady = std::chrono::steady_clock;

// Never negative, because poll takes a negative wait as endless. Part of a millisecond is dropped,
// so 0 can be returned slightly before the deadline.
int ms_until(steady::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

// Every field that decides how the line discipline treats bytes, so two
// states compare equal exactly when the terminal behaves the same.
std::string describe(const termios &t) {
    // Room for the longest case: six fields of 8 hex digits, five colons and the terminator make
    // 54 bytes.
    char text[64];
    std::snprintf(text, sizeof text, "%x:%x:%x:%x:%x:%x", unsigned(t.c_iflag), unsigned(t.c_oflag),
                  unsigned(t.c_cflag), unsigned(t.c_lflag), unsigned(cfgetispeed(&t)),
                  unsigned(cfgetospeed(&t)));
    std::string s = text;
    for (unsigned i = 0; i < NCCS; ++i) {
        std::snprintf(text, sizeof text, ":%x", unsigned(t.c_cc[i]));
        s += text;
    }
    return s;
}

// Starts from fixed defaults instead of the caller's environment, so a variable set around the
// tests does not change what the program sees. The caller's entries are applied last and win over
// the defaults.
std::vector<std::string> build_environment(const std::vector<std::string> &extra) {
    std::map<std::string, std::string> env;
    env["PATH"] = "/usr/local/bin:/usr/bin:/bin";
    const char *home = std::getenv("HOME");
    env["HOME"] = home && *home ? home : "/";
    env["LANG"] = "C.UTF-8";
    env["TERM"] = "xterm-256color";
    env["COLORTERM"] = "truecolor";
    // A sanitizer build's settings must reach the program, or its findings
    // in a child would go unreported or not fail the test.
    for (const char *name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char *value = std::getenv(name)) env[name] = value;
    for (const std::string &entry : extra) {
        // Split at the first "=", so "A=b=c" sets A to "b=c". An empty value removes the name:
        // "COLORTERM=" leaves the variable unset, not empty.
        size_t eq = entry.find('=');
        if (eq == std::string::npos || eq == 0)
            throw std::invalid_argument("terminal_session: bad env entry " + entry);
        std::string name = entry.substr(0, eq), value = entry.substr(eq + 1);
        if (value.empty())
            env.erase(name);
        else
            env[name] = value;
    }
    std::vector<std::string> out;
    for (const auto &kv : env) out.push_back(kv.first + "=" + kv.second);
    return out;
}

// Only async-signal-safe calls from here on: the parent may have threads.
[[noreturn]] void child_fail(const char *what) {
    // Taken before the first write, which could itself change errno.
    const char *reason = std::strerror(errno);
    // Once the child has moved descriptor 2 to the pty, this message appears on the emulated
    // screen, where screen_text() shows it.
    ssize_t ignored = write(2, "terminal_session child: ", 24);
    ignored = write(2, what, std::strlen(what));
    ignored = write(2, ": ", 2);
    ignored = write(2, reason, std::strlen(reason));
    ignored = write(2, "\r\n", 2);
    (void)ignored;
    // _exit skips the exit handlers and stdio buffers copied from the parent by fork, which would
    // otherwise run or be flushed twice. 127 is what exit_code() then reports.
    _exit(127);
}

}  // namespace

// The in-memory emulator, with what the session adds: the bounds of the
// screen enforced, colours as rgb, and a resize the program asked for kept
// until the bytes around it are parsed.
struct terminal_session::emulator {
    ::emulator term;
    // Zero rows means no request is waiting; read_available tests this and clears both.
    int asked_columns = 0, asked_rows = 0;

    emulator(int columns, int rows) : term(columns, rows) {
        term.set_default_colours(packed(session_default_foreground), packed(session_default_background));
        term.enable_altscreen();
    }
    // Lays the channels out as 0xRRGGBB, the layout resolve() takes apart again.
    static uint32_t packed(const rgb &c) { return uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b; }

    // Columns and rows count from 1, as in terminal escape sequences. The screen queries that take
    // a position come through here, so a wrong one throws instead of reading outside the grid.
    VTermScreenCell cell(int column, int row) const {
        if (column < 1 || column > term.columns || row < 1 || row > term.rows)
            throw std::out_of_range("terminal_session: cell " + std::to_string(column) + "," +
                                    std::to_string(row) + " is off the screen");
        return term.at(column, row);
    }
    rgb resolve(VTermColor colour) const {
        uint32_t c = term.rgb(colour);
        return rgb{uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)};
    }
};

terminal_session::terminal_session(const session_options &options) {
    if (options.argv.empty()) throw std::invalid_argument("terminal_session: no program given");
    read_rate_ = options.read_bytes_per_second;
    started_ = steady::now();

    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) fail("posix_openpt");
    if (grantpt(master_) != 0 || unlockpt(master_) != 0) fail("grantpt/unlockpt");
    char name[128];
    if (ptsname_r(master_, name, sizeof name) != 0) fail("ptsname_r");
    slave_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) fail(std::string("open ") + name);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);

    winsize size{};
    size.ws_col = static_cast<unsigned short>(options.columns);
    size.ws_row = static_cast<unsigned short>(options.rows);
    if (ioctl(master_, TIOCSWINSZ, &size) != 0) fail("TIOCSWINSZ");

    termios modes;
    if (tcgetattr(slave_, &modes) != 0) fail("tcgetattr");
    initial_termios_ = describe(modes);

    emu_ = new emulator(options.columns, options.rows);
    // The emulator's answers to the program's queries go back as if typed,
    // after the round trip the options give them.
    persona_ = options.persona;
    answer_delay_ms_ = options.answer_delay_ms;
    answer_rate_ = options.answer_bytes_per_second;
    emu_->term.on_reply = [this](const char *bytes, size_t len) {
        if (answer_rate_)
            line_.push_back(
                {steady::now() + std::chrono::milliseconds(answer_delay_ms_), std::string(bytes, len), true});
        else
            answers_.emplace_back(steady::now() + std::chrono::milliseconds(answer_delay_ms_),
                                  std::string(bytes, len));
        send_due_answers();
    };
    if (!options.answers || persona_) emu_->term.on_reply = nullptr;
    emu_->term.keyboard_protocol = options.keyboard_protocol;
    if (options.grows_on_request)
        emu_->term.on_resize_request = [e = emu_](int columns, int rows) {
            e->asked_columns = columns;
            e->asked_rows = rows;
        };

    // Everything the child needs is prepared before fork, so that the child
    // only makes system calls.
    std::vector<std::string> env = build_environment(options.env);
    std::vector<char *> envp, argv;
    for (std::string &e : env) envp.push_back(&e[0]);
    envp.push_back(nullptr);
    std::vector<std::string> args = options.argv;
    for (std::string &a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    int out_fd = -1;
    if (!options.stdout_path.empty()) {
        out_fd = open(options.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (out_fd < 0) fail("open " + options.stdout_path);
    }
    const bool drop = options.as_nobody && geteuid() == 0;
    // Closed by the exec: until then the child may not yet lead its own
    // process group, and a signal sent to that group would be lost.
    int started[2];
    if (pipe2(started, O_CLOEXEC) != 0) fail("pipe2");

    pid_ = fork();
    if (pid_ < 0) fail("fork");
    if (pid_ == 0) {
        // Signals ignored or blocked by the test runner would be inherited
        // through exec and hide exactly what the tests look for.
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        for (int s = 1; s < NSIG; ++s) sigaction(s, &dfl, nullptr);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);

        if (setsid() < 0) child_fail("setsid");
        int tty = open(name, O_RDWR);
        if (tty < 0) child_fail("open slave");
        if (ioctl(tty, TIOCSCTTY, 0) != 0) child_fail("TIOCSCTTY");
        if (dup2(tty, 0) < 0 || dup2(tty, 1) < 0 || dup2(tty, 2) < 0) child_fail("dup2");
        if (out_fd >= 0 && dup2(out_fd, 1) < 0) child_fail("dup2 stdout");
        if (started[1] != 3 && dup3(started[1], 3, O_CLOEXEC) < 0) child_fail("dup3");
        closefrom(4);
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) child_fail("chdir");
        if (drop) {
            if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
                child_fail("drop to nobody");
        }
        execve(argv[0], argv.data(), envp.data());
        child_fail(argv[0]);
    }
    if (out_fd >= 0) close(out_fd);
    close(started[1]);
    char ignored;
    while (read(started[0], &ignored, 1) < 0 && errno == EINTR) {
    }
    close(started[0]);
}

terminal_session::~terminal_session() {
    // After the kill the blocking reap collects the child, so no zombie is left behind.
    if (pid_ > 0 && !exited_) {
        kill(-pid_, SIGKILL);
        kill(pid_, SIGKILL);
        reap(true);
    }
    delete emu_;
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
}

// Records the exit status once. With block false it returns at once if the child is still running.
// After exited_ is set no signal is sent, since the system may give the pid to another process.
void terminal_session::reap(bool block) {
    if (exited_ || pid_ <= 0) return;
    int status;
    pid_t r;
    do r = waitpid(pid_, &status, block ? 0 : WNOHANG);
    while (r < 0 && errno == EINTR);
    if (r == pid_) {
        exited_ = true;
        status_ = status;
    }
}

namespace {

// Answers are small and the program reads them: what the pty's input
// buffer will not take is dropped, as a terminal's would be. Returns how
// much it took.
size_t write_answer(int master, const char *bytes, size_t count) {
    size_t done = 0;
    while (done < count) {
        ssize_t n = write(master, bytes + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    return done;
}

}  // namespace

void terminal_session::note_answer(const std::string &taken) {
    if (taken.empty()) return;
    termios modes;
    const bool echoing = tcgetattr(slave_, &modes) == 0 && (modes.c_lflag & ECHO);
    answer_bytes_ += taken.size();
    answer_writes_.push_back(
        {std::chrono::duration<double, std::milli>(steady::now() - started_).count(), taken, echoing});
}

void terminal_session::answer(const std::string &bytes) {
    if (bytes.empty()) return;
    if (answer_rate_) {
        line_.push_back({steady::now() + std::chrono::milliseconds(answer_delay_ms_), bytes, true});
        send_on_line();
        return;
    }
    note_answer(bytes.substr(0, write_keys(bytes)));
}

// The line carries a byte each 1/rate seconds from when its piece may
// leave, or from the byte before; a piece whose time came while nobody
// looked goes in one write as far as the line would have carried it. What
// the pty's input will not take waits on the line, as flow control would
// hold it.
int terminal_session::send_on_line() {
    const steady::time_point now = steady::now();
    const double rate = double(answer_rate_);
    auto bytes_take = [rate](size_t n) {
        return std::chrono::duration_cast<steady::duration>(std::chrono::duration<double>(double(n) / rate));
    };
    while (!line_.empty()) {
        on_line &piece = line_.front();
        const steady::time_point from = std::max(piece.not_before, line_free_);
        if (from > now) break;
        const double carried = std::chrono::duration<double>(now - from).count() * rate;
        const size_t count = std::min(piece.bytes.size(), size_t(carried) + 1);
        const size_t took = write_answer(master_, piece.bytes.data(), count);
        if (piece.is_answer) note_answer(piece.bytes.substr(0, took));
        line_free_ = from + bytes_take(took);
        piece.bytes.erase(0, took);
        if (took < count) {
            line_free_ = std::max(line_free_, now);
            break;
        }
        if (piece.bytes.empty()) line_.erase(line_.begin());
    }
    if (line_.empty()) return -1;
    const steady::time_point at = std::max(line_.front().not_before, line_free_);
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(at - now).count();
    return std::max(1, int((left + 999) / 1000));
}

int terminal_session::send_due_answers() {
    while (!answers_.empty() && answers_.front().first <= steady::now()) {
        const std::string &bytes = answers_.front().second;
        note_answer(bytes.substr(0, write_answer(master_, bytes.data(), bytes.size())));
        answers_.erase(answers_.begin());
    }
    int next = answers_.empty() ? -1 : std::max(1, ms_until(answers_.front().first));
    if (answer_rate_) next = send_on_line();
    if (persona_) {
        int persona_next = -1;
        const std::string due = persona_->due(&persona_next);
        if (answer_rate_) {
            answer(due);
            next = send_on_line();
        } else {
            note_answer(due.substr(0, write_answer(master_, due.data(), due.size())));
        }
        if (persona_next >= 0) {
            persona_next = std::max(1, persona_next);
            next = next < 0 ? persona_next : std::min(next, persona_next);
        }
    }
    return next;
}

bool terminal_session::read_available(int wait_ms) {
    int answer_due = send_due_answers();
    if (answer_due >= 0 && (wait_ms < 0 || wait_ms > answer_due)) wait_ms = answer_due;
    // A thin link: no more than the rate allows since the start, less the
    // time it stood idle: a line saves up no more than a read's worth for a
    // burst later.
    size_t allowed = SIZE_MAX;
    if (read_rate_) {
        double seconds = std::chrono::duration<double>(steady::now() - started_).count();
        double may = seconds * double(read_rate_) - double(output_.size()) - idle_bytes_;
        const double most_saved = 256 + double(read_rate_) / 100;
        if (may > most_saved) {
            idle_bytes_ += may - most_saved;
            may = most_saved;
        }
        if (may < 256) {
            int ms = int((256 - may) * 1000 / double(read_rate_)) + 1;
            std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms < 0 ? ms : std::min(ms, wait_ms)));
            return false;
        }
        allowed = size_t(may);
    }
    pollfd p{master_, POLLIN, 0};
    int ready = poll(&p, 1, wait_ms);
    if (ready <= 0) return false;
    bool got = false;
    char buffer[8192];
    while (allowed > 0) {
        ssize_t n = read(master_, buffer, std::min(sizeof buffer, allowed));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // EAGAIN: drained for now
        output_.append(buffer, size_t(n));
        if (persona_) {
            std::string answers = persona_->take(emu_->term, buffer, size_t(n));
            answer(answers);
        } else {
            emu_->term.feed(buffer, size_t(n));
        }
        allowed -= size_t(n);
        got = true;
    }
    if (got)
        reads_.push_back(
            {std::chrono::duration<double, std::milli>(steady::now() - started_).count(), output_.size()});
    if (got) emu_->term.flush();
    if (got) send_due_answers();  // what the persona queued for at once goes now
    if (emu_->asked_rows) {
        int columns = emu_->asked_columns, rows = emu_->asked_rows;
        emu_->asked_columns = emu_->asked_rows = 0;
        resize(columns, rows);
    }
    return got;
}

void terminal_session::type(const std::string &bytes) {
    if (answer_rate_ && !bytes.empty()) {
        line_.push_back({steady::now(), bytes, false});
        send_on_line();
        return;
    }
    write_keys(bytes);
}

size_t terminal_session::write_keys(const std::string &bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += size_t(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            // The program is not reading; keep its output moving so it can.
            // Once it has ended nothing will ever read the rest, which then
            // stays unsent rather than waiting forever.
            read_available(10);
            reap(false);
            if (exited_) return done;
        } else {
            fail("write to pty master");
        }
    }
    return done;
}

void terminal_session::pump(int milliseconds) {
    auto deadline = steady::now() + std::chrono::milliseconds(milliseconds);
    // Runs at least once, so pump(0) still takes in output that is already waiting.
    do read_available(ms_until(deadline));
    while (steady::now() < deadline);
    reap(false);
}

// The condition is tested at least once, even with a timeout of 0, and always after fresh output
// has been parsed.
bool terminal_session::wait_until(const std::function<bool()> &condition, int timeout_ms) {
    auto deadline = steady::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        read_available(0);
        if (condition()) return true;
        int left = ms_until(deadline);
        if (left == 0) return false;
        // Waits in slices of at most 20 ms, so a condition that depends on something other than
        // output is also noticed soon.
        read_available(left < 20 ? left : 20);
    }
}

bool terminal_session::wait_exit(int timeout_ms) {
    auto deadline = steady::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        reap(false);
        if (exited_) {
            // Whatever it wrote before it ended is in the pty's buffer now.
            while (read_available(0)) {
            }
            return true;
        }
        int left = ms_until(deadline);
        if (left == 0) return false;
        // The child's end does not wake the poll, as the session holds the slave open, so reap has
        // to be retried every 10 ms. Reading meanwhile keeps a program with much output from
        // blocking on a full pty.
        read_available(left < 10 ? left : 10);
    }
}

// -1 means not yet collected. Death by a signal follows the shell's convention: SIGTERM, 15, gives
// 143.
int terminal_session::exit_code() const {
    if (!exited_) return -1;
    if (WIFEXITED(status_)) return WEXITSTATUS(status_);
    if (WIFSIGNALED(status_)) return 128 + WTERMSIG(status_);
    return -1;
}

// Gives the first code point of the cell, without combining marks. Empty cells and the right half
// of a wide glyph read as a space.
char32_t terminal_session::glyph(int column, int row) const {
    VTermScreenCell c = emu_->cell(column, row);
    if (c.chars[0] == 0 || c.chars[0] == uint32_t(-1)) return U' ';
    return c.chars[0];
}

// Trailing blanks are kept. Byte offsets are not columns: U+2554 fills one cell but takes three
// bytes.
std::string terminal_session::text(int row) const {
    const int columns = emu_->term.columns;
    std::string out;
    for (int column = 1; column <= columns; ++column) {
        VTermScreenCell c = emu_->cell(column, row);
        if (c.chars[0] == uint32_t(-1)) continue;  // right half of a wide glyph
        if (c.chars[0] == 0) {
            out += ' ';
            continue;
        }
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i]; ++i) {
            char utf8[4];
            out.append(utf8, static_cast<size_t>(utf8_encode(c.chars[i], utf8)));
        }
    }
    return out;
}

std::string terminal_session::screen_text() const {
    const int rows = emu_->term.rows;
    std::string out;
    for (int row = 1; row <= rows; ++row) out += text(row) + "\n";
    return out;
}

// Searches row by row, so text that wraps onto the next row is not found.
bool terminal_session::screen_contains(const std::string &utf8) const {
    const int rows = emu_->term.rows;
    for (int row = 1; row <= rows; ++row)
        if (text(row).find(utf8) != std::string::npos) return true;
    return false;
}

rgb terminal_session::foreground(int column, int row) const {
    VTermScreenCell c = emu_->cell(column, row);
    // libvterm keeps the colours as set and reverse as a flag; the swap here gives the colour that
    // is seen.
    return emu_->resolve(c.attrs.reverse ? c.bg : c.fg);
}

rgb terminal_session::background(int column, int row) const {
    VTermScreenCell c = emu_->cell(column, row);
    return emu_->resolve(c.attrs.reverse ? c.fg : c.bg);
}

bool terminal_session::blink(int column, int row) const {
    return emu_->cell(column, row).attrs.blink;
}

bool terminal_session::default_colours(int column, int row) const {
    VTermScreenCell c = emu_->cell(column, row);
    // Reverse video counts as not default even with both colours untouched, because they show
    // swapped.
    return !c.attrs.reverse && VTERM_COLOR_IS_DEFAULT_FG(&c.fg) && VTERM_COLOR_IS_DEFAULT_BG(&c.bg);
}

// Looks at the attributes the next written character would get, not at any cell, so it tells
// whether a program left its styling switched on.
bool terminal_session::pen_is_default() const {
    VTermValue v;
    static const VTermAttr flags[] = {VTERM_ATTR_BOLD, VTERM_ATTR_ITALIC, VTERM_ATTR_BLINK,
                                      VTERM_ATTR_REVERSE, VTERM_ATTR_STRIKE};
    for (VTermAttr a : flags) {
        vterm_state_get_penattr(emu_->term.state, a, &v);
        if (v.boolean) return false;
    }
    // Underline is a number and not a flag, since it has several styles; 0 is none.
    vterm_state_get_penattr(emu_->term.state, VTERM_ATTR_UNDERLINE, &v);
    if (v.number != 0) return false;
    vterm_state_get_penattr(emu_->term.state, VTERM_ATTR_FOREGROUND, &v);
    if (!VTERM_COLOR_IS_DEFAULT_FG(&v.color)) return false;
    vterm_state_get_penattr(emu_->term.state, VTERM_ATTR_BACKGROUND, &v);
    return VTERM_COLOR_IS_DEFAULT_BG(&v.color);
}

int terminal_session::cursor_column() const {
    VTermPos pos;
    vterm_state_get_cursorpos(emu_->term.state, &pos);
    // libvterm counts from 0, so after "\033[3;7H" pos.col is 6 and this returns 7.
    return pos.col + 1;
}

int terminal_session::cursor_row() const {
    VTermPos pos;
    vterm_state_get_cursorpos(emu_->term.state, &pos);
    return pos.row + 1;
}

bool terminal_session::cursor_visible() const {
    return emu_->term.cursor_visible;
}

const std::vector<read_mark> &terminal_session::reads() const {
    return reads_;
}

const std::string &terminal_session::output() const {
    return output_;
}

// Compare with initial_termios_state() to see whether the program put the line settings back.
std::string terminal_session::termios_state() const {
    termios modes;
    if (tcgetattr(slave_, &modes) != 0) fail("tcgetattr");
    return describe(modes);
}

std::string terminal_session::initial_termios_state() const {
    return initial_termios_;
}

namespace {

std::string read_waiting(int fd) {
    std::string unread;
    char buffer[512];
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        unread.append(buffer, size_t(n));
    }
    return unread;
}

}  // namespace

std::string terminal_session::unread_input() {
    termios modes;
    if (tcgetattr(slave_, &modes) != 0) fail("tcgetattr");
    if (!(modes.c_lflag & ICANON)) return read_waiting(slave_);
    // Leaving canonical mode makes the line begun readable as it stands.
    termios byte_by_byte = modes;
    byte_by_byte.c_lflag &= tcflag_t(~ICANON);
    byte_by_byte.c_cc[VMIN] = 0;
    byte_by_byte.c_cc[VTIME] = 0;
    if (tcsetattr(slave_, TCSANOW, &byte_by_byte) != 0) fail("tcsetattr");
    std::string unread = read_waiting(slave_);
    if (tcsetattr(slave_, TCSANOW, &modes) != 0) fail("tcsetattr");
    return unread;
}

size_t terminal_session::answer_bytes() const {
    return answer_bytes_;
}

const std::vector<answer_mark> &terminal_session::answer_writes() const {
    return answer_writes_;
}

size_t terminal_session::answers_pending() const {
    size_t pending = 0;
    for (const auto &a : answers_) pending += a.second.size();
    for (const on_line &piece : line_) pending += piece.bytes.size();
    return pending;
}

pid_t terminal_session::pid() const {
    return pid_;
}

void terminal_session::send_signal(int signal_number) {
    // The negative pid addresses the whole process group, so children the program started in it
    // get the signal too.
    if (pid_ > 0 && !exited_) kill(-pid_, signal_number);
}

void terminal_session::resize(int columns, int rows) {
    read_available(0);  // what was drawn at the old size lands at the old size
    // The emulator changes size before the pty does: the ioctl sends the program SIGWINCH, and its
    // redraw must land on a screen of the new size.
    emu_->term.resize(columns, rows);
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    if (ioctl(master_, TIOCSWINSZ, &size) != 0) fail("TIOCSWINSZ");
}
