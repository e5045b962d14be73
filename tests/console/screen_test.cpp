// The screen model's rules for the two kinds of write, the cursor and the
// attribute.
#include "console/screen.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// Each case starts on a freshly reset screen whose attribute has been set to 0x1F. The steps run,
// then the cursor and the listed cells are compared; a cell that is not listed is not checked.
struct write_case {
    const char *name;
    std::function<void(screen &)> steps;
    int column, row;                                                        // the cursor afterwards
    // Columns and rows count from 1, as in screen_goto, and the loop takes 1 off each before
    // indexing: 80,25 is cells[24][79].
    std::vector<std::tuple<int, int, unsigned char, unsigned char>> cells;  // column, row, ch, attr
};

// The length is passed along with the bytes, so a zero byte inside the text is written too; the
// case with "\0\t" depends on it.
void console(screen &s, const std::string &text) {
    screen_console_write(s, text.data(), text.size());
}
void out(screen &s, const std::string &text) {
    screen_stdout_write(s, text.data(), text.size());
}

// Fills the screen with a pattern in attribute 0x4E so that keeping and
// replacing attributes show.
void pattern(screen &s) {
    // Row 1 is filled with A, row 2 with B and row 25 with Y. After one scroll row 1 therefore
    // shows B and row 24 shows Y, which is what the scrolling cases look for.
    for (int r = 0; r < CON_ROWS; ++r)
        for (int c = 0; c < CON_COLUMNS; ++c) s.cells[r][c] = cell{static_cast<unsigned char>('A' + r), 0x4E};
}

TEST(Screen, WritesFollowTheTextScreenRules) {
    // clang-format off
    const write_case cases[] = {
        {"backspace stops at column 1", [](screen &s) { console(s, "\b\b"); }, 1, 1, {}},
        {"backspace erases nothing", [](screen &s) { console(s, "ab\b"); }, 2, 1, {{2, 1, 'b', 0x1F}}},
        {"line feed keeps the column", [](screen &s) { console(s, "ab\ncd"); }, 5, 2, {{3, 2, 'c', 0x1F}}},
        {"carriage return goes to column 1", [](screen &s) { console(s, "ab\rX"); }, 2, 1, {{1, 1, 'X', 0x1F}, {2, 1, 'b', 0x1F}}},
        {"zero and tab are glyphs", [](screen &s) { console(s, std::string("\0\t", 2)); }, 3, 1,
         {{1, 1, 0, 0x1F}, {2, 1, '\t', 0x1F}}},
        {"bell draws nothing", [](screen &s) { console(s, "\a"); }, 1, 1, {{1, 1, ' ', 0x07}}},
        {"wrap past column 80", [](screen &s) { screen_goto(s, 80, 1); console(s, "xy"); }, 2, 2,
         {{80, 1, 'x', 0x1F}, {1, 2, 'y', 0x1F}}},
        {"scroll below row 25, new row in the current attribute",
         [](screen &s) { pattern(s); screen_goto(s, 80, 25); console(s, "xy"); }, 2, 25,
         {{1, 1, 'B', 0x4E}, {80, 24, 'x', 0x1F}, {1, 24, 'Y', 0x4E}, {1, 25, 'y', 0x1F}, {2, 25, ' ', 0x1F}, {80, 25, ' ', 0x1F}}},
        {"line feed on row 25 scrolls, column kept",
         [](screen &s) { pattern(s); screen_goto(s, 5, 25); console(s, "\n"); }, 5, 25,
         {{5, 24, 'Y', 0x4E}, {5, 25, ' ', 0x1F}}},
        {"stdout keeps the cell's attribute", [](screen &s) { pattern(s); out(s, "qr"); }, 3, 1,
         {{1, 1, 'q', 0x4E}, {2, 1, 'r', 0x4E}, {3, 1, 'A', 0x4E}}},
        {"stdout line feed goes to column 1", [](screen &s) { screen_goto(s, 7, 3); out(s, "\nz"); }, 2, 4,
         {{1, 4, 'z', 0x07}}},
        {"stdout line feed scrolls at row 25",
         [](screen &s) { pattern(s); screen_goto(s, 7, 25); out(s, "\nz"); }, 2, 25,
         {{1, 24, 'Y', 0x4E}, {1, 25, 'z', 0x1F}, {2, 25, ' ', 0x1F}}},
        {"stdout backspace stops at column 1, erases nothing",
         [](screen &s) { out(s, "a\b\bb"); }, 2, 1, {{1, 1, 'b', 0x07}}},
        {"stdout wraps past column 80", [](screen &s) { screen_goto(s, 80, 2); out(s, "uv"); }, 2, 3,
         {{80, 2, 'u', 0x07}, {1, 3, 'v', 0x07}}},
        {"stdout draws control bytes as glyphs", [](screen &s) { out(s, "\r\a\t"); }, 4, 1,
         {{1, 1, '\r', 0x07}, {2, 1, '\a', 0x07}, {3, 1, '\t', 0x07}}},
        {"clear fills with the attribute and homes", [](screen &s) { pattern(s); screen_goto(s, 9, 9); screen_clear(s); },
         1, 1, {{1, 1, ' ', 0x1F}, {80, 25, ' ', 0x1F}}},
    };
    // clang-format on
    for (const write_case &c : cases) {
        SCOPED_TRACE(c.name);
        screen s;
        screen_reset(s);
        s.attr = 0x1F;
        c.steps(s);
        EXPECT_EQ(s.column, c.column);
        EXPECT_EQ(s.row, c.row);
        for (auto [column, row, ch, attr] : c.cells) {
            SCOPED_TRACE("cell " + std::to_string(column) + "," + std::to_string(row));
            EXPECT_EQ(s.cells[row - 1][column - 1].ch, ch);
            EXPECT_EQ(s.cells[row - 1][column - 1].attr, attr);
        }
    }
}

