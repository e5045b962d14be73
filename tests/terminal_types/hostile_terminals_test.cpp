// Both programs in front of an xterm whose answers misbehave: it falls
// silent after so many questions, ends its colour answers as urxvt does,
// says everything three times, answers a second and more late, or lets its
// answers through a byte at a time. Whatever it does, the program ends by
// itself in its time, the form's record holds what was typed, nothing is
// left for the shell to read, and the terminal has its own colours and
// modes back.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "reqform/questions.h"
#include "tests/support/hostile_terminal.h"
#include "tests/support/soak.h"

namespace {

using namespace hostile_terminals;

// A run as long as the terminal behaves, measured on this suite's machine
// with the keys typed as below: the fast form in about 1.4 s, the shipped
// one in about 7.1 s, the fast show in about 7 s. A run may take twice that
// and five seconds more before it counts as held up by the terminal.
const int fast_form_ms = 1400, real_form_ms = 7100, fast_show_ms = 7000;
int bound_ms(int normal_ms) {
    return 2 * normal_ms + 5000;
}

// How long after the program's end a late answer may still arrive, which
// a shell would then read as typed.
const int shell_waits_ms = 3000;

// The typist: from 300 ms after the terminal's first question, a key every
// 10 ms, quicker than any person and still one key a write.
const int usual_typing_from_ms = 300, usual_key_gap_ms = 10;

struct hostile_case {
    const char *name;
    answer_habits habits;
    bool real_clock;        // the shipped program: the case's gaps are real time
    bool split_in_a_field;  // one answer 60 ms a byte while the handle's field fills
    int typing_from_ms;     // after the first question
    int key_gap_ms;         // 0: every key in one write
};

void PrintTo(const hostile_case &c, std::ostream *out) {
    *out << c.name;
}

answer_habits silent_after(int questions) {
    answer_habits h;
    h.answers_only = questions;
    return h;
}
answer_habits lone_esc_colours() {
    answer_habits h;
    h.lone_esc_colours = true;
    return h;
}
answer_habits three_times() {
    answer_habits h;
    h.copies = 3;
    h.copy_gap_ms = 10;
    return h;
}
answer_habits late(int ms) {
    answer_habits h;
    h.late_ms = ms;
    return h;
}
answer_habits trickled(int ms_per_byte) {
    answer_habits h;
    h.ms_per_byte = ms_per_byte;
    return h;
}

// The question counts fall in the start-up (26: the palette probe's read-back
// answered, its device attributes not) and in the form's first paced frames
// (30). Gaps of a second, or of 5 ms a byte, outlast the fast form's waits
// twenty times over, so those run the shipped program.
const int from = usual_typing_from_ms, gap = usual_key_gap_ms;
const hostile_case cases[] = {
    // name, habits, real clock, split in a field, typing from, key gap
    {"AnswersEverythingAtOnce", {}, false, false, from, gap},
    {"AnswersAtOnceKeysInOneBurstDuringTheStart", {}, false, false, 0, 0},
    {"FallsSilentAfter26Questions", silent_after(26), false, false, from, gap},
    {"FallsSilentAfter30Questions", silent_after(30), false, false, from, gap},
    {"EndsColourAnswersInALoneEsc", lone_esc_colours(), false, false, from, gap},
    {"SaysEveryAnswerThreeTimes", three_times(), false, false, from, gap},
    {"AnswersASecondLate", late(1000), true, false, from, gap},
    {"AnswersOneAndAHalfSecondsLate", late(1500), true, false, from, gap},
    {"TricklesAnswersAByteEvery5ms", trickled(5), true, false, from, gap},
    {"SplitsAnAnswerWhileTheHandleIsTyped", {}, true, true, from, gap},
};

std::vector<hostile_case> on_clock(bool real) {
    std::vector<hostile_case> out;
    for (const hostile_case &c : cases)
        if (c.real_clock == real) out.push_back(c);
    return out;
}

struct hostile_run {
    std::shared_ptr<hostile_terminal> terminal;
    scratch_dir dir{"hostile-terminal"};
    std::unique_ptr<terminal_session> session;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();

