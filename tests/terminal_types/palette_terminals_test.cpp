// reqform in front of terminals that answer the palette questions each in
// its own way: one whose sets take (its own palette then shows the fades,
// the user's colours come back at every end), and ones that answer but
// ignore sets, answer malformed, keep a palette per pane or say nothing,
// which get the redraw as ever.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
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

struct palette_persona_spec {
    const char *name;
    std::vector<std::string> env;
    const char *secondary;  // the DA2 answer's parameters
    bool answers_colours;   // answers OSC 4, 10 and 11 questions
    bool takes_sets;        // an OSC 4, 10 or 11 set changes the colour
    bool bel_ended;         // answers end in BEL, not ST
};

void PrintTo(const palette_persona_spec &p, std::ostream *out) {
    *out << p.name;
}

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

// The terminal's colours 0-15 and its default foreground and background.
struct colours {
    uint32_t c[18];
    bool operator==(const colours &o) const {
        for (int i = 0; i < 18; ++i)
            if (c[i] != o.c[i]) return false;
        return true;
    }
};

colours defaults() {
    colours d{};
    const uint32_t theme[16] = {0x000000, 0xcd0000, 0x00cd00, 0xcdcd00, 0x0000ee, 0xcd00cd,
                                0x00cdcd, 0xe5e5e5, 0x7f7f7f, 0xff0000, 0x00ff00, 0xffff00,
                                0x5c5cff, 0xff00ff, 0x00ffff, 0xffffff};
    for (int i = 0; i < 16; ++i) d.c[i] = theme[i];
    d.c[16] = 0xe5e5e5;
    d.c[17] = 0x101010;
    return d;
}

struct palette_terminal : terminal_persona {
    palette_persona_spec spec;
    colours now = defaults();
    std::string carry;
    size_t sets = 0;  // colour sets taken (or ignored)

    explicit palette_terminal(const palette_persona_spec &s) : spec(s) {}

    std::string rgb_text(uint32_t c) const {
        char buf[32];
        std::snprintf(buf, sizeof buf, "rgb:%02x%02x/%02x%02x/%02x%02x", c >> 16 & 0xff, c >> 16 & 0xff,
                      c >> 8 & 0xff, c >> 8 & 0xff, c & 0xff, c & 0xff);
        return buf;
    }
    std::string end() const { return spec.bel_ended ? "\a" : "\x1b\\"; }

    void set(int which, const std::string &spec_text, emulator &e) {
        ++sets;
        unsigned r, g, b;
        if (!spec.takes_sets) return;
        if (std::sscanf(spec_text.c_str(), "rgb:%x/%x/%x", &r, &g, &b) != 3) return;
        // Two or four digits a channel: keep the high byte.
        if (spec_text.size() > 14) r >>= 8, g >>= 8, b >>= 8;
        now.c[which] = r << 16 | g << 8 | b;
        if (which < 16) {
            VTermColor c;
            vterm_color_rgb(&c, uint8_t(r), uint8_t(g), uint8_t(b));
            vterm_state_set_palette_color(e.state, which, &c);
        }
    }

    // An OSC's body: a question answered, a set taken, a reset.
    std::string osc(const std::string &body, emulator &e) {
        int n = 0, index = 0, used = 0;
        if (std::sscanf(body.c_str(), "4;%d;%n", &index, &used) == 1 && used > 0 && index >= 0 &&
            index < 16) {
            std::string rest = body.substr(size_t(used));
            if (rest == "?")
                return spec.answers_colours
                           ? "\x1b]4;" + std::to_string(index) + ";" + rgb_text(now.c[index]) + end()
                           : "";
            set(index, rest, e);
            return "";
        }
        if (std::sscanf(body.c_str(), "%d;%n", &n, &used) == 1 && (n == 10 || n == 11) && used > 0) {
            std::string rest = body.substr(size_t(used));
            if (rest == "?")
                return spec.answers_colours
                           ? "\x1b]" + std::to_string(n) + ";" + rgb_text(now.c[n + 6]) + end()
                           : "";
            set(n + 6, rest, e);
            return "";
        }
        if (spec.takes_sets && (body == "104" || body == "110" || body == "111")) {
            const colours d = defaults();
            if (body == "104")
                for (int i = 0; i < 16; ++i) now.c[i] = d.c[i];
            if (body == "110") now.c[16] = d.c[16];
            if (body == "111") now.c[17] = d.c[17];
        }
        return "";
    }

    std::string answer(const std::string &seq, emulator &e) {
        if (seq == "\x1b[c") return "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c";
        if (seq == "\x1b[>c") return spec.secondary ? std::string("\x1b[") + spec.secondary + "c" : "";
        if (seq == "\x1b[6n") {
            VTermPos p = e.cursor();
            return "\x1b[" + std::to_string(p.row + 1) + ";" + std::to_string(p.col + 1) + "R";
        }
        if (seq.size() > 3 && seq[1] == ']') {
            size_t tail = seq.back() == '\a' ? 1 : 2;
            return osc(seq.substr(2, seq.size() - 2 - tail), e);
        }
        return "";
    }

    std::string take(emulator &e, const char *bytes, size_t count) override {
        std::string in = carry + std::string(bytes, count), answers;
        carry.clear();
        size_t text = 0, i = 0;
        while (i < in.size()) {
            if (in[i] != ESC) {
                ++i;
                continue;
            }
            e.feed(in.data() + text, i - text);
            size_t end = std::string::npos;
            if (i + 1 < in.size() && in[i + 1] == '[') {
                for (size_t k = i + 2; k < in.size(); ++k)
                    if (in[k] >= 0x40 && in[k] <= 0x7e) {
                        end = k + 1;
                        break;
                    }
            } else if (i + 1 < in.size() && (in[i + 1] == ']' || in[i + 1] == 'P')) {
                for (size_t k = i + 2; k < in.size(); ++k) {
                    if (in[k] == '\a') {
                        end = k + 1;
                        break;
                    }
                    if (in[k] == ESC && k + 1 < in.size() && in[k + 1] == '\\') {
                        end = k + 2;
                        break;
                    }
                }
            } else if (i + 1 < in.size()) {
                end = i + 2;
            }
            if (end == std::string::npos) {
                carry = in.substr(i);
                text = i = in.size();
                break;
            }
            const std::string seq = in.substr(i, end - i);
            answers += answer(seq, e);
            if (seq[1] != ']') e.feed(seq);
            text = i = end;
        }
        e.feed(in.data() + text, i - text);
        e.flush();
        return answers;
    }
};

struct palette_run {
    std::shared_ptr<palette_terminal> terminal;
    scratch_dir dir{"palette-terminal"};
    std::unique_ptr<terminal_session> session;
    explicit palette_run(const palette_persona_spec &p) : terminal(std::make_shared<palette_terminal>(p)) {
        session_options o;
        o.argv = {REQFORM_PATH};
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
        EXPECT_GT(out.size(), 400000u) << "the fades redraw the cells";
    }
    EXPECT_TRUE(r.terminal->now == defaults()) << "the user's colours are back";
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
