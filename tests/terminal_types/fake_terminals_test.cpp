// Both programs in front of terminals that answer the start-up questions
// the way st, GNU screen (its default: no alternate screen), mosh, kitty
// (a keyboard-protocol stack per screen), xterm and an xterm with East Asian
// widths do: what each is sent, and what its main screen shows after a
// normal end and after Ctrl-C.
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "reqform/questions.h"
#include "tests/harness/terminal_session.h"
#include "tests/support/memory_vterm.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/terminal_bytes.h"

namespace {

const char ESC = 0x1b;
const std::string shade = "\xe2\x96\x92";  // an ambiguous-width glyph

struct persona_spec {
    const char *name;
    std::vector<std::string> env;
    const char *primary, *secondary, *version;  // answers without their frame; null: none
    bool alternate_screen;                      // false: CSI ? 1049 h/l do nothing
    bool reads_cursor_shape;                    // answers DECRQSS for DECSCUSR
    bool keyboard_protocol;                     // answers CSI ? u, keeps one stack per screen
    bool restores_on_query;                     // takes CSI ? u for "restore the cursor" (st)
    bool answers_modes;                         // answers DECRQM
    bool wide_ambiguous;                        // ambiguous-width glyphs take two columns
};

void PrintTo(const persona_spec &p, std::ostream *out) {
    *out << p.name;
}

// clang-format off
const persona_spec st{"st", {"TERM=st-256color", "COLORTERM="}, "?6", nullptr, nullptr,
                      true, false, false, true, false, false};
const persona_spec screen{"screen", {"TERM=screen", "COLORTERM=", "STY=4242.pts-3.host"}, "?1;2", ">83;40900;0", nullptr,
                          false, false, false, false, false, false};
const persona_spec mosh{"mosh", {"TERM=xterm-256color"}, "?62", ">1;10;0", nullptr,
                        false, false, false, false, false, false};
const persona_spec kitty{"kitty", {"TERM=xterm-kitty", "KITTY_WINDOW_ID=1"}, "?62;", ">1;4000;26", "kitty(0.26.5)",
                         true, true, true, false, true, false};
const persona_spec xterm{"xterm", {"TERM=xterm-256color", "COLORTERM="}, "?64;1;2;6;9;15;16;17;18;21;22;28",
                         ">41;379;0", "XTerm(379)", true, true, false, false, true, false};
// st where TERM says xterm, or a serial terminal: it answers only its
// primary attributes, as a VT102.
const persona_spec vt102{"vt102", {"TERM=xterm-256color", "COLORTERM="}, "?6", nullptr, nullptr,
                         true, false, false, false, false, false};
const persona_spec cjk{"cjk_xterm", {"TERM=xterm-256color"}, "?64;1;2;6;9;15;16;17;18;21;22;28", ">41;379;0",
                       "XTerm(379)", true, true, false, false, true, true};
// clang-format on

// The terminal: takes the program's bytes sequence by sequence, acting on
// the questions and modes as the real one does and handing the rest to the
// emulator.
struct scripted_terminal : terminal_persona {
    persona_spec spec;
    std::string preamble;  // what the shell had written before the program started
    std::string carry;
    int extra_columns = 0;               // columns ambiguous glyphs took beyond one since the last report
    bool on_alternate = false;           // as this terminal sees it
    int stack[2] = {0, 0};               // keyboard-protocol pushes, main screen and alternate screen
    int pushes_on_main = 0;              // the protocol pushed while the main screen showed
    bool line_feed_then_switch = false;  // a line feed and the switch to the alternate screen in one read

    explicit scripted_terminal(const persona_spec &s) : spec(s) {
        for (int line = 1; line <= 4; ++line) preamble += "$ echo " + std::to_string(line) + "\r\n";
        preamble += "$ run it\r\n";
    }

