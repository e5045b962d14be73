// The console on a real pseudo-terminal: what typed keys become, what every
// way out leaves the terminal in, and life without a terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "tests/harness/terminal_session.h"
#include "tests/support/terminal_bytes.h"

namespace {

const int patience_ms = 5000;

session_options probe(const char *mode) {
    session_options o;
    o.argv = {PROBE_PATH, mode};
    return o;
}

std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// The terminal as the shell gets it back: same modes as before the
// program, a visible cursor, the default pen, the cursor after the last
// text shown.
void expect_given_back(const terminal_session &s) {
    EXPECT_EQ(s.termios_state(), s.initial_termios_state());
    EXPECT_TRUE(s.cursor_visible());
    EXPECT_TRUE(s.pen_is_default());
}

// A normal end: back on the main screen, the final screen's text stays as
// plain lines on the terminal's own background, the cursor on the line
// after it, where the shell prompt follows.
void expect_final_text_kept(const terminal_session &s) {
    EXPECT_EQ(s.text(3).substr(0, 9), "    busy ") << s.screen_text();
    EXPECT_TRUE(s.default_colours(1, 3)) << "no block of the program's background is left";
    EXPECT_EQ(s.cursor_column(), 1);
    EXPECT_EQ(s.cursor_row(), 4);
}

// Broken off: the main screen comes back as it was before the program.
void expect_main_screen_as_before(const terminal_session &s) {
    EXPECT_FALSE(s.screen_contains("busy")) << s.screen_text();
    EXPECT_EQ(s.cursor_column(), 1);
    EXPECT_EQ(s.cursor_row(), 1);
}

void wait_for_busy(terminal_session &s) {
    ASSERT_TRUE(s.wait_until([&] { return s.screen_contains("busy") && !s.cursor_visible(); }, patience_ms))
        << s.screen_text();
}

TEST(TerminalKeys, TypedKeysArriveAsDosBytes) {
    struct key {
        const char *name, *typed, *bytes;
    };
    const key keys[] = {
        {"Enter", "\r", "0D"},
        {"Ctrl-J", "\n", "0A"},
        {"Backspace as DEL", "\x7f", "08"},
        {"Backspace as BS", "\b", "08"},
        {"Tab", "\t", "09"},
        {"Up arrow", "\x1b[A", "00 48"},
        {"F1 (SS3 form)", "\x1bOP", "00 3B"},
        {"e acute in UTF-8", "\xc3\xa9", "82"},
        {"Ctrl-Z", "\x1a", "1A"},
        {"Ctrl-S", "\x13", "13"},
        {"Ctrl-Q", "\x11", "11"},
        {"Ctrl-backslash", "\x1c", "1C"},
        {"Ctrl-V", "\x16", "16"},
        {"Ctrl-O", "\x0f", "0F"},
    };
    session_options o = probe("keys");
    o.as_nobody = true;  // an ordinary user, who reaches the terminal only through /dev/tty
    terminal_session s(o);
    ASSERT_TRUE(s.wait_until([&] { return s.screen_contains("ready"); }, patience_ms)) << s.screen_text();

    std::string shown;
    for (const key &k : keys) {
        shown += std::string(" ") + k.bytes;
        s.type(k.typed);
        EXPECT_TRUE(s.wait_until([&] { return trimmed(s.text(2)) == shown; }, patience_ms))
            << k.name << ": row 2 is \"" << trimmed(s.text(2)) << "\", expected \"" << shown << "\"";
        shown = trimmed(s.text(2));  // one wrong key should not fail all that follow
    }
    s.type("q");
    ASSERT_TRUE(s.wait_exit(patience_ms));
    EXPECT_EQ(s.exit_code(), 0);
    EXPECT_TRUE(s.screen_contains("done"));
    expect_given_back(s);
}

struct way_out {
    const char *name, *mode;
    int signal_number;  // sent once the program has drawn; 0: none
    const char *typed;  // typed once it has drawn; nullptr: nothing
    int exit_code;
    bool normal_end;  // return or exit(): the final text is kept
};

void PrintTo(const way_out &w, std::ostream *out) {
    *out << w.name;
}

class TerminalGivenBack : public testing::TestWithParam<way_out> {};

TEST_P(TerminalGivenBack, ModesCursorAndPenAsFound) {
    const way_out &w = GetParam();
    terminal_session s(probe(w.mode));
    // A program that ends by itself may already have shown its cursor again.
    if (w.signal_number || w.typed) wait_for_busy(s);
    if (w.signal_number) s.send_signal(w.signal_number);
    if (w.typed) s.type(w.typed);
    ASSERT_TRUE(s.wait_exit(patience_ms)) << s.screen_text();
    EXPECT_EQ(s.exit_code(), w.exit_code);
    expect_given_back(s);
    if (w.normal_end)
        expect_final_text_kept(s);
    else if (std::string(w.mode) != "throw")  // the runtime's message moves the cursor on
        expect_main_screen_as_before(s);
}

INSTANTIATE_TEST_SUITE_P(
    EveryWayOut, TerminalGivenBack,
    testing::Values(way_out{"SIGINT", "wait", SIGINT, nullptr, 128 + SIGINT, false},
                    way_out{"SIGTERM", "wait", SIGTERM, nullptr, 128 + SIGTERM, false},
                    way_out{"SIGHUP", "wait", SIGHUP, nullptr, 128 + SIGHUP, false},
                    way_out{"SIGQUIT", "wait", SIGQUIT, nullptr, 128 + SIGQUIT, false},
                    // Every other signal whose default ends the program.
                    way_out{"SIGALRM", "wait", SIGALRM, nullptr, 128 + SIGALRM, false},
                    way_out{"SIGUSR1", "read", SIGUSR1, nullptr, 128 + SIGUSR1, false},
                    way_out{"SIGUSR2", "wait", SIGUSR2, nullptr, 128 + SIGUSR2, false},
                    way_out{"SIGPROF", "wait", SIGPROF, nullptr, 128 + SIGPROF, false},
                    way_out{"SIGVTALRM", "wait", SIGVTALRM, nullptr, 128 + SIGVTALRM, false},
                    way_out{"SIGIO", "read", SIGIO, nullptr, 128 + SIGIO, false},
                    way_out{"SIGSYS", "wait", SIGSYS, nullptr, 128 + SIGSYS, false},
                    way_out{"SIGTRAP", "wait", SIGTRAP, nullptr, 128 + SIGTRAP, false},
                    way_out{"SIGPWR", "wait", SIGPWR, nullptr, 128 + SIGPWR, false},
                    way_out{"SIGSTKFLT", "wait", SIGSTKFLT, nullptr, 128 + SIGSTKFLT, false},
                    way_out{"SIGXFSZ", "wait", SIGXFSZ, nullptr, 128 + SIGXFSZ, false},
                    way_out{"SIGXCPU", "wait", SIGXCPU, nullptr, 128 + SIGXCPU, false},
                    way_out{"SIGRTMIN", "read", SIGRTMIN, nullptr, 128 + SIGRTMIN, false},
                    way_out{"SIGRTMIN_5", "wait", SIGRTMIN + 5, nullptr, 128 + SIGRTMIN + 5, false},
                    way_out{"SIGRTMAX", "wait", SIGRTMAX, nullptr, 128 + SIGRTMAX, false},
                    way_out{"CtrlCWhileNoKeysAreRead", "wait", 0, "\x03", 128 + SIGINT, false},
                    way_out{"CtrlCWhileWaitingForAKey", "read", 0, "\x03", 128 + SIGINT, false},
                    way_out{"ReturnFromMain", "return", 0, nullptr, 0, true},
                    way_out{"ExitFromDeepInside", "exit", 0, nullptr, 3, true},
                    way_out{"UncaughtException", "throw", 0, nullptr, 128 + SIGABRT, false},
                    way_out{"SegmentationFault", "segv", 0, nullptr, 128 + SIGSEGV, false},
                    way_out{"StackOverflowOnAHelperThread", "thread_overflow", 0, nullptr, 128 + SIGSEGV,
                            false}),
    [](const testing::TestParamInfo<way_out> &info) { return std::string(info.param.name); });

// A signal that lands while the program gives the terminal back at its
// normal end waits until the terminal is the user's again: it neither cuts
// the give-back short nor puts raw modes or the console's modes back on.
// The signals come from inside the give-back's own write; in a session of
// its own the stop is thrown away, so SIGTSTP goes straight on to SIGCONT.
TEST(TerminalGivenBack, SignalsInsideTheGiveBackWaitForIt) {
    struct landing {
        const char *name;
        std::string signals;
        int exit_code;
    };
    const landing cases[] = {
        {"SIGINT", std::to_string(SIGINT), 128 + SIGINT},
        {"SIGTERM", std::to_string(SIGTERM), 128 + SIGTERM},
        {"SIGTSTP then SIGCONT", std::to_string(SIGTSTP) + "," + std::to_string(SIGCONT), 0},
    };
    for (const landing &c : cases) {
        SCOPED_TRACE(c.name);
        session_options o = probe("return");
        // A sanitizer build's runtime would refuse to come after the shim.
        const char *asan = std::getenv("ASAN_OPTIONS");
        o.env = {std::string("LD_PRELOAD=") + RAISE_IN_WRITE_PATH, "RAISE_IN_WRITE=" + c.signals,
                 std::string("ASAN_OPTIONS=") + (asan && *asan ? std::string(asan) + ":" : "") +
                     "verify_asan_link_order=0"};
        terminal_session s(o);
        ASSERT_TRUE(s.wait_exit(patience_ms)) << s.screen_text();
        EXPECT_EQ(s.exit_code(), c.exit_code);
        expect_given_back(s);
        const std::string &out = s.output();
        const size_t off = out.rfind("\x1b[?2004l");
        ASSERT_NE(off, std::string::npos) << "bracketed paste was never turned off";
        EXPECT_EQ(out.find("\x1b[?2004h", off), std::string::npos) << "turned on again after the give-back";
        // The last mode off ends it: no synchronized update was left open.
        EXPECT_EQ(out.substr(off), "\x1b[?2004l") << "the give-back was cut or repeated";
    }
}

// A signal the program was started with ignored stays ignored.
TEST(TerminalGivenBack, IgnoredSignalStaysIgnored) {
    terminal_session s(probe("ignoring"));
    wait_for_busy(s);
    s.send_signal(SIGUSR1);
    s.pump(300);
    EXPECT_EQ(s.exit_code(), -1) << "ended by a signal it was told to ignore";
    s.send_signal(SIGTERM);
    ASSERT_TRUE(s.wait_exit(patience_ms));
    EXPECT_EQ(s.exit_code(), 128 + SIGTERM);
    expect_given_back(s);
}

session_options with_keyboard_protocol(const char *mode) {
    session_options o = probe(mode);
    o.keyboard_protocol = true;
    return o;
}

// A terminal with the keyboard protocol sends Esc and Alt-keys as sequences
// of their own: Esc then b read together long after they were typed are
// still Esc and b, and the protocol is turned off again at the end, in its
// place among the modes.
TEST(TerminalKeyboardProtocol, EscAndAltKeysToldApartAndProtocolPoppedAtTheEnd) {
    terminal_session s(with_keyboard_protocol("keys"));
    ASSERT_TRUE(s.wait_until([&] { return s.screen_contains("ready"); }, patience_ms)) << s.screen_text();
    EXPECT_NE(s.output().find("\x1b[>1u"), std::string::npos) << "the protocol was not turned on";
    s.type("\x1b[27ub\x1b[98;3u\x1b[122;5u");
    EXPECT_TRUE(s.wait_until([&] { return trimmed(s.text(2)) == " 1B 62 00 30 1A"; }, patience_ms))
        << s.screen_text();
    s.type("q");
    ASSERT_TRUE(s.wait_exit(patience_ms));
    EXPECT_EQ(s.exit_code(), 0);
    expect_given_back(s);
    const std::string &out = s.output();
    const std::string leave = "\x1b[0m\x1b[?25h\x1b[1 q\x1b[?2004l";
    ASSERT_GE(out.size(), leave.size());
    EXPECT_EQ(out.substr(out.size() - leave.size()), leave);
    // Pushed and popped once each, both on the alternate screen, where the keys were read.
    size_t push = out.find("\x1b[>1u"), pop = out.find("\x1b[<u");
    EXPECT_EQ(count_of(out, "\x1b[>1u"), 1u);
    EXPECT_EQ(count_of(out, "\x1b[<u"), 1u);
    EXPECT_LT(out.find("\x1b[?1049h"), push);
    EXPECT_LT(push, pop);
    EXPECT_LT(pop, out.find("\x1b[?1049l"));
}

// Under the protocol Ctrl-C is a key sequence the kernel never sees; it
// must end the program at once all the same, and the protocol is popped
// before the alternate screen is left. A program that reads no keys never
// has it pushed: there Ctrl-C is the kernel's own.
TEST(TerminalKeyboardProtocol, CtrlCStillEndsAtOnce) {
    for (const char *mode : {"read", "wait"}) {
        SCOPED_TRACE(mode);
        const bool reads = std::string(mode) == "read";
        terminal_session s(with_keyboard_protocol(mode));
        wait_for_busy(s);
        s.pump(50);
        s.type(reads ? "\x1b[99;5u" : "\x03");
        ASSERT_TRUE(s.wait_exit(patience_ms)) << s.screen_text();
        EXPECT_EQ(s.exit_code(), 128 + SIGINT);
        expect_given_back(s);
        const std::string &out = s.output();
        EXPECT_EQ(out.find("\x1b[>1u") != std::string::npos, reads);
        EXPECT_EQ(count_of(out, "\x1b[<u"), count_of(out, "\x1b[>1u"));
        if (reads) {
            EXPECT_LT(out.rfind("\x1b[<u"), out.rfind("\x1b[?1049l"));
        }
    }
}

// An answer that comes after the start-up wait (a slow link) is known for
// what it is and never read as keys.
TEST(TerminalKeys, LateAnswersAreNoKeys) {
    terminal_session s(probe("keys"));
    ASSERT_TRUE(s.wait_until([&] { return s.screen_contains("ready"); }, patience_ms)) << s.screen_text();
    s.type("\x1b[?1u\x1bP1$r2 q\x1b\\\x1b[?62;22ca");
    EXPECT_TRUE(s.wait_until([&] { return trimmed(s.text(2)) == " 61"; }, patience_ms)) << s.screen_text();
    s.pump(100);
    EXPECT_EQ(trimmed(s.text(2)), " 61");
    s.type("q");
    ASSERT_TRUE(s.wait_exit(patience_ms));
}

// A terminal that answers the start-up questions late, over a link that
// splits the answers at every byte, 50 ms and 200 ms apart: the console
// still awaits them, drops them whole, and an Esc typed after the round
// is told apart by its short wait again.
TEST(TerminalKeys, AnswersSplitOverASlowLinkAreNoKeys) {
    for (int gap_ms : {50, 200}) {
        SCOPED_TRACE(gap_ms);
        session_options o = probe("keys");
        o.answers = false;
        terminal_session s(o);
        ASSERT_TRUE(s.wait_until([&] { return s.screen_contains("ready"); }, patience_ms)) << s.screen_text();
        for (char c : std::string("\x1b[?1u\x1bP1$r2 q\x1b\\\x1b[?62;22c")) {
            s.type(std::string(1, c));
            s.pump(gap_ms);
        }
        s.type("a");
        EXPECT_TRUE(s.wait_until([&] { return trimmed(s.text(2)) == " 61"; }, patience_ms))
            << s.screen_text();
        s.type("\x1b");
        EXPECT_TRUE(s.wait_until([&] { return trimmed(s.text(2)) == " 61 1B"; }, 500)) << s.screen_text();
        s.type("q");
        ASSERT_TRUE(s.wait_exit(patience_ms));
    }
}

// A show reads no keys: what is typed meanwhile neither shows on its
// screen nor gets lost, the shell reads it afterwards.
TEST(TerminalGivenBack, KeysTypedDuringTheShowAreLeftForTheShell) {
    terminal_session s(probe("wait"));
    wait_for_busy(s);
    s.type("ls -l\r");
    s.pump(200);
    s.send_signal(SIGTERM);
    ASSERT_TRUE(s.wait_exit(patience_ms));
    EXPECT_FALSE(s.screen_contains("ls")) << s.screen_text();
    // Typed under raw modes, Enter stays 13; the shell's line editor takes that as Enter.
    EXPECT_EQ(s.unread_input(), "ls -l\r");
}

// Bracketed paste on, the start-up questions (the emulator is asked who
// it is, then what its family takes: the cursor shape, the keyboard
// protocol, and one glyph's width, drawn and cleared again), the text, the
// modes off again: nothing that draws, nothing to tidy after.
TEST(TerminalGivenBack, ProgramThatNeverDrewSendsOnlyItsText) {
    terminal_session s(probe("plain"));
    ASSERT_TRUE(s.wait_exit(patience_ms));
    EXPECT_EQ(s.exit_code(), 0);
    EXPECT_EQ(s.output(),
              "\x1b[?2004h\x1b[>c\x1b[c\x1bP$q q\x1b\\\x1b[?u\x1b"
              "7\x1b[6n\xe2\x96\x92\x1b[6n\x1b"
              "8\x1b[K\x1b[c"
              "plain line\r\n"
              "\x1b[?2004l");
    EXPECT_EQ(s.termios_state(), s.initial_termios_state());
}

// A program that gives the terminal back early to say something on
// standard error: the text follows the last frame on a cooked terminal, and
// the exit path does not give back a second time.
TEST(TerminalGivenBack, CloseEarlyThenStandardError) {
    terminal_session s(probe("close"));
    ASSERT_TRUE(s.wait_exit(patience_ms));
    EXPECT_EQ(s.exit_code(), 0);
    expect_given_back(s);
    // In order: the pen, the cursor shown in the shape the emulator reported
    // at the start (a blinking block), the modes off; no CAN, as no frame
    // was cut, and no end of a synchronized update never begun.
    const std::string give_back = "\x1b[0m\x1b[?25h\x1b[1 q\x1b[?2004l";
    const std::string &out = s.output();
    ASSERT_GE(out.size(), give_back.size());
    ASSERT_NE(out.find(give_back), std::string::npos) << "not given back in order";
    EXPECT_EQ(out.find(give_back), out.rfind(give_back)) << "given back twice";
    EXPECT_EQ(out.substr(out.size() - 12), "said after\r\n") << "ONLCR is on again";
    EXPECT_EQ(s.text(3).substr(0, 9), "    busy ");
    EXPECT_EQ(s.text(4).substr(0, 11), "said after ");
    EXPECT_EQ(s.cursor_row(), 5);
    EXPECT_EQ(s.cursor_column(), 1);
}

// Without a controlling terminal (a cron job, ssh without -t): one line on
// standard error, status 1, nothing on standard output.
TEST(TerminalMissing, OneLineOnStderrAndStatusOne) {
    int out[2], err[2];
    ASSERT_EQ(pipe(out), 0);
    ASSERT_EQ(pipe(err), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setsid();  // a new session has no controlling terminal
        int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        closefrom(3);
        execl(PROBE_PATH, PROBE_PATH, "keys", static_cast<char *>(nullptr));
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    std::string text[2];
    int fds[2] = {out[0], err[0]};
    for (int i = 0; i < 2; ++i) {
        char buffer[512];
        ssize_t n;
        while ((n = read(fds[i], buffer, sizeof buffer)) > 0) text[i].append(buffer, size_t(n));
        close(fds[i]);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(text[0], "");
    std::string name = PROBE_PATH;
    name = name.substr(name.rfind('/') + 1);
    const std::string start = name + ": needs a terminal: cannot open /dev/tty: ";
    EXPECT_EQ(text[1].compare(0, start.size(), start), 0) << text[1];
    EXPECT_GT(text[1].size(), start.size() + 1) << "the reason is missing";
    EXPECT_EQ(text[1].find('\n'), text[1].size() - 1) << "not exactly one line: " << text[1];
}

// The window closed under a program started with nohup: SIGHUP does not
// end it, and a key it waits for can never come. It must end, not spin.
TEST(TerminalHangup, WaitingForAKeyUnderNohupEnds) {
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const char *slave = ptsname(master);
    ASSERT_NE(slave, nullptr);
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 25;
    ioctl(master, TIOCSWINSZ, &size);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setsid();
        int tty = open(slave, O_RDWR);  // the first terminal a session leader opens becomes its own
        dup2(tty, 0);
        dup2(tty, 1);
        dup2(tty, 2);
        closefrom(3);
        signal(SIGHUP, SIG_IGN);
        // The test's own environment may have no TERM (CI has no terminal),
        // and without one the probe would refuse to start.
        setenv("TERM", "xterm-256color", 1);
        execl(PROBE_PATH, PROBE_PATH, "read", static_cast<char *>(nullptr));
        _exit(127);
    }
    // Hang up once it has drawn and waits.
    std::string seen;
    for (int i = 0; i < 250 && seen.find("busy") == std::string::npos; ++i) {
        pollfd p{master, POLLIN, 0};
        char buffer[4096];
        if (poll(&p, 1, 20) > 0) {
            ssize_t n = read(master, buffer, sizeof buffer);
            if (n > 0) seen.append(buffer, size_t(n));
        }
    }
    EXPECT_NE(seen.find("busy"), std::string::npos);
    close(master);
    int status = 0;
    pid_t done = 0;
    for (int i = 0; i < 250 && done == 0; ++i) {
        done = waitpid(pid, &status, WNOHANG);
        if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (done == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "still running 5 s after its terminal hung up";
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGHUP);
}

std::string file_bytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Standard output on the terminal goes into the screen at the shared
// cursor and keeps each cell's colours; the console's writes use its own.
TEST(TerminalStdout, OnTheTerminalSharesTheCursorAndKeepsColours) {
    terminal_session s(probe("shared"));
    ASSERT_TRUE(s.wait_until([&] { return s.text(2).substr(0, 3) == "ef "; }, patience_ms))
        << s.screen_text();
    EXPECT_EQ(s.text(1).substr(0, 5), "abcd ");
    const rgb red{0xAA, 0x00, 0x00}, white{0xFF, 0xFF, 0xFF}, green{0x00, 0xAA, 0x00}, black{0, 0, 0};
    EXPECT_EQ(s.foreground(1, 1), green);
    EXPECT_EQ(s.background(1, 1), black);
    EXPECT_EQ(s.foreground(3, 1), white) << "standard output took the console's colour";
    EXPECT_EQ(s.background(3, 1), red);
    EXPECT_EQ(s.foreground(1, 2), green) << "its \"\\n\" went to column 1 of the next row";
    s.type("x");
    ASSERT_TRUE(s.wait_exit(patience_ms));
}

TEST(TerminalStdout, RedirectedToAFileGetsTheDosByteStream) {
    session_options o = probe("stdout");
    o.stdout_path = testing::TempDir() + "terminal_stdout_" + std::to_string(getpid());
    terminal_session s(o);
    ASSERT_TRUE(s.wait_until([&] { return s.screen_contains("after output"); }, patience_ms))
        << s.screen_text();
    EXPECT_FALSE(s.screen_contains("caf")) << "redirected output showed on the screen";
    s.type("x");
    ASSERT_TRUE(s.wait_exit(patience_ms));
    EXPECT_EQ(s.exit_code(), 0);
    EXPECT_EQ(file_bytes(o.stdout_path), "caf\x82 \xB0\xB1\xB2\r\nA\b42%\r\n");
    unlink(o.stdout_path.c_str());
}

// A pipe whose reader has gone (`| head -1`) and a full disk: the program
// carries on, only its standard output is lost, and at its end it says why
// in one line, once the terminal is given back, and fails.
TEST(TerminalStdout, FailingOutputFailsTheProgramSayingWhy) {
    const std::string fifo = testing::TempDir() + "terminal_fifo_" + std::to_string(getpid());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string name = PROBE_PATH;
    name = name.substr(name.rfind('/') + 1);
    struct target {
        const char *name, *reason;
    };
    for (const target &t :
         {target{"closed pipe", "Broken pipe"}, target{"/dev/full", "No space left on device"}}) {
        SCOPED_TRACE(t.name);
        session_options o = probe("stdout");
        int reader = -1;
        if (std::string(t.name) == "closed pipe") {
            reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);  // lets the session open the writing end
            ASSERT_GE(reader, 0);
            o.stdout_path = fifo;
        } else {
            o.stdout_path = t.name;
        }
        terminal_session s(o);
        if (reader >= 0) close(reader);  // from now on every write gets EPIPE and SIGPIPE
        ASSERT_TRUE(s.wait_until([&] { return s.screen_contains("after output"); }, patience_ms))
            << s.screen_text();
        s.type("x");
        ASSERT_TRUE(s.wait_exit(patience_ms)) << s.screen_text();
        EXPECT_EQ(s.exit_code(), 1);
        expect_given_back(s);
        const std::string said = name + ": cannot write standard output: " + t.reason + "\r\n";
        const std::string &out = s.output();
        ASSERT_NE(out.find(said), std::string::npos) << s.screen_text();
        EXPECT_EQ(out.find(said), out.rfind(said)) << "said twice";
        EXPECT_EQ(out.find(said), out.size() - said.size()) << "said before the terminal was given back";
    }
    unlink(fifo.c_str());
}

TEST(TerminalSize, TooSmallWindowSaysSoUntilResized) {
    session_options o = probe("size");
    o.columns = 60;
    terminal_session s(o);
    ASSERT_TRUE(s.wait_until(
        [&] {
            return s.screen_contains("terminal_probe: needs a terminal") && s.screen_contains("is 60x25") &&
                   s.screen_contains("enlarge it, or press Ctrl-C");
        },
        patience_ms))
        << s.screen_text();
    EXPECT_FALSE(s.screen_contains("drawn"));
    s.resize(80, 24);
    ASSERT_TRUE(s.wait_until(
        [&] { return s.screen_contains("drawn") && !s.screen_contains("needs a terminal"); }, patience_ms))
        << s.screen_text();
    s.type("x");
    ASSERT_TRUE(s.wait_exit(patience_ms));
    EXPECT_EQ(s.exit_code(), 0);
    expect_given_back(s);
}

// A window of the usual 80x24, even one that would grow when asked (xterm
// with window ops allowed): it is drawn on as it is, never asked to change.
TEST(TerminalSize, DefaultWindowIsUsedAsItIs) {
    session_options o = probe("size");
    o.rows = 24;
    o.grows_on_request = true;
    terminal_session s(o);
    ASSERT_TRUE(s.wait_until([&] { return s.screen_contains("drawn"); }, patience_ms)) << s.screen_text();
    EXPECT_EQ(s.output().find("needs a terminal"), std::string::npos);
    EXPECT_EQ(s.output().find("\x1b[8;25;80t"), std::string::npos) << "no resize request";
    s.type("x");
    ASSERT_TRUE(s.wait_exit(patience_ms));
    EXPECT_EQ(s.exit_code(), 0);
}

}  // namespace
