// The text screen's cursor and scrolling rules.
#include "screen.h"

#include <cstring>

namespace {

// The blanks take the attribute in force, so a scroll or clear spreads the current colours.
void blank_row(screen &s, int row) {
    for (cell &c : s.cells[row - 1]) c = cell{' ', s.attr};
}

// Down one row; on the last row the picture moves up instead.
void line_feed(screen &s) {
    if (s.row < CON_ROWS) {
        ++s.row;
        return;
    }
    // The rows overlap, hence memmove; the cursor stays on the last row.
    std::memmove(&s.cells[0], &s.cells[1], sizeof(s.cells[0]) * (CON_ROWS - 1));
    blank_row(s, CON_ROWS);
}

// Wraps at once: a character written in column 80 of row 25 scrolls the picture. The cursor thus
// stays on the screen, and the writes index cells without a check.
void advance(screen &s) {
    if (++s.column > CON_COLUMNS) {
        s.column = 1;
        line_feed(s);
    }
}

void back_space(screen &s) {
    if (s.column > 1) --s.column;
}

}  // namespace

void screen_reset(screen &s) {
    // Set before the rows are blanked, since blank_row reads it.
    s.attr = 0x07;
    for (int r = 1; r <= CON_ROWS; ++r) blank_row(s, r);
    s.column = s.row = 1;
    s.cursor_visible = true;
    s.bells = 0;
}

void screen_console_write(screen &s, const char *bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        unsigned char b = static_cast<unsigned char>(bytes[i]);
        switch (b) {
        case '\a': ++s.bells; break;
        case '\b': back_space(s); break;
        // Keeps the column; only '\r' returns to column 1.
        case '\n': line_feed(s); break;
        case '\r': s.column = 1; break;
        default: s.cells[s.row - 1][s.column - 1] = cell{b, s.attr}; advance(s);
        }
    }
}

void screen_stdout_write(screen &s, const char *bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        unsigned char b = static_cast<unsigned char>(bytes[i]);
        switch (b) {
        case '\b': back_space(s); break;
        case '\n':
            s.column = 1;
            line_feed(s);
            break;
        // The cell's attribute stays, but a row scrolled in by advance takes s.attr.
        default: s.cells[s.row - 1][s.column - 1].ch = b; advance(s);
        }
    }
}

bool screen_put_cells(screen &s, int left, int top, int right, int bottom, const cell *image) {
    if (left < 1 || left > right || right > CON_COLUMNS || top < 1 || top > bottom || bottom > CON_ROWS)
        return false;
    // Both edges are inclusive: 1 to 80 is 80 cells. The image is packed, width cells to a row.
    size_t width = static_cast<size_t>(right - left + 1);
    for (int r = top; r <= bottom; ++r, image += width)
        std::memcpy(&s.cells[r - 1][left - 1], image, width * sizeof(cell));
    return true;
}

void screen_clear(screen &s) {
    for (int r = 1; r <= CON_ROWS; ++r) blank_row(s, r);
    s.column = s.row = 1;
}

void screen_goto(screen &s, int column, int row) {
    // One bad coordinate leaves both unchanged.
    if (column < 1 || column > CON_COLUMNS || row < 1 || row > CON_ROWS) return;
    s.column = column;
    s.row = row;
}

void screen_set_color(screen &s, int colour) {
    // Bits 4 to 6 stay, the rest come from colour: 0x17 with 0x8E gives 0x9E, and 0x0E then clears
    // bit 7, giving 0x1E.
    s.attr = static_cast<unsigned char>((s.attr & 0x70) | (colour & 0x8F));
}

void screen_set_attr(screen &s, int attribute) {
    s.attr = static_cast<unsigned char>(attribute);
}

void screen_show_cursor(screen &s, bool shown) {
    s.cursor_visible = shown;
}

void screen_ring(screen &s, unsigned count) {
    s.bells += count;
}

unsigned screen_take_bells(screen &s) {
    const unsigned n = s.bells;
    s.bells = 0;
    return n;
}
