// The pty session itself, checked with the shell's printf: every other
// end-to-end test trusts what it reports about the screen and the process.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "tests/harness/terminal_session.h"
#include "tests/support/memory_vterm.h"

namespace {

session_options shell(const std::string &script) {
    session_options o;
    o.argv = {"/bin/sh", "-c", script};
    return o;
}

// Runs the script to its end and returns the session for inspection.
struct finished {
    terminal_session session;
    explicit finished(const session_options &o) : session(o) {
        EXPECT_TRUE(session.wait_exit(5000)) << session.screen_text();
    }
};

TEST(HarnessScreen, ColoursAreResolvedToRgb) {
    struct colour_case {
        const char *sgr;
        rgb fg, bg;
        bool blink, default_colours;
    };
    const rgb dfg = session_default_foreground, dbg = session_default_background;
    const colour_case cases[] = {
        {"", dfg, dbg, false, true},
        {"38;2;1;2;3;48;2;250;251;252", {1, 2, 3}, {250, 251, 252}, false, false},
        {"48;5;196", dfg, {255, 0, 0}, false, false},  // xterm-256 cube red
        {"5;38;2;9;9;9", {9, 9, 9}, dbg, true, false},
        {"7", dbg, dfg, false, false},  // reverse video swaps what shows
    };
    for (const colour_case &c : cases) {
        SCOPED_TRACE(std::string("SGR ") + c.sgr);
        finished f(shell(std::string("printf '\\033[") + c.sgr + "mX\\033[0m'"));
        const terminal_session &s = f.session;
        EXPECT_EQ(s.glyph(1, 1), U'X');
        EXPECT_EQ(s.foreground(1, 1), c.fg);
        EXPECT_EQ(s.background(1, 1), c.bg);
        EXPECT_EQ(s.blink(1, 1), c.blink);
        EXPECT_EQ(s.default_colours(1, 1), c.default_colours);
        EXPECT_TRUE(s.default_colours(2, 1));  // the untouched cell beside it
    }
}

TEST(HarnessScreen, GlyphsTextCursorAndPen) {
    finished f(shell("printf '\\303\\251\\342\\225\\224ab\\r\\n\\033[3;7H\\033[?25l\\033[31m'"));
    const terminal_session &s = f.session;
    EXPECT_EQ(s.glyph(1, 1), U'\u00e9');
    EXPECT_EQ(s.glyph(2, 1), U'\u2554');
    EXPECT_EQ(s.glyph(5, 1), U' ');
    EXPECT_EQ(s.text(1), "\u00e9\u2554ab" + std::string(76, ' '));
    EXPECT_TRUE(s.screen_contains("\u2554ab"));
    EXPECT_FALSE(s.screen_contains("abc"));
    EXPECT_EQ(s.cursor_column(), 7);
    EXPECT_EQ(s.cursor_row(), 3);
    EXPECT_FALSE(s.cursor_visible());
    EXPECT_FALSE(s.pen_is_default());
    EXPECT_EQ(s.output().substr(0, 2), "\xc3\xa9");
}

// A read of the pty may end inside a character: each piece of it comes
// apart here, as a terminal reading a busy program meets it.
TEST(HarnessScreen, ACharacterSplitBetweenTwoReadsIsOneGlyph) {
    finished f(
        shell("printf 'm \\342'; sleep 0.2; printf '\\226\\204'; sleep 0.2; printf '\\360\\237'; sleep 0.2; "
              "printf '\\230\\200x'"));
    const terminal_session &s = f.session;
    ASSERT_GE(s.reads().size(), 3u) << "the pieces came in one read";
    EXPECT_EQ(s.glyph(3, 1), U'\u2584');
    EXPECT_EQ(s.text(1).substr(0, 5), "m \u2584");
    EXPECT_TRUE(s.screen_contains("\U0001F600")) << s.screen_text();
}

TEST(HarnessProcess, EnvironmentIsCleanWithOverrides) {
    session_options o =
        shell("printf '[%s|%s|%s|%s|%s]' \"$TERM\" \"$COLORTERM\" \"$LANG\" \"$FOO\" \"${OUTSIDE-unset}\"");
    o.env = {"COLORTERM=", "LANG=C", "FOO=bar"};
    setenv("OUTSIDE", "leaked", 1);
    finished f(o);
    unsetenv("OUTSIDE");
    EXPECT_TRUE(f.session.screen_contains("[xterm-256color||C|bar|unset]")) << f.session.screen_text();
}

TEST(HarnessProcess, WorkingDirectoryAndUser) {
    session_options o = shell("printf '%s %s' \"$(pwd)\" \"$(id -u)\"");
    o.cwd = "/tmp";
    o.as_nobody = true;
    finished f(o);
    const std::string expected = geteuid() == 0 ? "/tmp 65534" : "/tmp " + std::to_string(geteuid());
    EXPECT_TRUE(f.session.screen_contains(expected)) << f.session.screen_text();
}

TEST(HarnessProcess, StdoutRedirectedAndTerminalIsControlling) {
    session_options o = shell("echo to-file; echo to-tty >/dev/tty; exit 7");
    o.stdout_path = testing::TempDir() + "harness_stdout_" + std::to_string(getpid());
    finished f(o);
    EXPECT_EQ(f.session.exit_code(), 7);
    EXPECT_TRUE(f.session.screen_contains("to-tty"));
    EXPECT_FALSE(f.session.screen_contains("to-file"));
    unlink(o.stdout_path.c_str());
}

TEST(HarnessProcess, SignalsReachTheGroupAndShowInTheExitCode) {
    // Sent at once: the session must not return before the child leads
    // its own group, or the signal goes nowhere.
    terminal_session s(shell("sleep 30"));
    EXPECT_EQ(s.exit_code(), -1);
    s.send_signal(SIGTERM);
    ASSERT_TRUE(s.wait_exit(5000));
    EXPECT_EQ(s.exit_code(), 128 + SIGTERM);
}

TEST(HarnessProcess, TypedBytesAndResizeReachTheProgram) {
    // Cooked mode, as the kernel starts a pty: the line arrives on Enter.
    terminal_session s(shell("read line; stty size; printf '<%s>' \"$line\""));
    EXPECT_EQ(s.termios_state(), s.initial_termios_state());
    s.resize(100, 30);
    s.type("hello\r");
    ASSERT_TRUE(s.wait_exit(5000));
    EXPECT_EQ(s.exit_code(), 0);
    EXPECT_TRUE(s.screen_contains("30 100")) << s.screen_text();
    EXPECT_TRUE(s.screen_contains("<hello>")) << s.screen_text();
    EXPECT_EQ(s.glyph(100, 30), U' ');  // the emulator grew too
}

// What the program read, as hex, from a script that reads until half a
// second passes with nothing.
const char *const asks_and_reads =
    "stty raw -echo min 0 time 5; printf '%b' \"$QUESTIONS\"; "
    "printf '<%s>' \"$(dd bs=1 count=200 2>/dev/null | od -An -tx1 -v | tr -d ' \\n')\"";

std::string hex(const std::string &bytes) {
    std::string out;
    char two[3];
    for (unsigned char c : bytes) {
        std::snprintf(two, sizeof two, "%02x", c);
        out += two;
    }
    return out;
}

std::string all_answers(const terminal_session &s) {
    std::string all;
    for (const answer_mark &m : s.answer_writes()) all += m.bytes;
    return all;
}

// A terminal that answers the primary attributes at once and the cursor
// position a moment later, from due(); what it gave, in order, is kept.
struct answering_later : terminal_persona {
    std::string carry, given, held;
    std::string take(emulator &e, const char *bytes, size_t count) override {
        std::string now;
        cut_sequences(
            carry, bytes, count, [&](const char *text, size_t n) { e.feed(text, n); },
            [&](const std::string &seq) {
                if (seq == "\x1b[c") now += "\x1b[?6c";
                if (seq == "\x1b[6n") held += "\x1b[1;1R";
            });
        given += now;
        return now;
    }
    std::string due(int *next_ms) override {
        *next_ms = -1;
        given += held;
        return std::move(held);
    }
};

// The return path: every answer reaches the program whole and in order, at
// no more than its rate and after its delay, and keys typed meanwhile
// follow the answers made before them; only answers are counted as such.
TEST(HarnessAnswers, TheReturnPathCarriesAnswersThenKeysInOrderAtItsRate) {
    struct line_case {
        const char *name;
        bool persona;
        size_t rate;
        int delay_ms;
    };
    const line_case cases[] = {
        {"emulator, at once", false, 0, 0},
        {"emulator, 100 B/s", false, 100, 0},
        {"emulator, 100 B/s after 150 ms", false, 100, 150},
        {"persona, 100 B/s", true, 100, 0},
    };
    for (const line_case &c : cases) {
        SCOPED_TRACE(c.name);
        session_options o = shell(asks_and_reads);
        o.env = {"QUESTIONS=\\033[c\\033[6n\\033[c"};
        o.answer_bytes_per_second = c.rate;
        o.answer_delay_ms = c.delay_ms;
        auto persona = std::make_shared<answering_later>();
        if (c.persona) o.persona = persona;
        terminal_session s(o);
        // Once the questions are read every answer is made: the key goes after them.
        ASSERT_TRUE(
            s.wait_until([&] { return s.output().find("\x1b[c\x1b[6n\x1b[c") != std::string::npos; }, 5000));
        s.type("k");
        ASSERT_TRUE(s.wait_exit(10000)) << s.screen_text();
        const std::string answers = all_answers(s);
        EXPECT_EQ(s.answer_bytes(), answers.size());
        if (c.persona) {
            EXPECT_EQ(answers, persona->given);
        }
        ASSERT_GE(answers.size(), 16u) << "three answers: " << hex(answers);
        EXPECT_TRUE(s.screen_contains("<" + hex(answers) + "6b>")) << s.screen_text();
        EXPECT_EQ(s.answers_pending(), 0u);
        if (!c.rate) continue;
        // The last byte went no sooner than the line could carry them all.
        const double least_ms = c.delay_ms + 1000.0 * double(answers.size() - 1) / double(c.rate);
        EXPECT_GE(s.answer_writes().back().ms, least_ms);
        EXPECT_GT(s.answer_writes().size(), 3u) << "the answers went whole, not byte by byte";
    }
}

// Answers still on the line when the program ends reach the pty after it:
// pumping delivers them, the pty (in its modes as the kernel made them)
// echoes them and holds them as a line begun, which only a byte-by-byte
// reader sees: unread_input reads it so.
TEST(HarnessAnswers, AnswersLateForTheProgramAreLeftForTheShell) {
    session_options o = shell("printf '\\033[c\\033[c'");
    o.answer_bytes_per_second = 20;
    terminal_session s(o);
    ASSERT_TRUE(s.wait_exit(5000));
    ASSERT_TRUE(s.wait_until([&] { return s.output().size() >= 6; }, 5000));
    EXPECT_GT(s.answers_pending(), 0u);
    ASSERT_TRUE(s.wait_until([&] { return s.answers_pending() == 0; }, 5000));
    s.pump(100);
    const std::string answers = all_answers(s);
    ASSERT_FALSE(answers.empty());
    for (const answer_mark &m : s.answer_writes()) EXPECT_TRUE(m.echoed);
    EXPECT_TRUE(s.screen_contains("^[[?")) << s.screen_text();
    EXPECT_EQ(hex(s.unread_input()), hex(answers)) << "a line begun, never ended";
    EXPECT_EQ(s.termios_state(), s.initial_termios_state()) << "the modes as they were";
}

}  // namespace
