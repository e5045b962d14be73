// The field editor from tables of key sequences, on a memory console.
#include "reqform/field_editor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "console/seam.h"
#include "tests/support/memory_console.h"

namespace {

// Keys as a terminal sends them.
const std::string backspace = "\x7f";
const std::string up_arrow = "\x1b[A";

constexpr int column = 30, row = 10;

struct FieldEditorTest : ::testing::Test {
    memory_device device;
    virtual_clock clock;
    cell dots[40];

    // An input area of limit + 2 white dots, so an echo past the limit
    // would show, and a prompt colour that the echo must not take.
    void SetUp() override { con_open_on(device, clock); }
    void draw_field(int limit) {
        for (cell &c : dots) c = cell{0xFA, 0x0F};
        con_clear();
        con_put_cells(column, row, column + limit + 1, row, dots);
        con_set_attr(0x1E);
        con_goto(column, row);
    }
    static const cell &at(int c, int r) { return con_peek().cells[r - 1][c - 1]; }
};

// In the screen strings: '.' is the white dot put back or never covered,
// '_' the blank of an echoed 0 byte; any other byte is itself in light grey.
TEST_F(FieldEditorTest, KeysFromATable) {
    struct {
        const char *name;
        int16_t limit;
        std::string keys;
        std::string answer;  // the slot up to and including its terminator
        std::string screen;  // the field's row from its first cell, limit + 2 cells
        int cursor_dx, cursor_dy;
    } cases[] = {
        {"typed and ended", 5, "abc\r", std::string("abc\0", 4), "abc....", 3, 0},
        {"Enter at once keeps every dot", 4, "\r", std::string(1, '\0'), "......", 0, 0},
        {"keys past the limit are dropped", 3, "abcdef\r", std::string("abc\0", 4), "abc..", 3, 0},
        {"Backspace makes room again", 2, "abc" + backspace + "d\r", std::string("ad\0", 3), "ad..", 2, 0},
        {"Backspace at the start does nothing", 4, backspace + backspace + "ab\r", std::string("ab\0", 3),
         "ab....", 2, 0},
        {"Backspace puts the white dot back", 4, "ab" + backspace + "\r", std::string("a\0", 2), "a.....", 1,
         0},
        {"Backspace past the start stops on the first dot", 4,
         "ab" + backspace + backspace + backspace + "\r", std::string(1, '\0'), "......", 0, 0},
        {"Ctrl-H is Backspace too", 4, "ab\b\r", std::string("a\0", 2), "a.....", 1, 0},
        {"an arrow key is a 0 byte and its scan code", 5, "a" + up_arrow + "b\r", std::string("a\0Hb\0", 5),
         "a_Hb...", 4, 0},
        {"each half of an arrow key takes one Backspace", 5, "a" + up_arrow + backspace + backspace + "\r",
         std::string("a\0", 2), "a......", 1, 0},
        {"an arrow key in a one-character box keeps only its 0 byte", 1, up_arrow + "\r",
         std::string("\0\0", 2), "_..", 1, 0},
        {"bytes above 0x7F and control glyphs are echoed as typed", 4, "\t\x1a\r", std::string("\t\x1a\0", 3),
         "\t\x1a....", 2, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        draw_field(c.limit);
        device.type(c.keys);
        char slot[82];
        std::memset(slot, 0x55, sizeof slot);
        edit_field(c.limit, slot);
        EXPECT_EQ(std::string(slot, c.answer.size()), c.answer);
        for (size_t k = 0; k < c.screen.size(); ++k) {
            SCOPED_TRACE("cell " + std::to_string(k));
            const cell &shown = at(column + static_cast<int>(k), row);
            if (c.screen[k] == '.') {
                EXPECT_EQ(shown.ch, 0xFA);
                EXPECT_EQ(shown.attr, 0x0F);
            } else {
                EXPECT_EQ(shown.ch, c.screen[k] == '_' ? 0 : static_cast<unsigned char>(c.screen[k]));
                EXPECT_EQ(shown.attr, 0x07);
            }
        }
        EXPECT_EQ(con_peek().column, column + c.cursor_dx);
        EXPECT_EQ(con_peek().row, row + c.cursor_dy);
        EXPECT_TRUE(con_peek().cursor_visible);
        EXPECT_TRUE(device.typed.empty());
    }
}

TEST_F(FieldEditorTest, CtrlJMovesTheEchoDownARowInTheSameColumn) {
    draw_field(5);
    device.type("a\nb\r");
    char slot[82];
    edit_field(5, slot);
    EXPECT_EQ(std::string(slot, 4), std::string("a\nb\0", 4));
    EXPECT_EQ(at(column, row).ch, 'a');
    EXPECT_EQ(at(column + 1, row).ch, 0xFA);  // the newline drew nothing
    EXPECT_EQ(at(column + 1, row + 1).ch, 'b');
    EXPECT_EQ(at(column + 1, row + 1).attr, 0x07);
    EXPECT_EQ(con_peek().column, column + 2);
    EXPECT_EQ(con_peek().row, row + 1);
}

TEST_F(FieldEditorTest, TheCursorIsHiddenWhileTheFieldWaits) {
    // A device that looks at the screen each time the editor waits for a key.
    struct watching_device : memory_device {
        int waits = 0, hidden = 0;
        size_t read_terminal(unsigned char *buffer, size_t cap, int timeout_ms) override {
            if (timeout_ms != 0) {
                ++waits;
                if (!con_peek().cursor_visible) ++hidden;
            }
            return memory_device::read_terminal(buffer, cap, timeout_ms);
        }
    } watching;
    con_open_on(watching, clock);
    draw_field(3);
    watching.type("x");
    watching.type("\r");
    char slot[82];
    edit_field(3, slot);
    EXPECT_GT(watching.waits, 0);
    EXPECT_EQ(watching.hidden, watching.waits);
    EXPECT_TRUE(con_peek().cursor_visible);
}

}  // namespace
