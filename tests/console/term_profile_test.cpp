// The terminal profile: one row of the table per terminal family, and the
// renderer's frame for each row read back through libvterm, so a new
// terminal type is one table row here and one in the console.
#include "console/term_profile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console/cp437.h"
#include "console/render.h"
#include "tests/support/memory_vterm.h"
#include "tests/support/terminal_bytes.h"

namespace {

using depth = colour_depth;
using cursor = cursor_style;

struct profile_case {
    const char *term, *colorterm;
    const char *family;
    bool moves;
    depth colours;
    cursor style;
    bool alternate, sync, paste, ask;
};

// clang-format off
const profile_case cases[] = {
    // TERM                   COLORTERM    family    moves  colours          style                 alt    sync   paste  ask
    {"xterm-256color",        "truecolor", "modern", true,  depth::direct24, cursor::decscusr,     true,  true,  true,  true},
    {"xterm-256color",        "24bit",     "modern", true,  depth::direct24, cursor::decscusr,     true,  true,  true,  true},
    {"xterm-256color",        nullptr,     "modern", true,  depth::xterm256, cursor::decscusr,     true,  true,  true,  true},
    {"xterm-direct",          nullptr,     "modern", true,  depth::direct24, cursor::decscusr,     true,  true,  true,  true},
    {"xterm",                 nullptr,     "modern", true,  depth::direct24, cursor::decscusr,     true,  true,  true,  true},
    {"xterm-kitty",           "truecolor", "modern", true,  depth::direct24, cursor::decscusr,     true,  true,  true,  true},
    {"alacritty",             "truecolor", "modern", true,  depth::direct24, cursor::decscusr,     true,  true,  true,  true},
    {"rxvt-unicode-256color", nullptr,     "modern", true,  depth::xterm256, cursor::decscusr,     true,  true,  true,  true},
    {"st-256color",           nullptr,     "modern", true,  depth::xterm256, cursor::decscusr,     true,  true,  true,  true},
    {"tmux-256color",         "",          "tmux",   true,  depth::xterm256, cursor::decscusr,     true,  true,  true,  true},
    {"tmux",                  nullptr,     "tmux",   true,  depth::ansi16,   cursor::decscusr,     true,  true,  true,  true},
    {"screen.xterm-256color", nullptr,     "screen", true,  depth::xterm256, cursor::decscusr,     true,  true,  true,  true},
    {"screen",                nullptr,     "screen", true,  depth::ansi16,   cursor::decscusr,     true,  true,  true,  true},
    {"linux",                 nullptr,     "linux",  true,  depth::ansi16,   cursor::linux_console, false, false, false, false},
    {"linux",                 "truecolor", "linux",  true,  depth::direct24, cursor::linux_console, false, false, false, false},
    {"ansi",                  nullptr,     "ansi",   true,  depth::ansi16,   cursor::decscusr,     false, false, false, false},
    {"vt100",                 nullptr,     "vt",     true,  depth::ansi16,   cursor::decscusr,     false, false, false, false},
    {"vt220",                 nullptr,     "vt",     true,  depth::ansi16,   cursor::decscusr,     false, false, false, false},
    {"vt520",                 nullptr,     "vt",     true,  depth::ansi16,   cursor::decscusr,     false, false, false, false},
    {"dumb",                  nullptr,     "dumb",   false, depth::ansi16,   cursor::decscusr,     false, false, false, false},
    {"",                      nullptr,     "unset",  false, depth::direct24, cursor::decscusr,     false, false, false, false},
    {nullptr,                 nullptr,     "unset",  false, depth::direct24, cursor::decscusr,     false, false, false, false},
};
// clang-format on

std::string name_of(const profile_case &c) {
    return std::string(c.term ? c.term : "(none)") + " / " + (c.colorterm ? c.colorterm : "(none)");
}

TEST(term_profile, one_row_per_terminal_family) {
    for (const profile_case &c : cases) {
        term_profile p = term_profile_for(c.term, c.colorterm);
        SCOPED_TRACE(name_of(c));
        EXPECT_STREQ(p.family, c.family);
        EXPECT_EQ(p.moves_cursor, c.moves);
        if (c.moves) {
            EXPECT_EQ(p.depth, c.colours);
        }
        EXPECT_EQ(p.cursor, c.style);
        EXPECT_EQ(p.alternate_screen, c.alternate);
        EXPECT_EQ(p.synchronized_output, c.sync);
        EXPECT_EQ(p.bracketed_paste, c.paste);
        EXPECT_EQ(p.answers_queries, c.ask);
    }
}

// Every family's first frame of a screen in all sixteen colours, with the
// cursor shown: every glyph arrives, only the colour forms the terminal has
// are used, and the underline cursor is asked for the family's own way.
TEST(term_profile, every_family_gets_a_frame_it_can_show) {
    screen s;
    dac d;
    screen_reset(s);
    dac_reset(d);
    for (int row = 0; row < CON_ROWS; ++row)
        for (int column = 0; column < CON_COLUMNS; ++column)
            s.cells[row][column] = cell{static_cast<unsigned char>(0xB0 + (row + column) % 40),
                                        static_cast<unsigned char>((row * 80 + column) % 128)};
    s.cursor_visible = true;
    for (const profile_case &c : cases) {
        if (!c.moves) continue;
        SCOPED_TRACE(name_of(c));
        term_profile p = term_profile_for(c.term, c.colorterm);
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
        EXPECT_EQ(f.direct > 0, p.depth == depth::direct24);
        EXPECT_EQ(f.indexed > 0, p.depth == depth::xterm256);
        EXPECT_EQ(f.basic > 0, p.depth == depth::ansi16);

        bool decscusr = out.find(" q") != std::string::npos,
             linux_size = out.find("\x1b[?2c") != std::string::npos;
        EXPECT_EQ(decscusr, p.cursor == cursor::decscusr);
        EXPECT_EQ(linux_size, p.cursor == cursor::linux_console);
    }
}

}  // namespace