    hostile_run(const answer_habits &h, const char *program)
        : terminal(std::make_shared<hostile_terminal>(h)) {
        session_options o;
        o.argv = {program};
        o.env = xterm_palette.env;
        o.cwd = dir.path;
        o.persona = terminal;
        session = std::make_unique<terminal_session>(o);
    }
    int ms_so_far() const {
        return int(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
                .count());
    }
    // Keys typed before the terminal is in raw mode would have their Enter
    // turned into a line feed by the kernel: the typist starts once the
    // program asks its first question, which it does in raw mode.
    bool wait_for_first_question() {
        return session->wait_until([&] { return !terminal->questions.empty(); }, 5000);
    }
    std::string questions_seen() const {
        std::string out = std::to_string(terminal->answered) + " of " +
                          std::to_string(terminal->questions.size()) + " questions answered:";
        for (const std::string &q : terminal->questions) out += " " + escaped(q);
        return out;
    }
};

// The program ended in its time and gave everything back; a shell
// started after it finds nothing to read.
void expect_ended_and_given_back(hostile_run &r, int bound) {
    terminal_session &s = *r.session;
    const bool ended = s.wait_exit(std::max(0, bound - r.ms_so_far()));
    ASSERT_TRUE(ended) << "still running " << r.ms_so_far() << " ms in (its bound " << bound
                       << " ms); screen:\n"
                       << s.screen_text() << r.questions_seen();
    EXPECT_EQ(s.exit_code(), 0);
    s.pump(shell_waits_ms);
    EXPECT_EQ(escaped(s.unread_input()), "") << "bytes left for the shell, read as if typed";
    EXPECT_EQ(not_given_back(*r.terminal), "");
    EXPECT_EQ(s.termios_state(), s.initial_termios_state()) << "the pty's modes";
}

// The handle's field (row 4 from column 46) shows only what was typed
// into it, or its dots.
std::string stray_in_the_handle_field(const terminal_session &s) {
    const std::u32string allowed = U"sigowl \u00B7";
    std::string stray;
    for (int column = 46; column < 46 + 29; ++column) {
        const char32_t g = s.glyph(column, 4);
        if (allowed.find(g) == std::u32string::npos) stray += g < 0x80 ? char(g) : '?';
    }
    return stray;
}

class HostileTerminal : public ::testing::TestWithParam<hostile_case> {};

TEST_P(HostileTerminal, FormEndsInItsTimeWithTheRecordTypedAndTheTerminalAsItWas) {
    const hostile_case &c = GetParam();
    hostile_run r(c.habits, c.real_clock ? REQFORM_PATH : REQFORM_FAST_PATH);
    terminal_session &s = *r.session;
    ASSERT_TRUE(r.wait_for_first_question()) << s.screen_text();
    std::string keys;
    for (const std::string &answer : answers_typed) keys += answer + "\r";
    if (!c.split_in_a_field) {
        r.terminal->type(keys, c.typing_from_ms, c.key_gap_ms);
    } else {
        // The first answer's first keys, then the answer to the first paced
        // frame's question (the 28th, past the 27 of the start) a byte every
        // 60 ms, the rest of the keys behind it: the frames go on while the
        // handle's field takes what was typed.
        const std::string typed = "sig";
        ASSERT_EQ(keys.compare(0, typed.size(), typed), 0);
        r.terminal->split_ms = 60;
        r.terminal->split_after = 27;
        r.terminal->type(typed, 0, c.key_gap_ms);
        ASSERT_TRUE(s.wait_until([&] { return r.terminal->split_done; }, 5000))
            << "no device-attributes question past the start; " << r.questions_seen();
        r.terminal->type(keys.substr(typed.size()), 0, c.key_gap_ms);
        // Looked at while the handle's prompt stands, until the next one.
        const std::string prompt = questions[0].prompt;
        std::string stray;
        bool asked = false;
        ASSERT_TRUE(s.wait_until(
            [&] {
                const bool now = s.text(PROMPT_ROW).compare(0, prompt.size(), prompt) == 0;
                if (now && stray.empty()) stray = stray_in_the_handle_field(s);
                asked = asked || now;
                return asked && !now;
            },
            bound_ms(real_form_ms)))
            << "the handle's question never came and went; screen:\n"
            << s.screen_text();
        EXPECT_EQ(stray, "") << "the answer's bytes showed in the handle's field";
    }
    expect_ended_and_given_back(r, bound_ms(c.real_clock ? real_form_ms : fast_form_ms));
    if (::testing::Test::HasFatalFailure()) return;
    answer_slots a;
    fill_answers(a, answers_typed);
    EXPECT_EQ(escaped(read_file(request_file_in(r.dir))), escaped(record_for(a))) << "the request record";
}

INSTANTIATE_TEST_SUITE_P(FastClock, HostileTerminal, ::testing::ValuesIn(on_clock(false)),
                         [](const ::testing::TestParamInfo<hostile_case> &i) { return i.param.name; });
INSTANTIATE_TEST_SUITE_P(RealClock, HostileTerminal, ::testing::ValuesIn(on_clock(true)),
                         [](const ::testing::TestParamInfo<hostile_case> &i) { return i.param.name; });

// The show asks the same start-up questions and paces its pictures by the
// answers; a terminal gone silent must not hold it past its time either.
class HostileTerminalShow : public ::testing::TestWithParam<int> {};

TEST_P(HostileTerminalShow, EndsInItsTimeAfterTheTerminalFallsSilent) {
    hostile_run r(silent_after(GetParam()), INFOVIEW_FAST_PATH);
    expect_ended_and_given_back(r, bound_ms(fast_show_ms));
}

INSTANTIATE_TEST_SUITE_P(FastClock, HostileTerminalShow, ::testing::Values(26, 30),
                         [](const ::testing::TestParamInfo<int> &i) {
                             return "After" + std::to_string(i.param) + "Questions";
                         });

}  // namespace
