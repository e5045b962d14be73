// Both programs under the terminal types people run them in: the colours a
// terminal can show are the only ones sent, each the nearest it has, and a
// terminal that cannot place its cursor is refused before anything is drawn.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "console/cp437.h"
#include "infoview/pictures.h"
#include "reqform/form.h"
#include "reqform/questions.h"
#include "tests/harness/terminal_session.h"
#include "tests/support/memory_vterm.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/seen_cell.h"
#include "tests/support/terminal_bytes.h"

namespace {

enum class depth { direct, indexed256, ansi16 };

struct program_case {
    const char *name;
    const char *path;
    const cell *picture;  // what is on the screen once the first picture is up
    int width, height;
    int first_row;   // the screen row the picture's first row lands on
    int prompt_row;  // a row the program writes over the moment the picture is in (0: none)
};

// The form once faded in, whose prompt line takes the first question within
// a millisecond of the last fade pass: a loaded machine may show the prompt
// before the picture was ever read whole. The show's opening picture once
// rolled up, which stops one row short of the top.
const program_case reqform_case{"reqform", REQFORM_FAST_PATH, form_image, 79, 23, 1, 21};
const program_case infoview_case{"infoview", INFOVIEW_FAST_PATH, opening_picture, 80, 24, 2, 0};

struct terminal_case {
    const char *name;
    std::vector<std::string> env;
    depth colours;
    bool answers = true;  // false: the terminal answers no question
};

// Readable names in test listings instead of the parameters' bytes.
void PrintTo(const program_case &p, std::ostream *out) {
    *out << p.name;
}
void PrintTo(const terminal_case &t, std::ostream *out) {
    *out << t.name;
}

const terminal_case terminal_cases[] = {
    {"xterm_truecolor", {"TERM=xterm-256color", "COLORTERM=truecolor"}, depth::direct},
    {"xterm_256color", {"TERM=xterm-256color", "COLORTERM="}, depth::indexed256},
    {"screen_256color", {"TERM=screen-256color", "COLORTERM="}, depth::indexed256},
    {"linux_console", {"TERM=linux", "COLORTERM="}, depth::ansi16},
    {"plain_screen", {"TERM=screen", "COLORTERM="}, depth::ansi16},
    {"vt220", {"TERM=vt220", "COLORTERM="}, depth::ansi16},
    // Terminals that answer nothing: TERM alone says what they show.
    {"xterm_16color_silent", {"TERM=xterm-16color", "COLORTERM="}, depth::ansi16, false},
    {"plain_xterm_silent", {"TERM=xterm", "COLORTERM="}, depth::ansi16, false},
    {"xterm_256color_silent", {"TERM=xterm-256color", "COLORTERM="}, depth::indexed256, false},
};

// The 16 text colours as a VGA shows them.
const rgb vga[16] = {{0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
                     {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
                     {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
                     {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF}};

// The nearest entry of xterm's 256 colours to each VGA colour, worked out by
// hand from xterm's cube levels (0, 95, 135, 175, 215, 255) and its grey ramp
// (8 + 10 n): the greys are nearer in the ramp, the rest sit in the cube.
const int nearest_256[16] = {16, 19, 34, 37, 124, 127, 130, 248, 240, 63, 83, 87, 203, 207, 227, 231};

// The ANSI colour of each VGA colour: ANSI counts red before blue, and the
// bright ones are 8-15 in both.
const int nearest_16[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

// What the emulator shows for a palette index, from the emulator's own
// table, so the test does not restate libvterm's colours.
rgb emulator_palette(int index) {
    const emulator e(80, 25);
    uint32_t c = e.palette_rgb(index);
    return rgb{uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)};
}

rgb shown_as(depth d, int colour) {
    switch (d) {
    case depth::direct: return vga[colour];
    case depth::indexed256: return emulator_palette(nearest_256[colour]);
    default: return emulator_palette(nearest_16[colour]);
    }
}

// The first cell where the screen differs from the picture in the colours
// the terminal can show, or an empty string when it is all there.
std::string picture_difference(const terminal_session &s, const program_case &p, depth d) {
    rgb colours[16];
    for (int i = 0; i < 16; ++i) colours[i] = shown_as(d, i);
    for (int row = 1; row <= p.height; ++row) {
        for (int column = 1; column <= p.width; ++column) {
            const cell &c = p.picture[(row - 1) * p.width + column - 1];
            const int screen_row = row + p.first_row - 1;
            if (screen_row == p.prompt_row) continue;
            char32_t want = c.ch == 0 ? U' ' : cp437_to_unicode(c.ch);
            rgb fg = colours[c.attr & 0x0F], bg = colours[c.attr >> 4 & 0x07];
            auto packed = [](rgb v) { return uint32_t{v.r} << 16 | uint32_t{v.g} << 8 | v.b; };
            const bool under_cursor =
                s.cursor_visible() && s.cursor_row() == screen_row && s.cursor_column() == column;
            if (!looks_like({s.glyph(column, screen_row), packed(s.foreground(column, screen_row)),
                             packed(s.background(column, screen_row)), (c.attr & 0x80) != 0},
                            {want, packed(fg), packed(bg), (c.attr & 0x80) != 0}, under_cursor))
                return "cell " + std::to_string(column) + "," + std::to_string(screen_row) + " shows U+" +
                       std::to_string(uint32_t(s.glyph(column, screen_row))) + " " +
                       to_string(s.foreground(column, screen_row)) + " on " +
                       to_string(s.background(column, screen_row)) + ", not U+" +
                       std::to_string(uint32_t(want)) + " " + to_string(fg) + " on " + to_string(bg);
        }
    }
    return "";
}

class TerminalColours : public ::testing::TestWithParam<std::tuple<program_case, terminal_case>> {};

TEST_P(TerminalColours, OnlyColoursTheTerminalHasEachTheNearest) {
    const program_case &p = std::get<0>(GetParam());
    const terminal_case &t = std::get<1>(GetParam());
    session_options o;
    o.argv = {p.path};
    o.env = t.env;
    o.answers = t.answers;
    scratch_dir dir("terminal-types");
    o.cwd = dir.path;
    terminal_session s(o);

    std::string difference;
    bool shown =
        s.wait_until([&] { return (difference = picture_difference(s, p, t.colours)).empty(); }, 8000);
    EXPECT_TRUE(shown) << difference << "\n" << s.screen_text();

    colour_forms f = sgr_colour_forms(s.output());
    switch (t.colours) {
    case depth::direct: EXPECT_GT(f.direct, 0); break;
    case depth::indexed256:
        EXPECT_EQ(f.direct, 0) << "24-bit colour sent to a 256-colour terminal";
        EXPECT_GT(f.indexed, 0);
        break;
    case depth::ansi16:
        EXPECT_EQ(f.direct, 0) << "24-bit colour sent to a 16-colour terminal";
        EXPECT_EQ(f.indexed, 0) << "256-colour index sent to a 16-colour terminal";
        EXPECT_GT(f.basic, 0);
        break;
    }

    // The way out is the same on every terminal type.
    if (p.path == reqform_case.path) {
        for (size_t q = 0; q < ANSWER_COUNT; ++q) s.type("\r");
        ASSERT_TRUE(s.wait_exit(20000)) << s.screen_text();
        EXPECT_EQ(s.exit_code(), 0);
    } else {
        s.send_signal(SIGINT);
        ASSERT_TRUE(s.wait_exit(5000));
        EXPECT_EQ(s.exit_code(), 128 + SIGINT);
    }
    EXPECT_EQ(s.termios_state(), s.initial_termios_state());
    EXPECT_TRUE(s.cursor_visible());
    EXPECT_TRUE(s.pen_is_default());
}

INSTANTIATE_TEST_SUITE_P(Terminals, TerminalColours,
                         ::testing::Combine(::testing::Values(reqform_case, infoview_case),
                                            ::testing::ValuesIn(terminal_cases)),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });

// A terminal that cannot move its cursor: one plain line on standard error,
// status 1, and not one byte more on the terminal, whose modes stay as they were.
struct refusal_case {
    const char *name;
    const char *term_entry;  // "TERM=" removes it
    const char *said;
};
void PrintTo(const refusal_case &r, std::ostream *out) {
    *out << r.name;
}
const refusal_case refusal_cases[] = {{"dumb", "TERM=dumb", "dumb"}, {"unset", "TERM=", "not set"}};

class CursorlessTerminal : public ::testing::TestWithParam<std::tuple<program_case, refusal_case>> {};

TEST_P(CursorlessTerminal, SaysSoInOneLineAndLeavesItAlone) {
    const program_case &p = std::get<0>(GetParam());
    const refusal_case &r = std::get<1>(GetParam());
    session_options o;
    o.argv = {p.path};
    o.env = {r.term_entry};
    terminal_session s(o);
    ASSERT_TRUE(s.wait_exit(5000));
    EXPECT_EQ(s.exit_code(), 1);
    // The pty still adds CR to the line feed: its modes were never changed.
    EXPECT_EQ(s.output(), std::string(p.name) + ": needs a terminal that can move its cursor, and TERM is " +
                              r.said + "\r\n");
    EXPECT_EQ(s.termios_state(), s.initial_termios_state());
}

INSTANTIATE_TEST_SUITE_P(Terminals, CursorlessTerminal,
                         ::testing::Combine(::testing::Values(reqform_case, infoview_case),
                                            ::testing::ValuesIn(refusal_cases)),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    std::get<1>(info.param).name;
                         });

}  // namespace