TEST(Screen, BellsAreCounted) {
    screen s;
    screen_reset(s);
    console(s, "a\a\ab");
    EXPECT_EQ(s.bells, 2u);
}

TEST(Screen, PutCellsRefusesRectanglesOffTheScreen) {
    struct rect {
        int left, top, right, bottom;
        bool drawn;
    };
    const rect cases[] = {
        {0, 1, 1, 1, false},    {1, 0, 1, 1, false},   {2, 1, 1, 1, false},   {1, 2, 1, 1, false},
        {80, 1, 81, 1, false},  {1, 25, 1, 26, false}, {-5, -5, 3, 3, false}, {1, 1, 80, 25, true},
        {80, 25, 80, 25, true}, {3, 4, 5, 6, true},
    };
    static cell image[CON_ROWS * CON_COLUMNS];
    for (cell &c : image) c = cell{'#', 0x2A};
    for (const rect &r : cases) {
        SCOPED_TRACE(testing::Message() << r.left << "," << r.top << "-" << r.right << "," << r.bottom);
        screen s;
        screen_reset(s);
        EXPECT_EQ(screen_put_cells(s, r.left, r.top, r.right, r.bottom, image), r.drawn);
        int painted = 0;
        for (auto &row : s.cells)
            for (cell &c : row) painted += c.ch == '#';
        EXPECT_EQ(painted, r.drawn ? (r.right - r.left + 1) * (r.bottom - r.top + 1) : 0);
        EXPECT_EQ(s.column, 1);
        EXPECT_EQ(s.attr, 0x07);
    }
}

TEST(Screen, PutCellsCopiesRowsOfTheRectangleWidth) {
    screen s;
    screen_reset(s);
    const cell image[] = {{'a', 1}, {'b', 2}, {'c', 3}, {'d', 4}, {'e', 5}, {'f', 6}};
    ASSERT_TRUE(screen_put_cells(s, 78, 2, 80, 3, image));
    EXPECT_EQ(s.cells[1][77].ch, 'a');
    EXPECT_EQ(s.cells[1][79].ch, 'c');
    EXPECT_EQ(s.cells[2][77].ch, 'd');
    EXPECT_EQ(s.cells[2][79].attr, 6);
    EXPECT_EQ(s.cells[3][77].ch, ' ');
}

TEST(Screen, SetColorKeepsOnlyTheBackgroundOfTheOldAttribute) {
    struct colour_case {
        unsigned char before;
        int colour;
        unsigned char after;
    };
    const colour_case cases[] = {
        {0xF7, 0x0C, 0x7C}, {0x00, 0xFF, 0x8F}, {0x80, 0x01, 0x01}, {0x1E, 0x70, 0x10}, {0x4E, 0x18F, 0xCF},
    };
    for (const colour_case &c : cases) {
        screen s;
        screen_reset(s);
        screen_set_attr(s, c.before);
        screen_set_color(s, c.colour);
        EXPECT_EQ(s.attr, c.after) << std::hex << int{c.before} << " with " << c.colour;
    }
}

TEST(Screen, GotoOffTheScreenLeavesTheCursor) {
    screen s;
    screen_reset(s);
    screen_goto(s, 40, 12);
    for (auto [column, row] : {std::pair{0, 5}, {81, 1}, {1, 26}, {1, 0}, {-1, -1}}) {
        screen_goto(s, column, row);
        EXPECT_EQ(s.column, 40);
        EXPECT_EQ(s.row, 12);
    }
    screen_goto(s, 80, 25);
    EXPECT_EQ(s.column, 80);
    EXPECT_EQ(s.row, 25);
}

}  // namespace
