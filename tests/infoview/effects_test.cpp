// The transitions and the spinner typing on a memory console with a virtual
// clock: what the screen holds at every delay, where the cursor goes, and
// what standard output receives.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "infoview/spinner.h"
#include "infoview/transitions.h"
#include "tests/infoview/screen_view.h"
#include "tests/support/memory_console.h"

namespace {

struct EffectsTest : ::testing::Test {
    memory_device device;
    virtual_clock clock;
    std::vector<uint64_t> sleeps;
    std::function<void()> at_sleep;  // looks at the screen before time moves on

    void SetUp() override {
        con_open_on(device, clock);
        clock.on_sleep = [this](uint64_t us) {
            sleeps.push_back(us);
            if (at_sleep) at_sleep();
        };
    }
};

// Picture row r is all the letter 'A' + r - 1 in attribute r, so each screen
// row says which picture row it shows.
struct numbered_picture {
    cell cells[CON_ROWS * CON_COLUMNS];
    numbered_picture() {
        for (int r = 0; r < CON_ROWS; ++r)
            for (int c = 0; c < CON_COLUMNS; ++c)
                cells[r * CON_COLUMNS + c] =
                    cell{static_cast<unsigned char>('A' + r), static_cast<unsigned char>(1 + r)};
    }
};

// One letter per screen row: the row's letter when the whole row shows that
// picture row of numbered_picture, 'z' for the untouched "before" screen, '?'
// for anything else.
std::string rows_shown() {
    std::string shown;
    for (int row = 1; row <= CON_ROWS; ++row) {
        const cell first = screen_at(1, row);
        char letter = '?';
        if (first.ch == 'z' && first.attr == 0x70) letter = 'z';
        if (first.ch >= 'A' && first.ch <= 'Y' && first.attr == first.ch - 'A' + 1)
            letter = static_cast<char>(first.ch);
        shown += row_is(row, first.ch, first.attr) ? letter : '?';
    }
    return shown;
}

// The screen after step k, as rows_shown writes it.
std::string after_roll_in(int k) {
    std::string rows(static_cast<size_t>(25 - k), 'z');
    for (int i = 0; i < k; ++i) rows += static_cast<char>('A' + i);
    return rows;
}
std::string after_wipe_down(int k) {
    std::string rows(static_cast<size_t>(k - 1), 'A');
    for (int i = 0; i <= 25 - k; ++i) rows += static_cast<char>('A' + i);
    return rows;
}

struct transition_case {
    const char *name;
    void (*run)(screen_image);
    std::string (*after_step)(int);
};

TEST_F(EffectsTest, TransitionsWriteTheirRowsStepByStepAndLeaveCursorAndAttribute) {
    const transition_case cases[] = {
        {"roll_in_image", roll_in_image, after_roll_in},
        {"wipe_down_image", wipe_down_image, after_wipe_down},
    };
    const std::vector<cell> before(2000, cell{'z', 0x70});
    const numbered_picture picture;
    for (const transition_case &t : cases) {
        SCOPED_TRACE(t.name);
        con_put_cells(1, 1, 80, 25, before.data());
        con_goto(33, 7);
        con_set_attr(0x1E);
        sleeps.clear();
        std::vector<std::string> seen;
        at_sleep = [&] { seen.push_back(rows_shown()); };

        t.run(picture.cells);

        ASSERT_EQ(seen.size(), 24u) << "24 steps, a delay before each write and none after the last";
        for (uint64_t us : sleeps) EXPECT_EQ(us, 15000u);
        EXPECT_EQ(seen[0], std::string(25, 'z')) << "nothing is written before the first delay";
        for (int k = 1; k < 24; ++k) EXPECT_EQ(seen[k], t.after_step(k)) << "after step " << k;
        EXPECT_EQ(rows_shown(), t.after_step(24)) << "after the last step";
        EXPECT_EQ(con_peek().column, 33);
        EXPECT_EQ(con_peek().row, 7);
        EXPECT_EQ(con_peek().attr, 0x1E);
    }
}

struct typing_moment {
    unsigned char first, second;  // glyphs at the first two columns typed
    int column;                   // cursor
    bool cursor_visible;
    bool operator==(const typing_moment &o) const {
        return first == o.first && second == o.second && column == o.column &&
               cursor_visible == o.cursor_visible;
    }
};
std::ostream &operator<<(std::ostream &out, const typing_moment &m) {
    return out << "{'" << m.first << "' '" << m.second << "' column " << m.column
               << (m.cursor_visible ? " shown}" : " hidden}");
}

// A page of '.' in yellow on red stands under the typing, and the current
// attribute is green on blue: the typed characters take the colour passed on
// the current background, whatever the page had there.
TEST_F(EffectsTest, EachCharacterSpinsThroughFourFramesThenStandsInTheColourPassed) {
    std::vector<cell> page(2000, cell{'.', 0x4E});
    con_put_cells(1, 1, 80, 25, page.data());
    con_set_attr(0x1A);
    con_goto(10, 5);
    std::vector<typing_moment> seen;
    at_sleep = [&] {
        seen.push_back(
            {screen_at(10, 5).ch, screen_at(11, 5).ch, con_peek().column, con_peek().cursor_visible});
    };

    spin_type("ab", 0x0C);

    const unsigned char bar = 0xB3;
    const std::vector<typing_moment> expected = {
        {'.', '.', 10, false},  {'/', '.', 10, false}, {'-', '.', 10, false}, {'\\', '.', 10, false},
        {bar, '.', 10, false},  {'a', '.', 11, false}, {'a', '/', 11, false}, {'a', '-', 11, false},
        {'a', '\\', 11, false}, {'a', bar, 11, false},
    };
    EXPECT_EQ(seen, expected);
    for (uint64_t us : sleeps) EXPECT_EQ(us, 15000u);
    EXPECT_EQ(screen_at(10, 5).attr, 0x1C);
    EXPECT_EQ(screen_at(11, 5).attr, 0x1C);
    EXPECT_EQ(screen_at(12, 5).ch, '.') << "nothing is left beyond the text";
    EXPECT_EQ(screen_at(12, 5).attr, 0x4E);
    EXPECT_EQ(con_peek().column, 12);
    EXPECT_EQ(con_peek().row, 5);
    EXPECT_TRUE(con_peek().cursor_visible);
    EXPECT_EQ(con_peek().attr, 0x1C) << "the colour stays set";
    EXPECT_EQ(device.stdout_bytes, "") << "on the screen standard output is the terminal";
}

TEST_F(EffectsTest, EmptyTextSetsTheColourAndShowsTheCursorButDrawsAndWaitsNothing) {
    con_set_attr(0x1A);
    con_goto(10, 5);
    con_cursor(0);
    const con_state before = con_peek();

    spin_type("", 0x0C);

    EXPECT_TRUE(sleeps.empty());
    EXPECT_EQ(std::memcmp(con_peek().cells, before.cells, sizeof before.cells), 0);
    EXPECT_EQ(con_peek().column, 10);
    EXPECT_EQ(con_peek().row, 5);
    EXPECT_EQ(con_peek().attr, 0x1C);
    EXPECT_TRUE(con_peek().cursor_visible);
}

// The first frame in column 80 of row 25 scrolls the screen and the
// backspace cannot follow it back up, so that frame stays at the end of row
// 24 and the character lands in column 1 below.
TEST_F(EffectsTest, ACharacterInTheLastCellScrollsAndLeavesItsFirstFrameBehind) {
    const numbered_picture picture;
    con_put_cells(1, 1, 80, 25, picture.cells);
    con_goto(80, 25);
    std::vector<unsigned char> in_column_1;
    at_sleep = [&] { in_column_1.push_back(screen_at(1, 25).ch); };

    spin_type("xy", 0x0E);

    for (int row = 1; row <= 23; ++row)
        EXPECT_EQ(screen_at(1, row).ch, 'A' + row) << "row " << row << " scrolled up";
    EXPECT_EQ(screen_row(24), std::string(79, 'Y') + "/");
    EXPECT_EQ(screen_at(80, 24).attr, 0x0E);
    EXPECT_EQ(screen_row(25), "xy" + std::string(78, ' '));
    for (int column = 1; column <= 80; ++column)
        EXPECT_EQ(screen_at(column, 25).attr, 0x0E) << "column " << column;
    const std::vector<unsigned char> expected = {'Y', ' ', '-', '\\', 0xB3, 'x', 'x', 'x', 'x', 'x'};
    EXPECT_EQ(in_column_1, expected)
        << "three frames and the character in column 1; typing goes on from column 2";
    EXPECT_EQ(con_peek().column, 3);
    EXPECT_EQ(con_peek().row, 25);
}

TEST_F(EffectsTest, RedirectedStandardOutputLeavesFourFramesPerCharacterOnTheScreen) {
    device.stdout_tty = false;
    con_goto(1, 1);

    spin_type("ab", 0x0C);

    EXPECT_EQ(screen_row(1).substr(0, 9), "/-\\\xB3/-\\\xB3 ");
    for (int column = 1; column <= 8; ++column) EXPECT_EQ(screen_at(column, 1).attr, 0x0C);
    EXPECT_EQ(con_peek().column, 9);
    EXPECT_EQ(device.stdout_bytes, "\b\b\b\ba\b\b\b\bb");
}

}  // namespace
