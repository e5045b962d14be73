// Windows of fewer than 25 rows: which rows a 23-row window shows as the
// screen fills, and that no row ever leaves by the window's top when rows
// move (urxvt keeps such rows of its alternate screen in the scrollback).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "console/cp437.h"
#include "console/render.h"
#include "tests/support/memory_vterm.h"
#include "tests/support/render_fixture.h"

namespace {

struct WindowRowsTest : render_fixture {
    void fill(int first, int last) {
        screen_reset(s);
        for (int row = first; row >= 1 && row <= last; ++row)
            for (int column = 1; column <= CON_COLUMNS; column += 3)
                s.cells[row - 1][column - 1] = cell{static_cast<unsigned char>('A' + row), 0x1E};
    }
};

// The screen rows the window shows, as its first and last (1-based), for
// text on the screen rows given: empty rows go first, then, where rows with
// something must go, as few as may be, from the end away from the cursor.
TEST_F(WindowRowsTest, A23RowWindowLeavesOutWhatHidesLeast) {
    struct step {
        const char *what;
        int first_filled, last_filled;  // screen rows holding text (0: none)
        int cursor_row;                 // 0: hidden
        int shown_first;                // the screen row on the window's first row
    };
    // clang-format off
    const step steps[] = {
        {"a blank screen shows the top",                       0,  0,  0, 1},
        {"the form (rows 1-23) fits as it is",                 1, 23,  0, 1},
        {"rows 2-24: one row down",                            2, 24,  0, 2},
        {"rows 3-25: the last rows",                           3, 25,  0, 3},
        {"rows 2-25, the cursor low: the top row goes",        2, 25, 20, 3},
        {"rows 2-25, the cursor high: the bottom row goes",    2, 25,  4, 2},
        {"the whole screen, the cursor at the top",            1, 25,  1, 1},
        {"the whole screen, the cursor at the bottom",         1, 25, 25, 3},
    };
    // clang-format on
    renderer_set_window(r, 23);
    emulator e(80, 23);
    for (const step &st : steps) {
        SCOPED_TRACE(st.what);
        fill(st.first_filled, st.last_filled);
        s.cursor_visible = st.cursor_row != 0;
        if (st.cursor_row) screen_goto(s, 5, st.cursor_row);
        e.feed(frame());
        for (int row = 1; row <= 23; ++row)
            for (int column = 1; column <= CON_COLUMNS; ++column) {
                const cell &m = s.cells[st.shown_first + row - 2][column - 1];
                ASSERT_EQ(e.at(column, row).chars[0] ? e.at(column, row).chars[0] : U' ',
                          cp437_to_unicode(m.ch))
                    << "window row " << row << " column " << column;
            }
        if (st.cursor_row) {
            EXPECT_TRUE(e.cursor_visible);
            EXPECT_EQ(e.cursor().row + 1, st.cursor_row - st.shown_first + 1);
        }
    }
}

// Every line feed the renderer sends falls inside a scroll region that
// leaves the window's first row out, however the rows move: a picture
// rolled up to the very top of 24- and 23-row windows, the window moved down
// and back.
TEST_F(WindowRowsTest, NoRowLeavesByTheWindowsTop) {
    static cell picture[CON_ROWS * CON_COLUMNS];
    for (int i = 0; i < CON_ROWS * CON_COLUMNS; ++i)
        picture[i] =
            cell{static_cast<unsigned char>('a' + i / 80 % 26), static_cast<unsigned char>(1 + i % 15)};
    for (int rows : {24, 23}) {
        SCOPED_TRACE(rows);
        renderer_reset(r, colour_depth::direct24);
        renderer_set_window(r, rows);
        screen_reset(s);
        s.cursor_visible = false;
        emulator e(80, rows);
        std::string all;
        // Rolled up from the bottom, one row a frame, to the top, then the
        // screen emptied from the top, then filled again.
        for (int top = CON_ROWS; top >= 1; --top) {
            screen_put_cells(s, 1, top, CON_COLUMNS, CON_ROWS, picture);
            all += frame();
        }
        for (int row = 1; row <= CON_ROWS; ++row) {
            for (int column = 1; column <= CON_COLUMNS; ++column)
                s.cells[row - 1][column - 1] = cell{' ', 0x07};
            all += frame();
        }
        screen_put_cells(s, 1, 1, CON_COLUMNS, CON_ROWS, picture);
        all += frame();
        e.feed(all);
        int region_top = 1;
        for (size_t at = 0; at < all.size(); ++at) {
            if (all.compare(at, 2, "\x1b[") == 0) {
                size_t end = all.find_first_of("ABCDEFGHJKLMPSTXZcdfhlmnqrtu", at + 2);
                if (end != std::string::npos && all[end] == 'r')
                    region_top = end == at + 2 ? 1 : std::atoi(all.c_str() + at + 2);
            }
            if (all[at] == '\n') {
                EXPECT_GE(region_top, 2)
                    << "a line feed with the window's first row in the region, at byte " << at;
            }
        }
        // And the window shows what the renderer says it shows.
        for (int row = 1; row <= rows; ++row)
            for (int column = 1; column <= CON_COLUMNS; ++column)
                ASSERT_EQ(e.at(column, row).chars[0],
                          cp437_to_unicode(s.cells[r.top + row - 1][column - 1].ch))
                    << "row " << row << " column " << column;
    }
}

}  // namespace
