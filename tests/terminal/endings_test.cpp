// The real programs ending while the terminal is still busy with them: a
// paste still coming, answers to the start-up questions still on their way,
// a link that stopped reading, a standard output that takes nothing. Most
// wait on the terminal's own pace, in real time.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "tests/support/soak.h"

namespace {

const int patience_ms = 10000;

const std::string paste_start = "\x1b[200~", paste_end = "\x1b[201~";

session_options probe(const char *mode) {
    session_options o;
    o.argv = {PROBE_PATH, mode};
    return o;
}

// The form twenty times faster: what these tests wait on is the terminal,
// whose pace is real, and the form's own moments are not theirs.
session_options form_in(const scratch_dir &dir) {
    session_options o;
    o.argv = {REQFORM_FAST_PATH};
    o.cwd = dir.path;
    return o;
}

struct paste_case {
    const char *name, *mode;
    const char *begun;  // the paste's first bytes, which the program reads
    int signal_number;  // sent once the paste has begun; 0: the program ends by itself
    int exit_code;
};

void PrintTo(const paste_case &c, std::ostream *out) {
    *out << c.name;
}

class PasteStillComing : public testing::TestWithParam<paste_case> {};

// A paste the program had begun to read when it ended or was stopped keeps
// coming, a line every 400 ms: all of it is read and dropped up to its end
// marker, so no line reaches the shell, however long it takes. (In a session
// of its own the stop is thrown away at once; the program then goes on, and
// is ended afterwards.)
TEST_P(PasteStillComing, NothingOfItIsLeftForTheShell) {
    const paste_case &c = GetParam();
    terminal_session s(probe(c.mode));
    ASSERT_TRUE(
        s.wait_until([&] { return s.screen_contains("ready") || s.screen_contains("busy"); }, patience_ms))
        << s.screen_text();
    s.type(paste_start + c.begun);
    s.pump(200);
    if (c.signal_number) s.send_signal(c.signal_number);
    for (int line = 0; line < 6; ++line) {
        s.pump(400);
        s.type("echo LEAK " + std::to_string(line) + "\r");
    }
    s.type(paste_end);
    if (c.signal_number == SIGTSTP) {
        s.pump(300);
        EXPECT_EQ(s.unread_input(), "") << "left while the program stopped";
        s.send_signal(SIGTERM);
    }
    ASSERT_TRUE(s.wait_exit(patience_ms)) << s.screen_text();
    EXPECT_EQ(s.exit_code(), c.exit_code);
    EXPECT_EQ(s.unread_input(), "");
    EXPECT_EQ(left_behind(s), "");
}

INSTANTIATE_TEST_SUITE_P(Endings, PasteStillComing,
                         testing::Values(paste_case{"TheProgramEnds", "keys", "q", 0, 0},
                                         paste_case{"SIGTERM", "read", "x", SIGTERM, 128 + SIGTERM},
                                         paste_case{"SIGHUP", "read", "x", SIGHUP, 128 + SIGHUP},
                                         paste_case{"SIGTSTP", "read", "x", SIGTSTP, 128 + SIGTERM}),
                         [](const testing::TestParamInfo<paste_case> &info) {
                             return std::string(info.param.name);
                         });

// The form's answers pasted at once, and more lines after them still coming
// slowly while the form thanks, fades and ends: the shell runs none of them.
TEST(PasteStillComing, PastTheEndOfTheForm) {
    scratch_dir dir("paste-slow");
    terminal_session s(form_in(dir));
    ASSERT_TRUE(wait_for_question(s, 0, patience_ms)) << s.screen_text();
    std::string text = paste_start;
    for (const std::string &answer : answers_typed) text += answer + "\r";
    s.type(text);
    int line = 0;
    auto one_more_line = [&] { s.type("echo LEAK " + std::to_string(line++) + "\r"); };
    // The form's thanks and fades go by twenty times faster, and so do the
    // lines while they last: one every 25 ms up to the credit.
    while (line < 100 && s.exit_code() < 0 && s.text(1).compare(0, 22, "coding by jq of tarnix") != 0) {
        s.pump(25);
        one_more_line();
    }
    // Then as slowly as before, a line every 500 ms, while the form's last
    // step waits for the paste's end on the real clock.
    for (int slow = 0; slow < 4 && s.exit_code() < 0; ++slow) {
        s.pump(500);
        one_more_line();
    }
    s.type(paste_end);
    ASSERT_TRUE(s.wait_exit(patience_ms)) << s.screen_text();
    EXPECT_EQ(s.exit_code(), 0);
    EXPECT_EQ(s.unread_input(), "");
    EXPECT_EQ(left_behind(s), "");
    answer_slots a;
    fill_answers(a, answers_typed);
    EXPECT_EQ(read_file(request_file_in(dir)), record_for(a));
}

// The one child of the shell: the job it runs in the foreground.
pid_t job_of(pid_t shell) {
    std::ifstream children("/proc/" + std::to_string(shell) + "/task/" + std::to_string(shell) + "/children");
    pid_t pid = 0;
    children >> pid;
    return pid;
}

struct late_case {
    const char *name;
    std::string command;  // typed at the shell's prompt
    int signal_after_ms;  // SIGTERM to the job this long after it started; 0: it ends by itself
};

void PrintTo(const late_case &c, std::ostream *out) {
    *out << c.name;
}

class LateAnswers : public testing::TestWithParam<late_case> {};

// A terminal whose answers take 150 ms (a long way over ssh): they come
// after the start-up wait, and whether the program read them, was still
// waiting for them or read no keys at all, none is left on the shell's
// command line once the program is gone.
TEST_P(LateAnswers, NoneIsLeftForTheShell) {
    const late_case &c = GetParam();
    scratch_dir dir("late-answers");
    session_options o;
    o.argv = {"/bin/bash", "--norc", "--noprofile", "-i"};
    o.cwd = dir.path;
    o.env = {"PS1=shell$ ", "HISTFILE=/dev/null", "SDL_AUDIODRIVER=disk",
             "SDL_DISKAUDIOFILE=" + dir.file("sound.raw")};
    o.answer_delay_ms = 150;
    terminal_session s(o);
    ASSERT_TRUE(s.wait_until([&] { return s.screen_contains("shell$"); }, patience_ms)) << s.screen_text();
    const size_t typed_at = s.output().size();
    s.type(c.command + "\r");
    if (c.signal_after_ms) {
        ASSERT_TRUE(s.wait_until([&] { return job_of(s.pid()) > 0; }, patience_ms));
        const pid_t job = job_of(s.pid());
        s.pump(c.signal_after_ms);
        kill(job, SIGTERM);
    }
    ASSERT_TRUE(s.wait_until(
        [&] {
            size_t prompt = s.output().rfind("shell$ ");
            return prompt != std::string::npos && prompt > typed_at && job_of(s.pid()) == 0;
        },
        patience_ms))
        << s.screen_text();
    s.pump(500);  // answers still on their way arrive
    const std::string &out = s.output();
    EXPECT_EQ(out.substr(out.rfind("shell$ ") + 7), "") << "left on the command line";
    EXPECT_EQ(s.unread_input(), "");
    s.type("exit\r");
    EXPECT_TRUE(s.wait_exit(patience_ms));
}

INSTANTIATE_TEST_SUITE_P(
    Endings, LateAnswers,
    testing::Values(late_case{"ShowStoppedLongAfter", INFOVIEW_PATH, 1000},
                    late_case{"FormStoppedBeforeTheyCame", REQFORM_PATH, 50},
                    late_case{"EndsBeforeTheyCame", std::string(PROBE_PATH) + " return", 0}),
    [](const testing::TestParamInfo<late_case> &info) { return std::string(info.param.name); });

// Ctrl-C while the terminal has stopped reading for longer than the
// give-back waits: once the link moves again the terminal gets the
// give-back after what the kernel held, or, where the kernel could not take
// even that, in place of it.
TEST(StalledLink, TheGiveBackGetsThroughOnceItMoves) {
    terminal_session s(probe("roll"));
    ASSERT_TRUE(s.wait_until([&] { return s.screen_contains("busy"); }, patience_ms));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the pty fills up unread
    s.type("\x03");
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    ASSERT_TRUE(s.wait_exit(patience_ms));
    EXPECT_EQ(s.exit_code(), 128 + SIGINT);
    EXPECT_EQ(left_behind(s), "");
    EXPECT_FALSE(s.screen_contains("busy")) << "still on the alternate screen:\n" << s.screen_text();
}

// Standard output on a full disk: the form's credit is lost, but the
// request is still saved; then the form says why it fails, with the
// terminal given back, and ends with status 1.
TEST(StandardOutputFails, TheFormSavesTheRequestThenFails) {
    scratch_dir dir("full-stdout");
    session_options o = form_in(dir);
    o.stdout_path = "/dev/full";
    terminal_session s(o);
    ASSERT_TRUE(answer_questions(s, answers_typed, 0, ANSWER_COUNT)) << s.screen_text();
    ASSERT_TRUE(s.wait_exit(30000)) << s.screen_text();
    EXPECT_EQ(s.exit_code(), 1);
    EXPECT_EQ(left_behind(s), "");
    answer_slots a;
    fill_answers(a, answers_typed);
    EXPECT_EQ(read_file(request_file_in(dir)), record_for(a));
    const std::string said = "reqform: cannot write standard output: No space left on device\r\n";
    const std::string &out = s.output();
    ASSERT_GE(out.size(), said.size());
    EXPECT_EQ(out.substr(out.size() - said.size()), said) << "not said last, once";
    EXPECT_EQ(out.find(said), out.size() - said.size()) << "said twice";
}

}  // namespace