    std::string answer(const std::string &seq, emulator &e) {
        if (seq == "\x1b[c") return std::string("\x1b[") + spec.primary + "c";
        if (seq == "\x1b[>c") return spec.secondary ? std::string("\x1b[") + spec.secondary + "c" : "";
        if (seq == "\x1b[>0q") return spec.version ? std::string("\x1bP>|") + spec.version + "\x1b\\" : "";
        if (seq == "\x1b[6n") {
            VTermPos p = e.cursor();
            std::string r =
                "\x1b[" + std::to_string(p.row + 1) + ";" + std::to_string(p.col + 1 + extra_columns) + "R";
            extra_columns = 0;
            return r;
        }
        if (seq == "\x1bP$q q\x1b\\") return spec.reads_cursor_shape ? "\x1bP1$r2 q\x1b\\" : "";
        if (seq == "\x1b[?u")
            return spec.keyboard_protocol ? "\x1b[?" + std::to_string(stack[on_alternate] ? 1 : 0) + "u" : "";
        if (seq.size() > 4 && seq.compare(0, 3, "\x1b[?") == 0 && seq.compare(seq.size() - 2, 2, "$p") == 0)
            return spec.answers_modes ? seq.substr(0, seq.size() - 2) + ";2$y" : "";
        return "";
    }

    // What the emulator is given for a sequence: nothing for a mode the
    // terminal lacks, the cursor restored where st misreads a question.
    std::string shown(const std::string &seq) {
        if (seq == "\x1b[?1049h" || seq == "\x1b[?1049l") {
            if (!spec.alternate_screen) return "";
            on_alternate = seq.back() == 'h';
        }
        if (seq == "\x1b[?u" && spec.restores_on_query)
            return "\x1b"
                   "8";
        if (spec.keyboard_protocol && seq == "\x1b[>1u") {
            ++stack[on_alternate];
            if (!on_alternate) ++pushes_on_main;
            return "";
        }
        if (spec.keyboard_protocol && seq == "\x1b[<u") {
            if (stack[on_alternate] > 0) --stack[on_alternate];
            return "";
        }
        return seq;
    }

    std::string take(emulator &e, const char *bytes, size_t count) override {
        if (!preamble.empty()) {
            e.feed(preamble);
            preamble.clear();
        }
        if ((carry + std::string(bytes, count)).find("\n\x1b[?1049h") != std::string::npos)
            line_feed_then_switch = true;
        std::string answers;
        cut_sequences(
            carry, bytes, count,
            [&](const char *text, size_t n) {
                const std::string shown_text(text, n);
                if (spec.wide_ambiguous)
                    for (size_t at = shown_text.find(shade); at != std::string::npos;
                         at = shown_text.find(shade, at + 1))
                        ++extra_columns;
                e.feed(text, n);
            },
            [&](const std::string &seq) {
                answers += answer(seq, e);
                e.feed(shown(seq));
            });
        e.flush();
        return answers;
    }
};

struct run {
    std::shared_ptr<scripted_terminal> terminal;
    scratch_dir dir{"fake-terminal"};
    std::unique_ptr<terminal_session> session;

