// Turns the screen model into the bytes that make a terminal show it,
// sending only what differs from what the terminal already shows. No I/O:
// the bytes are appended to a string that the caller writes.
#pragma once

#include <cstdint>
#include <string>

#include "console.h"
#include "dac.h"
#include "palette.h"
#include "screen.h"
#include "term_profile.h"

// One cell as the terminal shows it: colours already looked up, so that a
// colour-table change counts as a change of exactly the cells it affects.
struct shown_cell {
    char32_t glyph;
    uint32_t fg, bg;  // 0xRRGGBB
    bool blink;
    bool operator==(const shown_cell &o) const {
        return glyph == o.glyph && fg == o.fg && bg == o.bg && blink == o.blink;
    }
    bool operator!=(const shown_cell &o) const { return !(*this == o); }
};

struct renderer {
    colour_depth depth;
    cursor_style style;
    bool sync;                                // frames bracketed as synchronized updates
    int window_rows;                          // screen rows the window shows: 25, 24 or 23
    int top;                                  // the screen row (0-based) on the window's first row
    int row_offset, column_offset;            // window rows and columns above and left of the screen
    int terminal_rows, terminal_columns;      // the whole window's size
    bool scrolls;                             // may move rows by scrolling a region
    bool alternate;                           // draws on the alternate screen, not the user's main one
    bool full;                                // next frame repaints the whole window
    shown_cell front[CON_ROWS][CON_COLUMNS];  // what the terminal shows now
    shown_cell back[CON_ROWS][CON_COLUMNS];   // what it is to show (scratch for one frame)
    // The terminal's own state, as far as our bytes have set it.
    bool pen_known;
    uint32_t pen_fg, pen_bg;
    bool pen_blink;
    int term_column, term_row;  // 0: not known (after a write in the last column)
    int cursor_shown;           // -1 not known, 0 hidden, 1 shown
    bool shape_sent;            // the underline shape has been asked for
    // Palette mode: cells are drawn in the terminal's 16 colours (their fg
    // and bg above hold the terminal's colour numbers, not RGB), and the
    // colour table reaches the terminal as palette sets, so a fade redraws
    // no cell.
    bool palette;
    terminal_palette_state palette_sent;
    terminal_colours user_colours;  // the user's own, read at start (none known: the table's stand)
    // The screen's background as shown (text colour 0 through the table):
    // what erases and scrolls fill with on the alternate screen, with the
    // light grey of a cleared screen's text (colour 7) as their pen.
    uint32_t screen_bg, screen_fg;
};

// The next frame will be a full redraw, as for a terminal never drawn on.
void renderer_reset(renderer &r, colour_depth depth, cursor_style style = cursor_style::decscusr);

// Frames bracketed as synchronized updates (sync), rows moved by scrolling
// a region where a picture moved (scrolls), and whether the screen drawn on
// is the alternate one.
void renderer_set_modes(renderer &r, bool sync, bool scrolls, bool alternate = true);

// From here on the colour table reaches the terminal as palette sets.
// user: the colours the terminal answered, for the user's own screen.
void renderer_use_palette(renderer &r, palette_form form = palette_form::osc,
                          const terminal_colours *user = nullptr);

// The palette sets alone, for the user's own screen before the first frame.
void render_palette_sets(renderer &r, const dac &d, std::string &out);
// Forget what the terminal shows (after a resize or a message over it).
void renderer_invalidate(renderer &r);

// How large the window is. A window of 24 or 23 rows shows that many of the
// 25: the renderer leaves out end rows that show nothing and moves the
// window over the screen only when a row left out comes to hold something.
// A larger window shows the screen in its middle.
void renderer_set_window(renderer &r, int rows, int columns = CON_COLUMNS);

// Appends the bytes that bring the terminal from what it shows to the model.
// Nothing is appended when nothing visible changed.
void render_frame(renderer &r, const screen &s, const dac &d, std::string &out);

// Appends the bytes that leave the terminal's cursor at the start of the
// window row after the screen's last text, with the default pen: where a
// prompt goes when the final screen stays on the terminal's main screen.
void render_leave_below_text(const renderer &r, const screen &s, std::string &out);

// Appends the screen's text as plain lines for a terminal's main screen: the
// rows from the top to the last one holding a glyph, each in its colours on
// the terminal's own background, each ended by CR LF.
void render_text(const renderer &r, const screen &s, const dac &d, std::string &out);
