// The real programs in a pseudo-terminal where the terminal is taken from
// them and given back: stopped and continued by an interactive shell with
// job control, pasted into, and interrupted while their output is stuck.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "tests/support/disk_audio.h"
#include "tests/support/soak.h"

namespace {

const int patience_ms = 10000;

// The handle field (question 1, row 4 from column 46) begins with text.
bool handle_shows(const terminal_session &s, const std::string &text) {
    for (size_t i = 0; i < text.size(); ++i)
        if (s.glyph(46 + int(i), 4) != char32_t(text[i])) return false;
    return true;
}

// The one child of the shell: the job it runs in the foreground.
pid_t job_of(pid_t shell) {
    std::ifstream children("/proc/" + std::to_string(shell) + "/task/" + std::to_string(shell) + "/children");
    pid_t pid = 0;
    children >> pid;
    return pid;
}

session_options interactive_shell(const scratch_dir &dir) {
    session_options o;
    o.argv = {"/bin/bash", "--norc", "--noprofile", "-i"};
    o.cwd = dir.path;
    o.env = {"PS1=shell$ ", "HISTFILE=/dev/null"};
    return o;
}

std::string record_of_the_answers() {
    answer_slots a;
    fill_answers(a, answers_typed);
    return record_for(a);
}

struct stop_case {
    const char *name;
    int signal_number;
    bool given_back_first;  // the program can give the terminal back before it stops
};

void PrintTo(const stop_case &c, std::ostream *out) {
    *out << c.name;
}

class JobControl : public testing::TestWithParam<stop_case> {};

// Stopped in the middle of an answer under bash, the form hands the
// terminal to the shell; after fg it takes it back, draws the whole screen
// again and carries on: the answer keeps what was typed before the stop.
TEST_P(JobControl, StoppedMidFieldThenFgKeepsTheAnswer) {
    const stop_case &c = GetParam();
    scratch_dir dir("job-control");
    terminal_session s(interactive_shell(dir));
    ASSERT_TRUE(s.wait_until([&] { return s.screen_contains("shell$"); }, patience_ms)) << s.screen_text();
    s.type(std::string(REQFORM_FAST_PATH) + "\r");
    ASSERT_TRUE(wait_for_question(s, 0, patience_ms)) << s.screen_text();
    s.type("sig");
    ASSERT_TRUE(s.wait_until([&] { return handle_shows(s, "sig"); }, patience_ms));
    const pid_t form = job_of(s.pid());
    ASSERT_GT(form, 0);

    const size_t before_stop = s.output().size();
    kill(form, c.signal_number);
    ASSERT_TRUE(s.wait_until([&] { return s.screen_contains("Stopped") && s.screen_contains("shell$"); },
                             patience_ms))
        << s.screen_text();
    const std::string while_stopped = s.output().substr(before_stop);
    if (c.given_back_first) {
        // Everything the form turned on is off again before the shell speaks.
        const size_t leave = while_stopped.find("\x1b[?25h");
        ASSERT_NE(leave, std::string::npos) << "the cursor was not shown again";
        EXPECT_LT(leave, while_stopped.find("Stopped"));
        EXPECT_LT(while_stopped.find("\x1b[?2004l"), while_stopped.find("Stopped"));
        EXPECT_TRUE(s.cursor_visible());
        EXPECT_TRUE(s.pen_is_default());
    }

    s.type("fg\r");
    // The whole form again, the shell's lines gone, the typed part kept.
    ASSERT_TRUE(s.wait_until(
        [&] {
            return !s.screen_contains("Stopped") && handle_shows(s, "sig") &&
                   s.text(PROMPT_ROW).compare(0, 10, "enter your") == 0;
        },
        patience_ms))
        << s.screen_text();
    s.type("owl\r");  // raw again: Enter is 13 and ends the field
    ASSERT_TRUE(answer_questions(s, answers_typed, 1, ANSWER_COUNT)) << s.screen_text();
    ASSERT_TRUE(
        s.wait_until([&] { return file_exists(request_file_in(dir)) && s.screen_contains("shell$"); }, 30000))
        << s.screen_text();
    EXPECT_EQ(read_file(request_file_in(dir)), record_of_the_answers());
    s.type("exit\r");
    EXPECT_TRUE(s.wait_exit(patience_ms));
}

INSTANTIATE_TEST_SUITE_P(
    Signals, JobControl,
    testing::Values(stop_case{"SIGTSTP", SIGTSTP, true}, stop_case{"SIGTTIN", SIGTTIN, true},
                    stop_case{"SIGTTOU", SIGTTOU, true}, stop_case{"SIGSTOP", SIGSTOP, false}),
    [](const testing::TestParamInfo<stop_case> &info) { return std::string(info.param.name); });

session_options form_in(const scratch_dir &dir, const char *program = REQFORM_FAST_PATH) {
    session_options o;
    o.argv = {program};
    o.cwd = dir.path;
    return o;
}

std::string bracketed(const std::string &text) {
    return "\x1b[200~" + text + "\x1b[201~";
}

// Fifteen lines pasted at the first question: the thirteen questions take
// thirteen of them, and the rest, begun but never asked for, is dropped at
// the end, so no line of it reaches the shell.
TEST(Pastes, FifteenLinesIntoTheFormLeaveNothingForTheShell) {
    scratch_dir dir("paste-form");
    terminal_session s(form_in(dir));
    ASSERT_TRUE(wait_for_question(s, 0, patience_ms)) << s.screen_text();
    std::string lines[15] = {"sigowl",  "Ada Quill", "ada@example.org",
                             "moonlit", "555-0123",  "24h",
                             "2 nodes", "fidonet",   "x",
                             "",        "x",         "",
                             "",        "echo LEAK", "rm -rf x"};
    std::string text;
    for (const std::string &line : lines) text += line + "\r";
    s.type(bracketed(text));
    ASSERT_TRUE(s.wait_exit(30000)) << s.screen_text();
    EXPECT_EQ(s.exit_code(), 0);
    EXPECT_EQ(s.unread_input(), "");
    EXPECT_EQ(read_file(request_file_in(dir)), record_of_the_answers());
    EXPECT_EQ(left_behind(s), "");
}

// A paste while nothing reads keys stays in the terminal's input as it came,
// markers and all, for a shell that puts it on its command line unrun.
TEST(Pastes, DuringTheThankYouHoldStaysMarkedForTheShell) {
    scratch_dir dir("paste-hold");
    terminal_session s(form_in(dir, REQFORM_PATH));
    ASSERT_TRUE(answer_questions(s, answers_typed, 0, ANSWER_COUNT)) << s.screen_text();
    s.pump(2000);  // within the 4500 ms hold
    const std::string paste = bracketed("echo LEAK\r");
    s.type(paste);
    ASSERT_TRUE(s.wait_exit(30000)) << s.screen_text();
    EXPECT_EQ(s.exit_code(), 0);
    EXPECT_EQ(s.unread_input(), paste);
    EXPECT_EQ(read_file(request_file_in(dir)), record_of_the_answers());
}

TEST(Pastes, DuringTheShowStaysMarkedForTheShell) {
    scratch_dir dir("paste-show");
    terminal_session s(infoview_with_disk_audio(INFOVIEW_FAST_PATH, dir.file("sound.raw"), dir.path));
    s.pump(1500);
    const std::string paste = bracketed("echo LEAK\rrm -rf x\r");
    s.type(paste);
    s.pump(300);
    s.send_signal(SIGTERM);
    ASSERT_TRUE(s.wait_exit(patience_ms));
    EXPECT_EQ(s.exit_code(), 128 + SIGTERM);
    EXPECT_EQ(s.unread_input(), paste);
    EXPECT_EQ(left_behind(s), "");
}

// Started under a stack limit far below what the sound libraries need
// ("ulimit -s 32"), the show still runs: the threads that look for a sound
// output have stacks of their own, and the terminal is given back at the end.
TEST(SmallStack, TheShowRunsUnderAThirtyTwoKilobyteLimit) {
    scratch_dir dir("small-stack");
    session_options o;
    o.argv = {"/bin/sh", "-c", std::string("ulimit -s 32 && exec ") + INFOVIEW_PATH};
    o.cwd = dir.path;
    terminal_session s(o);
    ASSERT_TRUE(
        s.wait_until([&] { return s.output().find("\x1b[?1049h") != std::string::npos; }, patience_ms))
        << with_screen("the show never drew", s);
    s.pump(1000);
    s.send_signal(SIGTERM);
    ASSERT_TRUE(s.wait_exit(patience_ms));
    EXPECT_EQ(s.exit_code(), 128 + SIGTERM);
    EXPECT_EQ(left_behind(s), "");
}

// Ctrl-C while the terminal has stopped reading (a stuck link): the program
// sits in a write with a frame cut anywhere, a scroll region perhaps set,
// an SGR or a UTF-8 character half sent. Whatever the cut, the terminal
// ends with no scroll region, the default pen and a visible cursor.
TEST(CutFrames, CtrlCWhileTheReaderStoppedLeavesNoScrollRegion) {
    const char *probe = PROBE_PATH;
    int cut = 0;
    for (int stall_ms : {60, 110, 170, 230, 290, 350}) {
        SCOPED_TRACE("reader stopped for " + std::to_string(stall_ms) + " ms");
        session_options o;
        o.argv = {probe, "roll"};
        // A terminal that answers has the program wait for it rather than
        // pile frames up: this one answers nothing.
        o.answers = false;
        terminal_session s(o);
        ASSERT_TRUE(s.wait_until([&] { return s.screen_contains("busy"); }, patience_ms));
        std::this_thread::sleep_for(std::chrono::milliseconds(stall_ms));  // output piles up unread
        s.type("\x03");
        ASSERT_TRUE(s.wait_exit(patience_ms));
        EXPECT_EQ(s.exit_code(), 128 + SIGINT);
        EXPECT_EQ(left_behind(s), "");
        // The give-back resets a region only for a frame it found cut.
        cut += s.output().find("\x18\x1b[r") != std::string::npos;
    }
    EXPECT_GT(cut, 0) << "no run stopped the program in the middle of a frame";
}

}  // namespace