    run(const persona_spec &p, const char *program) : terminal(std::make_shared<scripted_terminal>(p)) {
        session_options o;
        o.argv = {program};
        o.rows = 24;
        o.env = p.env;
        o.cwd = dir.path;
        o.persona = terminal;
        session = std::make_unique<terminal_session>(o);
    }
};

// DECSCUSR (CSI Ps SP q) anywhere in the bytes; the text " q" on the screen
// (a word starting with q) is not one.
bool sets_cursor_shape(const std::string &out) {
    for (size_t at = out.find("\x1b["); at != std::string::npos; at = out.find("\x1b[", at + 2)) {
        size_t end = out.find_first_not_of("0123456789", at + 2);
        if (end != std::string::npos && out.compare(end, 2, " q") == 0) return true;
    }
    return false;
}

// What no terminal is sent: a question it would print or act on, the end of
// a synchronized update it never saw begin, a CAN after frames it took
// whole, the cursor's shape where it cannot be read back.
void expect_sent_only_what_it_takes(const run &r, bool normal_end) {
    const std::string &out = r.session->output();
    const persona_spec &p = r.terminal->spec;
    if (!p.keyboard_protocol) {
        EXPECT_EQ(out.find("\x1b[?u"), std::string::npos) << "the keyboard question";
    }
    if (!p.secondary) {
        // st logs what it does not know to its standard error.
        EXPECT_EQ(out.find("\x1b[>c"), std::string::npos) << "the secondary device attributes";
        EXPECT_EQ(out.find("\x1b]110"), std::string::npos) << "a reset of the default colours";
        EXPECT_EQ(out.find("\x1b]111"), std::string::npos) << "a reset of the default colours";
    }
    if (!p.reads_cursor_shape) {
        EXPECT_EQ(out.find("\x1bP"), std::string::npos) << "a DCS question";
        EXPECT_FALSE(sets_cursor_shape(out)) << "the cursor shape changed";
    }
    if (!p.alternate_screen) {
        EXPECT_EQ(out.find("\x1b[?1049h"), std::string::npos);
    }
    size_t begun = 0;
    for (size_t at = out.find("\x1b[?2026"); at != std::string::npos; at = out.find("\x1b[?2026", at + 1)) {
        if (out[at + 7] == 'h') ++begun;
        if (out[at + 7] == 'l') {
            ASSERT_EQ(begun, 1u) << "an end of a synchronized update without its begin, at byte " << at;
            begun = 0;
        }
    }
    if (normal_end) {
        EXPECT_EQ(out.find('\x18'), std::string::npos) << "CAN after frames taken whole";
    }
    EXPECT_EQ(r.terminal->stack[0], 0) << "the keyboard protocol left on the main screen";
    EXPECT_EQ(r.terminal->pushes_on_main, 0);
    EXPECT_FALSE(r.terminal->line_feed_then_switch)
        << "a line feed and the switch to the alternate screen in one go";
}

class FakeTerminal : public ::testing::TestWithParam<persona_spec> {};

TEST_P(FakeTerminal, ReqformToTheEnd) {
    run r(GetParam(), REQFORM_FAST_PATH);
    terminal_session &s = *r.session;
    ASSERT_TRUE(s.wait_until([&] { return s.text(PROMPT_ROW).find("handle") != std::string::npos; }, 15000))
        << s.screen_text();
    for (int q = 0; q < ANSWER_COUNT; ++q) s.type("\r");
    ASSERT_TRUE(s.wait_exit(20000)) << s.screen_text();
    EXPECT_EQ(s.exit_code(), 0);
    expect_sent_only_what_it_takes(r, true);
    if (GetParam().alternate_screen) {
        // The shell's lines as they were, the credit under them, then the prompt.
        EXPECT_EQ(s.text(5).substr(0, 8), "$ run it") << s.screen_text();
        EXPECT_EQ(s.text(6).substr(0, 22), "coding by jq of tarnix");
        EXPECT_EQ(s.cursor_row(), 7);
    } else {
        // The DOS way: the final screen stays, the prompt on the line after its text.
        EXPECT_EQ(s.text(1).substr(0, 22), "coding by jq of tarnix") << s.screen_text();
        EXPECT_EQ(s.cursor_row(), 2);
        EXPECT_EQ(s.cursor_column(), 1);
    }
    EXPECT_EQ(count_of(s.screen_text(), "coding by jq"), 1u) << s.screen_text();
}

TEST_P(FakeTerminal, ReqformCtrlCWhileAFieldWaits) {
    run r(GetParam(), REQFORM_FAST_PATH);
    terminal_session &s = *r.session;
    ASSERT_TRUE(s.wait_until([&] { return s.text(PROMPT_ROW).find("handle") != std::string::npos; }, 15000))
        << s.screen_text();
    s.pump(100);
    // A terminal with the protocol pushed sends Ctrl-C as a key sequence.
    s.type(r.terminal->stack[1] > 0 ? "\x1b[99;5u" : "\x03");
    ASSERT_TRUE(s.wait_exit(5000)) << s.screen_text();
    EXPECT_EQ(s.exit_code(), 128 + SIGINT);
    expect_sent_only_what_it_takes(r, false);
    EXPECT_EQ(r.terminal->stack[1], 0) << "popped on the screen it was pushed on";
    if (GetParam().alternate_screen) {
        EXPECT_EQ(s.text(5).substr(0, 8), "$ run it") << s.screen_text();
        EXPECT_EQ(s.text(6).find_first_not_of(' '), std::string::npos);
        EXPECT_EQ(s.cursor_row(), 6);
        EXPECT_EQ(s.cursor_column(), 1);
    } else {
        // The form stays as it was, the prompt on the line after it.
        EXPECT_NE(s.text(PROMPT_ROW).find("handle"), std::string::npos) << s.screen_text();
        EXPECT_EQ(s.cursor_row(), 24);
        EXPECT_EQ(s.cursor_column(), 1);
        EXPECT_EQ(s.text(24).find_first_not_of(' '), std::string::npos) << s.screen_text();
    }
}

TEST_P(FakeTerminal, InfoviewCtrlCOnceThePictureRolls) {
    run r(GetParam(), INFOVIEW_PATH);
    terminal_session &s = *r.session;
    // Drawing has begun: a picture's block glyphs are on their way.
    ASSERT_TRUE(s.wait_until([&] { return s.output().find("\xe2\x96") != std::string::npos; }, 15000))
        << s.screen_text();
    s.pump(1500);
    s.send_signal(SIGINT);
    ASSERT_TRUE(s.wait_exit(5000)) << s.screen_text();
    EXPECT_EQ(s.exit_code(), 128 + SIGINT);
    expect_sent_only_what_it_takes(r, false);
    EXPECT_EQ(s.output().find("\x1b[>1u"), std::string::npos) << "the show reads no keys";
    if (GetParam().alternate_screen) {
        EXPECT_EQ(s.text(5).substr(0, 8), "$ run it") << s.screen_text();
        EXPECT_NE(s.text(6).find_first_not_of(' '), std::string::npos) << "the sound line\n"
                                                                       << s.screen_text();
        EXPECT_EQ(s.cursor_row(), 7);
    } else {
        EXPECT_EQ(s.cursor_row(), 24);
        EXPECT_EQ(s.cursor_column(), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Terminals, FakeTerminal, ::testing::Values(st, screen, mosh, kitty, xterm),
                         [](const auto &info) { return std::string(info.param.name); });

// Every terminal that answers its primary attributes is a VT100-class
// one with scroll regions: the show's rolls and wipe are scrolls there, not
// repaints of every row they cover, and the whole show stays small. GNU
// screen and mosh, drawing on a main screen they keep a history of, are
// the ones repainted.
class FakeTerminalScrolls : public ::testing::TestWithParam<persona_spec> {};

TEST_P(FakeTerminalScrolls, TheWholeShowIsSmallInEveryAnsweringTerminal) {
    run r(GetParam(), INFOVIEW_FAST_PATH);
    terminal_session &s = *r.session;
    ASSERT_TRUE(s.wait_exit(30000)) << s.screen_text();
    EXPECT_EQ(s.exit_code(), 0);
    EXPECT_LE(s.output().size(), 60000u) << "the show's bytes";
    EXPECT_GT(count_of(s.output(), "r\x1b["), 20u) << "rows moved by scroll regions";
}

INSTANTIATE_TEST_SUITE_P(Answering, FakeTerminalScrolls, ::testing::Values(vt102, st, kitty, xterm),
                         [](const auto &info) { return std::string(info.param.name); });

// Ambiguous-width glyphs two columns wide would take the pictures and the
// form apart: one plain line that names the setting, status 1, nothing drawn.
TEST(FakeTerminalWidths, WideAmbiguousGlyphsAreRefusedInOneLine) {
    for (const char *program : {REQFORM_PATH, INFOVIEW_PATH}) {
        SCOPED_TRACE(program);
        run r(cjk, program);
        terminal_session &s = *r.session;
        ASSERT_TRUE(s.wait_exit(5000)) << s.screen_text();
        EXPECT_EQ(s.exit_code(), 1);
        EXPECT_EQ(s.output().find("\x1b[?1049h"), std::string::npos);
        EXPECT_EQ(s.output().find("\x1b[2J"), std::string::npos);
        EXPECT_TRUE(s.screen_contains("cjk_width")) << s.screen_text();
        // The whole line on one row of the window, the program named first.
        const std::string name = std::string(program).substr(std::string(program).rfind('/') + 1) + ":";
        bool one_row = false;
        for (int row = 1; row <= 24; ++row)
            if (s.text(row).find("cjk_width") != std::string::npos) one_row = s.text(row).rfind(name, 0) == 0;
        EXPECT_TRUE(one_row) << s.screen_text();
        EXPECT_EQ(s.text(5).substr(0, 8), "$ run it") << s.screen_text();
        EXPECT_EQ(s.termios_state(), s.initial_termios_state());
    }
}

}  // namespace
