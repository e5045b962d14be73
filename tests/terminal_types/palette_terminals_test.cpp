// reqform in front of terminals that answer the palette questions each in
// its own way: one whose sets take (its own palette then shows the fades,
// the user's colours come back at every end), and ones that answer but
// ignore sets, answer malformed, keep a palette per pane or say nothing,
// which get the redraw as ever.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "reqform/questions.h"
#include "tests/harness/terminal_session.h"
#include "tests/support/memory_vterm.h"
#include "tests/support/palette_terminal.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/terminal_bytes.h"

namespace {

using namespace palette_terminals;

// clang-format off
const palette_persona_spec takes_sets{"xterm_like", {"TERM=xterm-256color", "COLORTERM=truecolor"}, ">41;379;0",
                                      true, true, false};
const palette_persona_spec st_like{"st_like", {"TERM=st-256color", "COLORTERM=truecolor"}, nullptr, true, true, true};
const palette_persona_spec ignores_sets{"konsole_like",
                                        {"TERM=xterm-256color", "COLORTERM=truecolor", "KONSOLE_VERSION=221203"},
                                        ">1;115;0", true, false, true};
const palette_persona_spec urxvt_like{"urxvt_like", {"TERM=rxvt-unicode-256color", "COLORTERM="}, ">85;95;0",
                                      true, true, false};
const palette_persona_spec tmux_like{"tmux_like", {"TERM=tmux-256color", "TMUX=/tmp/tmux-0/default,1,0"},
                                     ">84;0;0", false, false, false};
const palette_persona_spec silent{"answers_none", {"TERM=xterm-256color", "COLORTERM=truecolor"}, ">41;379;0",
                                  false, false, false};
// clang-format on

struct palette_run {
    std::shared_ptr<palette_terminal> terminal;
    scratch_dir dir{"palette-terminal"};
    std::unique_ptr<terminal_session> session;
    explicit palette_run(const palette_persona_spec &p, int columns = 80, int rows = 25)
        : terminal(std::make_shared<palette_terminal>(p)) {
        session_options o;
        o.argv = {REQFORM_FAST_PATH};
        o.columns = columns;
        o.rows = rows;
        o.env = p.env;
        o.cwd = dir.path;
        o.persona = terminal;
        session = std::make_unique<terminal_session>(o);
    }
    bool wait_for_form() {
        terminal_session &s = *session;
        return s.wait_until([&] { return s.text(PROMPT_ROW).find("handle") != std::string::npos; }, 15000);
    }
};

// Colour sets in the output (questions end in "?" and are not counted).
size_t sets_in(const std::string &out) {
    size_t n = 0;
    for (const char *form : {"\x1b]4;", "\x1b]10;rgb", "\x1b]11;rgb"})
        for (size_t at = out.find(form); at != std::string::npos; at = out.find(form, at + 1)) {
            size_t end = out.find_first_of("\a\x1b", at + 2);
            if (end != std::string::npos && out[end - 1] != '?') ++n;
        }
    return n;
}

class PaletteTerminal : public ::testing::TestWithParam<palette_persona_spec> {};

TEST_P(PaletteTerminal, PaletteFadesOnlyWhereSetsTake) {
    const palette_persona_spec &p = GetParam();
    palette_run r(p);
    terminal_session &s = *r.session;
    ASSERT_TRUE(r.wait_for_form()) << s.screen_text();
    for (int q = 0; q < ANSWER_COUNT; ++q) s.type("\r");
    ASSERT_TRUE(s.wait_exit(20000)) << s.screen_text();
    EXPECT_EQ(s.exit_code(), 0);
    const std::string &out = s.output();
    const bool palette = p.answers_colours && p.takes_sets && std::string(p.name) != "urxvt_like";
    if (palette) {
        // The seven fades as palette sets: a few hundred bytes a pass, not a redraw.
        EXPECT_GT(sets_in(out), 7u * 63u);
        EXPECT_LT(out.size(), 150000u) << "the whole run";
        size_t first_set = out.find("\x1b]4;0;rgb:"), alternate = out.find("\x1b[?1049h");
        EXPECT_LT(first_set, alternate) << "the first fade runs on the user's own screen";
        EXPECT_EQ(sgr_colour_forms(out).direct, 0) << "cells in the terminal's 16 colours";
    } else {
        // At most the probe and its undo: the redraw as ever.
        EXPECT_LE(sets_in(out), 2u);
        // Twice the palette run's bound, though blanks keep their unseen colours.
        EXPECT_GT(out.size(), 300000u) << "the fades redraw the cells";
    }
    EXPECT_TRUE(r.terminal->now == defaults()) << "the user's colours are back";
    if (!p.secondary) {
        // st logs what it does not know to its standard error.
        EXPECT_EQ(out.find("\x1b[>c"), std::string::npos) << "the secondary device attributes";
        EXPECT_EQ(out.find("\x1b]110"), std::string::npos) << "a reset of the default colours";
        EXPECT_EQ(out.find("\x1b]111"), std::string::npos) << "a reset of the default colours";
    }
}

TEST_P(PaletteTerminal, CtrlCWhileAFieldWaitsGivesTheColoursBack) {
    palette_run r(GetParam());
    terminal_session &s = *r.session;
    ASSERT_TRUE(r.wait_for_form()) << s.screen_text();
    s.pump(100);
    s.type("\x03");
    ASSERT_TRUE(s.wait_exit(5000)) << s.screen_text();
    EXPECT_EQ(s.exit_code(), 128 + SIGINT);
    EXPECT_TRUE(r.terminal->now == defaults()) << "the user's colours are back";
}

// Text art is drawn for VGA's colours: with the terminal's palette driven
// from the table, the form at rest shows VGA's, whatever the user's theme
// (the persona's is xterm's own, whose blue is 0000ee), and the user's own
// colours come back at the end.
TEST(PaletteTerminalColours, TheFormAtRestShowsVgasColours) {
    palette_run r(takes_sets);
    terminal_session &s = *r.session;
    ASSERT_TRUE(r.wait_for_form()) << s.screen_text();
    s.pump(200);
    // clang-format off
    const uint32_t vga_by_terminal_index[16] = {
        0x000000, 0xAA0000, 0x00AA00, 0xAA5500, 0x0000AA, 0xAA00AA, 0x00AAAA, 0xAAAAAA,
        0x555555, 0xFF5555, 0x55FF55, 0xFFFF55, 0x5555FF, 0xFF55FF, 0x55FFFF, 0xFFFFFF,
    };
    // clang-format on
    for (int t = 0; t < 16; ++t) EXPECT_EQ(r.terminal->now.c[t], vga_by_terminal_index[t]) << "colour " << t;
    for (int q = 0; q < ANSWER_COUNT; ++q) s.type("\r");
    ASSERT_TRUE(s.wait_exit(20000)) << s.screen_text();
    EXPECT_TRUE(r.terminal->now == defaults()) << "the user's colours are back";
}

// In kitty's first window, 71x20, the form says it needs more before any
// fade, in the user's own colours, and fades once there is room.
TEST(PaletteTerminalSmallWindow, TheSizeMessageComesBeforeAnyFadeAndCanBeSeen) {
    palette_run r(takes_sets, 71, 20);
    terminal_session &s = *r.session;
    ASSERT_TRUE(s.wait_until([&] { return s.screen_contains("needs a terminal of at least 80x23"); }, 10000))
        << s.screen_text();
    s.pump(300);
    EXPECT_TRUE(r.terminal->now == defaults()) << "the message shows in the user's colours, not a fade's";
    // Up to the message (and the user's colours set back before it, from
    // their reset on), only the start's probe and its undo.
    std::string before = s.output().substr(0, s.output().find("needs a terminal"));
    before = before.substr(0, before.find("\x1b]104"));
    EXPECT_LE(sets_in(before), 2u) << "no fade before the message";
    s.resize(80, 24);
    ASSERT_TRUE(r.wait_for_form()) << s.screen_text();
    for (int q = 0; q < ANSWER_COUNT; ++q) s.type("\r");
    ASSERT_TRUE(s.wait_exit(20000)) << s.screen_text();
    EXPECT_EQ(s.exit_code(), 0);
    EXPECT_GT(sets_in(s.output()), 7u * 63u) << "the fades went through the palette all the same";
    EXPECT_TRUE(r.terminal->now == defaults()) << "the user's colours are back";
}

// Every way out gives the user's colours back: a signal while a field
// waits, and the error of a request file that cannot be written.
TEST(PaletteTerminalWaysOut, EachGivesTheColoursBack) {
    struct way_out {
        const char *what;
        int signal_number;  // 0: answer every question
        bool file_blocked;  // the request file's name is taken by a directory
        int status;
    };
    const way_out ways[] = {
        {"SIGTERM while a field waits", SIGTERM, false, 128 + SIGTERM},
        {"SIGHUP while a field waits", SIGHUP, false, 128 + SIGHUP},
        {"a request file that cannot be written", 0, true, 1},
    };
    for (const way_out &w : ways) {
        SCOPED_TRACE(w.what);
        palette_run r(takes_sets);
        if (w.file_blocked) {
            ASSERT_EQ(mkdir(r.dir.file("zk-req.REQ!").c_str(), 0755), 0);
        }
        terminal_session &s = *r.session;
        ASSERT_TRUE(r.wait_for_form()) << s.screen_text();
        ASSERT_FALSE(r.terminal->now == defaults()) << "the palette is the program's";
        if (w.signal_number) {
            s.send_signal(w.signal_number);
        } else {
            for (int q = 0; q < ANSWER_COUNT; ++q) s.type("\r");
        }
        ASSERT_TRUE(s.wait_exit(20000)) << s.screen_text();
        EXPECT_EQ(s.exit_code(), w.status);
        EXPECT_TRUE(r.terminal->now == defaults()) << "the user's colours are back";
    }
}

// A stop gives the user's colours back, and taking the terminal again sets
// the program's palette again with the redraw. Without a shell to continue
// it the kernel throws the stop away, so the program takes the terminal
// back at once: both happen in a row.
TEST(PaletteTerminalStop, AStopGivesTheColoursBackAndTakingTheTerminalAgainSetsThemAgain) {
    palette_run r(takes_sets);
    terminal_session &s = *r.session;
    ASSERT_TRUE(r.wait_for_form()) << s.screen_text();
    s.pump(100);
    const colours form = r.terminal->now;
    ASSERT_FALSE(form == defaults());
    const size_t before = s.output().size();
    s.send_signal(SIGTSTP);
    size_t given_back = std::string::npos;
    ASSERT_TRUE(s.wait_until(
        [&] {
            given_back = s.output().find("\x1b]104\x1b\\", before);
            return given_back != std::string::npos && r.terminal->now == form;
        },
        3000))
        << "given back at the stop, then the program's palette again";
    EXPECT_GT(sets_in(s.output().substr(given_back)), 16u) << "every colour set again";
    s.type("\x03");
    ASSERT_TRUE(s.wait_exit(5000));
    EXPECT_TRUE(r.terminal->now == defaults());
}

INSTANTIATE_TEST_SUITE_P(Terminals, PaletteTerminal,
                         ::testing::Values(takes_sets, st_like, ignores_sets, urxvt_like, tmux_like, silent),
                         [](const ::testing::TestParamInfo<palette_persona_spec> &i) {
                             return i.param.name;
                         });

}  // namespace
