// The terminal profile: the family each terminal's answers point to, what
// each family is asked next, and what the profile then says; and each
// profile's effect, the bytes it makes the console send.
#include "console/term_profile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/answers.h"
#include "console/cp437.h"
#include "console/render.h"
#include "tests/support/memory_console.h"
#include "tests/support/memory_vterm.h"
#include "tests/support/terminal_bytes.h"

namespace {

terminal_answers read_answers(const std::string &bytes) {
    return answers_in(bytes.data(), bytes.size());
}

// The reply of xterm to ESC [ c, the question that ends each round. Both xterm cases close both of
// their rounds with it.
const char *const DA1_XTERM = "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c";

// One flag for each optional question of the second round: the state of mode 1049, the cursor
// shape by a DCS, the keyboard protocol by ESC [ ? u, and the width of a drawn glyph.
struct asked {
    bool modes, cursor, keyboard, width;
};

// The fields follow the order of use: the environment gives the first guess, the first answers
// settle the family, the family decides the next questions, and the second answers fill in the
// remaining values.
struct terminal_case {
    const char *name;
    term_environment env;
    std::string first, second;  // what the terminal answers to each round
    const char *family;
    asked next;  // what the second round asks
    bool alternate, keyboard, shape_kept;
    // Zero is a shape that was really read back, as in the VTE case, so a test for a known shape
    // has to be >= 0 and not a test for nonzero.
    int shape;  // the user's shape read back, -1 none
    bool wide;
};

term_environment env(const char *term, const char *colorterm = nullptr) {
    term_environment e;
    e.term = term;
    e.colorterm = colorterm;
    return e;
}

// The environment is taken by value, so the change goes into a copy that is returned and calls can
// be nested. Only the pointer to the text is stored, so the text must outlive the case; the string
// literals passed here do.
term_environment with(term_environment e, const char *term_environment::*field, const char *value) {
    e.*field = value;
    return e;
}

// The cursor-position reports of one narrow glyph drawn at column 1.
const std::string narrow = "\x1b[5;1R\x1b[5;2R";

// Answers as each terminal gave them (measured), in the order it sent them.
const std::vector<terminal_case> &cases() {
    static const std::vector<terminal_case> all = {
        {"xterm",
         env("xterm-256color"),
         std::string("\x1b[>41;379;0c") + DA1_XTERM,
         "\x1bP1$r2 q\x1b\\" + narrow + DA1_XTERM,
         "xterm",
         {false, true, false, true},
         true,
         false,
         true,
         2,
         false},
        {"xterm -cjk_width",
         env("xterm-256color"),
         std::string("\x1b[>41;379;0c") + DA1_XTERM,
         std::string("\x1bP1$r2 q\x1b\\\x1b[5;1R\x1b[5;3R") + DA1_XTERM,
         "xterm",
         {false, true, false, true},
         true,
         false,
         true,
         2,
         true},
        {"VTE",
         with(env("xterm-256color", "truecolor"), &term_environment::vte_version, "7006"),
         "\x1b[>65;7006;1c\x1b[?65;1;9c",
         "\x1bP1$r0 q\x1b\\" + narrow + "\x1b[?65;1;9c",
         "vte",
         {false, true, false, true},
         true,
         false,
         true,
         0,
         false},
        {"kitty",
         with(env("xterm-kitty", "truecolor"), &term_environment::kitty_window_id, "1"),
         "\x1b[>1;4000;26c\x1b[?62;c",
         "\x1bP1$r1 q\x1b\\\x1b[?0u" + narrow + "\x1b[?62;c",
         "kitty",
         {false, true, true, true},
         true,
         true,
         true,
         1,
         false},
        {"alacritty",
         env("alacritty", "truecolor"),
         "\x1b[>0;1700;1c\x1b[?6c",
         narrow + "\x1b[?6c",
         "alacritty",
         {false, false, true, true},
         true,
         false,
         false,
         -1,
         false},
        {"urxvt",
         env("rxvt-unicode-256color"),
         "\x1b[>85;95;0c\x1b[?1;2c",
         narrow + "\x1b[?1;2c",
         "urxvt",
         {false, false, false, true},
         true,
         false,
         false,
         -1,
         false},
        {"st",
         env("st-256color"),
         "\x1b[?6c",
         narrow + "\x1b[?6c",
         "st",
         {false, false, false, true},
         true,
         false,
         false,
         -1,
         false},
        {"Konsole",
         with(env("xterm-256color"), &term_environment::konsole_version, "221203"),
         "\x1b[>1;115;0c\x1b[?62;1;4c",
         narrow + "\x1b[?62;1;4c",
         "konsole",
         {false, false, false, true},
         true,
         false,
         false,
         -1,
         false},
        {"cool-retro-term",
         env("xterm"),
         "\x1b[>0;115;0c\x1b[?1;2c",
         narrow + "\x1b[?1;2c",
         "cool-retro-term",
         {false, false, false, true},
         true,
         false,
         false,
         -1,
         false},
        // It answers DECRQSS with its configured shape, whatever DECSCUSR
        // set since, so it is not asked and its shape is left alone.
        {"xterm.js",
         with(env("xterm-256color"), &term_environment::term_program, "vscode"),
         "\x1b[>0;276;0c\x1b[?1;2c",
         narrow + "\x1b[?1;2c",
         "xterm.js",
         {false, false, false, true},
         true,
         false,
         false,
         -1,
         false},
        {"tmux",
         with(env("tmux-256color"), &term_environment::tmux, "/tmp/tmux-0/default,1,0"),
         "\x1b[>84;0;0c\x1b[?1;2c",
         narrow + "\x1b[?1;2c",
         "tmux",
         {false, false, false, true},
         true,
         false,
         false,
         -1,
         false},
        {"GNU screen",
         with(env("screen"), &term_environment::sty, "1234.pts-0.host"),
         "\x1b[>83;40900;0c\x1b[?1;2c",
         narrow + "\x1b[?1;2c",
         "screen",
         {false, false, false, true},
         false,
         false,
         false,
         -1,
         false},
        {"mosh",
         env("xterm-256color"),
         "\x1b[>1;10;0c\x1b[?62c",
         narrow + "\x1b[?62c",
         "mosh",
         {false, false, false, true},
         false,
         false,
         false,
         -1,
         false},
        {"an unknown terminal with the alternate screen",
         env("xterm-256color"),
         "\x1b[>1;10908;0c\x1b[?62;22c",
         "\x1b[?1049;2$y\x1b[?2026;0$y\x1b[?2004;2$y" + narrow + "\x1b[?62;22c",
         "unknown",
         {true, false, false, true},
         true,
         false,
         false,
         -1,
         false},
        {"an unknown terminal that keeps quiet about modes",
         env("xterm-256color"),
         "\x1b[>1;10908;0c\x1b[?62;22c",
         narrow + "\x1b[?62;22c",
         "unknown",
         {true, false, false, true},
         false,
         false,
         false,
         -1,
         false},
        {"nothing answers",
         env("xterm-256color"),
         "",
         "",
         "xterm",
         {false, true, false, true},
         true,
         false,
         false,
         -1,
         false},
        {"nothing answers inside GNU screen",
         with(env("screen.xterm-256color"), &term_environment::sty, "9.pts-1.h"),
         "",
         "",
         "screen",
         {false, false, false, true},
         false,
         false,
         false,
         -1,
         false},
    };
    return all;
}

// Esc is spelled out as \e so that a failure message shows the questions as text and does not send
// them to the terminal running the tests.
std::string contents(const std::string &questions) {
    std::string shown;
    for (char c : questions) shown += c == 0x1b ? std::string("\\e") : std::string(1, c);
    return shown;
}

TEST(TermProfile, EachTerminalIsKnownByItsAnswersAndAskedOnlyWhatItTakes) {
    for (const terminal_case &c : cases()) {
        SCOPED_TRACE(c.name);
        const term_profile guess = term_profile_for(c.env.term, c.env.colorterm);
        // st logs a question it does not know to its standard error: where
        // TERM names it, it is asked only what it answers.
        EXPECT_EQ(first_round_questions(guess),
                  std::string(guess.family) == "st" ? "\x1b[c" : "\x1b[>c\x1b[c");
        term_profile p = term_profile_identified(guess, read_answers(c.first), c.env);
        EXPECT_STREQ(p.family, c.family);

        const std::string next = second_round_questions(p);
        SCOPED_TRACE(contents(next));
        EXPECT_EQ(next.find("\x1b[?1049$p") != std::string::npos, c.next.modes);
        EXPECT_EQ(next.find("\x1bP") != std::string::npos, c.next.cursor) << "a DCS";
        EXPECT_EQ(next.find("\x1b[?u") != std::string::npos, c.next.keyboard);
        EXPECT_EQ(next.find("\x1b[6n\xe2\x96\x92\x1b[6n") != std::string::npos, c.next.width);
        ASSERT_GE(next.size(), 3u);
        EXPECT_EQ(next.substr(next.size() - 3), "\x1b[c") << "the round is ended by DA1";

        term_profile_apply(p, read_answers(c.second));
        EXPECT_EQ(p.alternate_screen, c.alternate);
        EXPECT_EQ(p.keyboard_protocol, c.keyboard);
        EXPECT_EQ(p.cursor == cursor_style::decscusr, c.shape_kept);
        EXPECT_EQ(p.user_cursor_shape, c.shape);
        EXPECT_EQ(p.wide_ambiguous, c.wide);
    }
}

// Terminals that some would print a question to are asked nothing at all.
TEST(TermProfile, OldConsolesAndDumbTerminalsAreAskedNothing) {
    struct name_case {
        const char *term, *colorterm, *family;
        bool moves;
        colour_depth depth;
    };
    const name_case names[] = {
        {"vt100", nullptr, "vt", true, colour_depth::ansi16},
        {"vt220", nullptr, "vt", true, colour_depth::ansi16},
        {"vt520", nullptr, "vt", true, colour_depth::ansi16},
        {"ansi", nullptr, "ansi", true, colour_depth::ansi16},
        {"dumb", nullptr, "dumb", false, colour_depth::ansi16},
        {"", nullptr, "unset", false, colour_depth::direct24},
        {nullptr, nullptr, "unset", false, colour_depth::direct24},
    };
    for (const name_case &n : names) {
        SCOPED_TRACE(n.term ? n.term : "(none)");
        term_profile p = term_profile_for(n.term, n.colorterm);
        EXPECT_STREQ(p.family, n.family);
        EXPECT_EQ(p.moves_cursor, n.moves);
        if (n.moves) {
            EXPECT_EQ(p.depth, n.depth);
        }
        EXPECT_EQ(first_round_questions(p), "");
        EXPECT_EQ(second_round_questions(p), "");
        EXPECT_FALSE(p.alternate_screen);
        EXPECT_STREQ(
            term_profile_identified(p, read_answers("\x1b[>41;379;0c\x1b[?1;2c"), env(n.term)).family,
            n.family)
            << "answers nobody was asked for change nothing";
    }
}

// The Linux console is asked its primary device attributes only, and is
// known as such when it answers as the VT102 it is: then its colour table
// is read from the kernel.
TEST(TermProfile, TheLinuxConsoleIsAskedOnlyItsAttributes) {
    for (const char *colorterm : {static_cast<const char *>(nullptr), "truecolor"}) {
        term_profile p = term_profile_for("linux", colorterm);
        EXPECT_STREQ(p.family, "linux");
        EXPECT_EQ(p.depth, colorterm ? colour_depth::direct24 : colour_depth::ansi16);
        EXPECT_EQ(first_round_questions(p), "\x1b[c");
        EXPECT_EQ(second_round_questions(p), "");
        EXPECT_FALSE(p.alternate_screen);
        EXPECT_EQ(p.cursor, cursor_style::linux_console);
    }
    const term_profile guess = term_profile_for("linux", nullptr);
    const term_profile vt102 = term_profile_identified(guess, read_answers("\x1b[?6c"), env("linux"));
    EXPECT_STREQ(vt102.family, "linux");
    EXPECT_TRUE(vt102.linux_console);
    EXPECT_FALSE(term_profile_identified(guess, read_answers("\x1b[?62;1c"), env("linux")).linux_console)
        << "something else that TERM calls linux";
    const term_profile unasked =
        term_profile_identified(guess, read_answers("\x1b[>41;379;0c\x1b[?6c"), env("linux"));
    EXPECT_STREQ(unasked.family, "linux") << "a secondary answer nobody asked for says nothing";
    EXPECT_FALSE(term_profile_identified(guess, terminal_answers{}, env("linux")).linux_console)
        << "nothing answered";
}

// Any terminal that answers its primary attributes is VT100-class and may
// be scrolled by regions; the multiplexers that draw on a main screen they
// keep a history of are not, and a terminal that answers nothing has only
// what its family's row says.
TEST(TermProfile, EveryAnsweringTerminalGetsScrollRegions) {
    struct scroll_case {
        const char *term, *answers;
        const char *family;
        bool scrolls;
    };
    const scroll_case cases[] = {
        {"xterm-256color", "\x1b[?6c", "unknown", true},  // st where TERM says xterm
        {"vt100", "", "vt", false},
        {"linux", "\x1b[?6c", "linux", true},
        {"screen", "\x1b[>83;40900;0c\x1b[?1;2c", "screen", false},
        {"xterm-256color", "\x1b[>1;10;0c\x1b[?62c", "mosh", false},
        {"xterm-256color", "\x1b[>41;379;0c\x1b[?64c", "xterm", true},
        {"xterm-256color", "", "xterm", true},  // silent: its row's alternate screen
    };
    for (const scroll_case &c : cases) {
        SCOPED_TRACE(std::string(c.term) + " " + c.family);
        const term_profile p =
            term_profile_identified(term_profile_for(c.term, nullptr), read_answers(c.answers), env(c.term));
        EXPECT_STREQ(p.family, c.family);
        EXPECT_EQ(p.scroll_regions, c.scrolls);
    }
}

// The colours come from the name the terminal gives itself and COLORTERM;
// the answers never change them.
TEST(TermProfile, ColoursComeFromTermAndColorterm) {
    struct depth_case {
        const char *term, *colorterm;
        colour_depth depth;
    };
    const depth_case depths[] = {
        {"xterm-256color", "truecolor", colour_depth::direct24},
        {"xterm-256color", "24bit", colour_depth::direct24},
        {"xterm-256color", nullptr, colour_depth::xterm256},
        {"xterm-direct", nullptr, colour_depth::direct24},
        {"xterm", nullptr, colour_depth::ansi16},
        {"xterm-16color", nullptr, colour_depth::ansi16},
        {"rxvt-unicode-256color", nullptr, colour_depth::xterm256},
        {"tmux-256color", "", colour_depth::xterm256},
        {"tmux", nullptr, colour_depth::ansi16},
        {"screen.xterm-256color", nullptr, colour_depth::xterm256},
        {"screen", nullptr, colour_depth::ansi16},
        {"st-256color", nullptr, colour_depth::xterm256},
    };
    for (const depth_case &d : depths) {
        SCOPED_TRACE(d.term);
        term_profile guess = term_profile_for(d.term, d.colorterm);
        EXPECT_EQ(guess.depth, d.depth);
        // A family whose colours are only what TERM says keeps them (st,
        // not asked who it is, is known by TERM alone and takes 24 bits)...
        EXPECT_EQ(term_profile_identified(guess, read_answers("\x1b[>85;95;0c\x1b[?1;2c"), env(d.term)).depth,
                  guess.asks_who ? d.depth : colour_depth::direct24);
        // ...and one known to take 24-bit colour (st sets no COLORTERM, ssh
        // passes none on) gets it, once its answers name it.
        if (!guess.answers_queries) continue;
        EXPECT_EQ(
            term_profile_identified(guess, read_answers("\x1b[>41;379;0c\x1b[?1;2c"), env(d.term)).depth,
            colour_depth::direct24);
    }
}

// Every profile's first frame of a screen in all sixteen colours, with the
// cursor shown: every glyph arrives, only the colour forms the terminal has
// are used, and the underline cursor is asked for only where the user's own
// shape can be put back (or, on the Linux console, its default).
TEST(TermProfile, EveryProfileGetsAFrameItCanShow) {
    screen s;
    dac d;
    screen_reset(s);
    dac_reset(d);
    for (int row = 0; row < CON_ROWS; ++row)
        for (int column = 0; column < CON_COLUMNS; ++column)
            s.cells[row][column] = cell{static_cast<unsigned char>(0xB0 + (row + column) % 40),
                                        static_cast<unsigned char>((row * 80 + column) % 128)};
    s.cursor_visible = true;
    std::vector<std::pair<std::string, term_profile>> profiles;
    for (const terminal_case &c : cases()) {
        term_profile p = term_profile_identified(term_profile_for(c.env.term, c.env.colorterm),
                                                 read_answers(c.first), c.env);
        term_profile_apply(p, read_answers(c.second));
        profiles.emplace_back(c.name, p);
    }
    for (const char *term : {"linux", "vt220", "screen", "xterm-256color"})
        profiles.emplace_back(term, term_profile_for(term, nullptr));
    for (const auto &named : profiles) {
        const term_profile &p = named.second;
        SCOPED_TRACE(named.first);
        renderer r;
        renderer_reset(r, p.depth, p.cursor);
        std::string out;
        render_frame(r, s, d, out);

        emulator e(80, 25);
        e.feed(out);
        int wrong = 0;
        for (int row = 1; row <= CON_ROWS; ++row)
            for (int column = 1; column <= CON_COLUMNS; ++column)
                if (e.at(column, row).chars[0] != cp437_to_unicode(s.cells[row - 1][column - 1].ch)) ++wrong;
        EXPECT_EQ(wrong, 0);

        colour_forms f = sgr_colour_forms(out);
        EXPECT_EQ(f.direct > 0, p.depth == colour_depth::direct24);
        EXPECT_EQ(f.indexed > 0, p.depth == colour_depth::xterm256);
        EXPECT_EQ(f.basic > 0, p.depth == colour_depth::ansi16);

        bool decscusr = out.find(" q") != std::string::npos,
             linux_size = out.find("\x1b[?2c") != std::string::npos;
        EXPECT_EQ(decscusr, p.user_cursor_shape >= 0);
        EXPECT_EQ(linux_size, std::string(p.family) == "linux");
        EXPECT_NE(out.find("\x1b[?25h"), std::string::npos) << "the cursor is shown all the same";
    }
}

// Rows and columns count from 1. The text is returned as UTF-8 without trailing spaces, so it can
// be compared with a plain string.
std::string row_text(const emulator &e, int row) {
    std::string text;
    for (int column = 1; column <= e.columns; ++column) {
        char32_t c = e.at(column, row).chars[0];
        char utf8[4];
        // A cell that was never written holds 0 and is read as a space, which keeps the columns of
        // the text after it.
        text.append(utf8, static_cast<size_t>(utf8_encode(c ? c : U' ', utf8)));
    }
    // For a blank row find_last_not_of returns npos, and npos + 1 wraps to 0, so the result is an
    // empty string.
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

// What each profile makes the console send, read back on a 24-row terminal
// whose shell had written a page of lines: a short program that prints a
// line, draws, and ends with its final text on the screen. With an
// alternate screen the user's page comes back with the final text under
// it; without one, the final screen stays and the cursor goes below its
// text; nothing is written twice either way. Frames are bracketed where
// the family takes it, and the cursor's shape is changed only where it was
// read back.
TEST(TermProfile, EachProfileHasItsEffectOnWhatIsSent) {
    for (const terminal_case &c : cases()) {
        SCOPED_TRACE(c.name);
        term_profile p = term_profile_identified(term_profile_for(c.env.term, c.env.colorterm),
                                                 read_answers(c.first), c.env);
        term_profile_apply(p, read_answers(c.second));
        memory_device device;
        device.rows = 24;
        virtual_clock clock;
        con_open_on(device, clock, p);
        out_puts("sound line");
        con_set_attr(0x1E);
        con_clear();
        con_goto(1, 3);
        con_printf("middle of the screen");
        con_cursor(2);
        con_delay(1);
        con_set_attr(0x07);
        con_clear();
        con_printf("final text");
        con_goto(1, 2);
        con_end_drawing();
        const std::string &out = device.terminal_output;

        emulator e(80, 24);
        e.enable_altscreen();
        std::string page;
        for (int line = 1; line <= 23; ++line) page += "shell line " + std::to_string(line) + "\r\n";
        e.feed(page);
        e.feed(out);
        EXPECT_EQ(out.find("\x1b[?1049h") != std::string::npos, p.alternate_screen);
        EXPECT_EQ(out.find("\x1b[?2026h") != std::string::npos, p.synchronized_output);
        EXPECT_EQ(out.find(" q") != std::string::npos, p.user_cursor_shape >= 0);
        int shown = 0;
        for (int row = 1; row <= 24; ++row) shown += row_text(e, row) == "final text";
        for (const std::string &line : e.scrollback) shown += line == "final text";
        EXPECT_EQ(shown, 1) << "written once";
        if (p.alternate_screen) {
            EXPECT_EQ(row_text(e, 21), "shell line 23");
            EXPECT_EQ(row_text(e, 22), "sound line");
            EXPECT_EQ(row_text(e, 23), "final text");
            EXPECT_EQ(e.cursor().row + 1, 24);
        } else {
            EXPECT_EQ(row_text(e, 1), "final text");
            EXPECT_EQ(row_text(e, 2), "");
            EXPECT_EQ(e.cursor().row + 1, 2) << "the prompt goes on the line after the text";
            EXPECT_EQ(e.cursor().col + 1, 1);
        }
    }
}

std::string keys_of(const answer_reader &r) {
    return std::string(reinterpret_cast<const char *>(r.keys), r.key_length);
}

// Answers come mixed with keys typed meanwhile, and split anywhere.
TEST(AnswerReader, AnswersAreTakenOutAndKeysKeptInOrder) {
    const std::string typed = "a\x1b[>41;379;0cb\x1b[A\x1bP1$r2 q\x1b\\c\x1b[?1049;1$y\x1b[12;40R\x1b[?62c";
    for (size_t split = 0; split <= typed.size(); ++split) {
        answer_reader r;
        answers_reset(r);
        answers_feed(r, reinterpret_cast<const unsigned char *>(typed.data()), split);
        answers_feed(r, reinterpret_cast<const unsigned char *>(typed.data()) + split, typed.size() - split);
        answers_finish(r);
        SCOPED_TRACE(split);
        EXPECT_EQ(keys_of(r), "ab\x1b[Ac");
        EXPECT_EQ(r.answers.secondary_params[0], 41);
        EXPECT_EQ(r.answers.cursor_shape, 2);
        EXPECT_EQ(r.answers.mode_state(1049), 1);
        EXPECT_EQ(r.answers.mode_state(2026), -1);
        ASSERT_EQ(r.answers.position_count, 1);
        EXPECT_EQ(r.answers.positions[0][1], 40);
        EXPECT_TRUE(r.answers.primary);
    }
}

TEST(AnswerReader, WhatIsNoAnswerGoesToTheKeys) {
    struct reader_case {
        const char *name, *bytes, *keys;
    };
    const reader_case readers[] = {
        {"a lone Esc left at the end", "x\x1b", "x\x1b"},
        {"Alt-x", "\x1bx", "\x1bx"},
        {"a key sequence cut by the wait's end", "\x1b[1;5", "\x1b[1;5"},
        {"a function key", "\x1b[15~", "\x1b[15~"},
        {"an Esc breaking a sequence", "\x1b[1\x1b[B", "\x1b[B"},
        {"an OSC answer ended by BEL", "\x1b]11;rgb:0000/0000/0000\x07q", "q"},
        {"a DCS cut off by CAN", "\x1bP1$r\x18z", "z"},
        {"Alt-P and Alt-], no strings", "\x1bPx\x1b]y", "\x1bPx\x1b]y"},
        {"a string broken by a key's sequence", "\x1bP1$r\x1b[201~w", "\x1b[201~w"},
    };
    for (const reader_case &c : readers) {
        answer_reader r;
        answers_reset(r);
        answers_feed(r, reinterpret_cast<const unsigned char *>(c.bytes), std::strlen(c.bytes));
        answers_finish(r);
        EXPECT_EQ(keys_of(r), c.keys) << c.name;
    }
}

}  // namespace
