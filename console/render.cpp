// The diff renderer. A frame ends with the terminal's cursor on the model's
// cursor, shown or hidden as the model says, because that is the state the
// terminal is left in between frames and after the program ends.
#include "render.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cp437.h"

namespace {

uint32_t pack(rgb8 c) {
    return uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b;
}

int red(uint32_t c) {
    return static_cast<int>(c >> 16 & 0xFF);
}
int green(uint32_t c) {
    return static_cast<int>(c >> 8 & 0xFF);
}
int blue(uint32_t c) {
    return static_cast<int>(c & 0xFF);
}

int distance(uint32_t a, int r, int g, int b) {
    int dr = red(a) - r, dg = green(a) - g, db = blue(a) - b;
    return dr * dr + dg * dg + db * db;
}

// The xterm colour cube's six levels per channel.
const int cube_levels[6] = {0, 95, 135, 175, 215, 255};

int nearest_level(int v) {
    int best = 0;
    for (int i = 1; i < 6; ++i)
        if (std::abs(cube_levels[i] - v) < std::abs(cube_levels[best] - v)) best = i;
    return best;
}

// The 256-colour index nearest to c, from the cube and the grey ramp only:
// indexes 0-15 are the user's theme colours and could look like anything.
int xterm256_index(uint32_t c) {
    int ri = nearest_level(red(c)), gi = nearest_level(green(c)), bi = nearest_level(blue(c));
    int cube = 16 + 36 * ri + 6 * gi + bi;
    int cube_d = distance(c, cube_levels[ri], cube_levels[gi], cube_levels[bi]);
    int grey_best = 232, grey_d = 1 << 30;
    for (int i = 0; i < 24; ++i) {
        int v = 8 + 10 * i;
        int dd = distance(c, v, v, v);
        if (dd < grey_d) {
            grey_d = dd;
            grey_best = 232 + i;
        }
    }
    return grey_d < cube_d ? grey_best : cube;
}

// The 16 ANSI colours as the Linux console shows them (VGA's), in SGR order.
const uint32_t ansi_colours[16] = {0x000000, 0xAA0000, 0x00AA00, 0xAA5500, 0x0000AA, 0xAA00AA,
                                   0x00AAAA, 0xAAAAAA, 0x555555, 0xFF5555, 0x55FF55, 0xFFFF55,
                                   0x5555FF, 0xFF55FF, 0x55FFFF, 0xFFFFFF};

int ansi16_index(uint32_t c) {
    int best = 0, best_d = 1 << 30;
    for (int i = 0; i < 16; ++i) {
        int dd = distance(c, red(ansi_colours[i]), green(ansi_colours[i]), blue(ansi_colours[i]));
        if (dd < best_d) {
            best_d = dd;
            best = i;
        }
    }
    return best;
}

// The colour xterm shows for one of the indexes xterm256_index gives.
uint32_t xterm256_colour(int index) {
    if (index >= 232) {
        uint32_t v = static_cast<uint32_t>(8 + 10 * (index - 232));
        return v << 16 | v << 8 | v;
    }
    int i = index - 16;
    return uint32_t(cube_levels[i / 36]) << 16 | uint32_t(cube_levels[i / 6 % 6]) << 8 |
           uint32_t(cube_levels[i % 6]);
}

// What the terminal will show for a table colour at the renderer's depth.
// Cells are compared in these colours, so a table change that the
// reduction hides costs nothing; each is its own nearest colour again, so
// the SGR sent for it names the same index.
uint32_t shown_colour(colour_depth depth, uint32_t c) {
    switch (depth) {
    case colour_depth::direct24: return c;
    case colour_depth::xterm256: return xterm256_colour(xterm256_index(c));
    default: return ansi_colours[ansi16_index(c)];
    }
}

// indexed: c is one of the terminal's 16 colours, by number.
void append_colour(std::string &out, colour_depth depth, bool background, uint32_t c, bool indexed = false) {
    char buf[24];
    int n;
    if (indexed) {
        int i = static_cast<int>(c & 15);
        n = std::snprintf(buf, sizeof buf, ";%d", (background ? 40 : 30) + (i & 7) + (i & 8 ? 60 : 0));
        out.append(buf, static_cast<size_t>(n));
        return;
    }
    switch (depth) {
    case colour_depth::direct24:
        n = std::snprintf(buf, sizeof buf, ";%d;2;%d;%d;%d", background ? 48 : 38, red(c), green(c), blue(c));
        break;
    case colour_depth::xterm256:
        n = std::snprintf(buf, sizeof buf, ";%d;5;%d", background ? 48 : 38, xterm256_index(c));
        break;
    default: {
        int i = ansi16_index(c);
        // Bright backgrounds (100-107) are not in every terminal's set but
        // are in all that set TERM=linux or better.
        n = std::snprintf(buf, sizeof buf, ";%d", (background ? 40 : 30) + (i & 7) + (i & 8 ? 60 : 0));
    }
    }
    out.append(buf, static_cast<size_t>(n));
}

// The shortest of the sequences that put the terminal's cursor there: a
// step forward on the same row (CUF), or a place (CUP) without the
// parameters that default to 1. Columns and rows are the screen's; the
// window's are offset where the screen stands in a larger window's middle.
void move_to(renderer &r, std::string &out, int column, int row) {
    char buf[24];
    int n;
    const int at_column = column + r.column_offset, at_row = row + r.row_offset;
    if (r.term_row == row && r.term_column > 0 && column > r.term_column) {
        int d = column - r.term_column;
        n = d == 1 ? std::snprintf(buf, sizeof buf, "\x1b[C") : std::snprintf(buf, sizeof buf, "\x1b[%dC", d);
    } else if (at_column == 1) {
        n = at_row == 1 ? std::snprintf(buf, sizeof buf, "\x1b[H")
                        : std::snprintf(buf, sizeof buf, "\x1b[%dH", at_row);
    } else {
        n = std::snprintf(buf, sizeof buf, "\x1b[%d;%dH", at_row, at_column);
    }
    out.append(buf, static_cast<size_t>(n));
    r.term_column = column;
    r.term_row = row;
}

// Where the terminal's cursor is after it was homed (a clear, DECSTBM):
// the screen's first cell only when the screen starts the window.
void cursor_homed(renderer &r) {
    const bool at_screen = r.row_offset == 0 && r.column_offset == 0;
    r.term_column = r.term_row = at_screen ? 1 : 0;
}

bool blank_glyph(char32_t g) {
    return g == U' ' || g == 0 || g == 0xA0;
}

// A full block shows only its foreground, unless it blinks: then its
// background shows between the blinks.
bool solid_glyph(const shown_cell &c) {
    return c.glyph == U'\u2588' && !c.blink;
}

// What the eye sees of a cell: a blank shows only its background (no ink to
// colour or blink), a solid block only its foreground. Cells are compared
// so, since a change nobody can see is not worth a byte on a slow link;
// the cell under a visible cursor is compared whole, as the cursor takes
// its colours.
bool looks_same(const shown_cell &a, const shown_cell &b) {
    if (a.glyph != b.glyph) return false;
    if (blank_glyph(a.glyph)) return a.bg == b.bg;
    if (solid_glyph(a) && solid_glyph(b)) return a.fg == b.fg;
    return a == b;
}

// A short run of unchanged cells between two changed ones on a row costs
// less written again than stepped over, when the pen already has their
// colours: the terminal then shows exactly what it showed.
bool write_over_gap(renderer &r, std::string &out, int column, int row) {
    if (!r.pen_known || r.term_row != row || r.term_column <= 0 || r.term_column >= column) return false;
    int gap = column - r.term_column;
    size_t step = gap == 1 ? 3 : gap < 10 ? 4 : 5;
    if (size_t(gap) >= step) return false;  // every glyph is at least a byte
    std::string glyphs;
    for (int c = r.term_column; c < column; ++c) {
        const shown_cell &g = r.front[row - 1][c - 1];
        if (g.fg != r.pen_fg || g.bg != r.pen_bg || g.blink != r.pen_blink) return false;
        char utf8[4];
        glyphs.append(utf8, static_cast<size_t>(utf8_encode(g.glyph, utf8)));
    }
    if (glyphs.size() >= step) return false;
    out += glyphs;
    r.term_column = column;
    return true;
}

// A colour of the sixteen that is one of the bright eight (8-15).
bool sixteen_bright(const renderer &r, uint32_t c) {
    return (r.palette ? static_cast<int>(c & 15) : ansi16_index(c)) >= 8;
}

// One SGR carrying only the parts that differ from the terminal's pen.
void set_pen(renderer &r, const shown_cell &c, std::string &out) {
    if (r.pen_known && r.pen_fg == c.fg && r.pen_bg == c.bg && r.pen_blink == c.blink) return;
    std::string sgr = "\x1b[";
    size_t start = sgr.size();
    if (!r.pen_known || r.pen_blink != c.blink) sgr += c.blink ? ";5" : ";25";
    if (!r.pen_known || r.pen_fg != c.fg) {
        // The Linux console shows a bright foreground (90-97) by turning on
        // bold, which a normal one (30-37) then keeps: it is turned off.
        const bool sixteen = r.palette || r.depth == colour_depth::ansi16;
        if (sixteen && !sixteen_bright(r, c.fg) && (!r.pen_known || sixteen_bright(r, r.pen_fg)))
            sgr += ";22";
        append_colour(sgr, r.depth, false, c.fg, r.palette);
    }
    if (!r.pen_known || r.pen_bg != c.bg) append_colour(sgr, r.depth, true, c.bg, r.palette);
    sgr.erase(start, 1);  // the first parameter's leading ";"
    sgr += 'm';
    out += sgr;
    r.pen_known = true;
    r.pen_fg = c.fg;
    r.pen_bg = c.bg;
    r.pen_blink = c.blink;
}

// Sets the pen for drawing c, changing only what shows of it: a blank keeps
// the pen's foreground, a solid block its background. Returns the cell as
// the terminal then holds it, for the front buffer.
shown_cell pen_for(renderer &r, const shown_cell &c, bool whole, std::string &out) {
    shown_cell held = c;
    if (!whole && r.pen_known) {
        if (blank_glyph(c.glyph)) {
            held.fg = r.pen_fg;
            held.blink = r.pen_blink;
        } else if (solid_glyph(c)) {
            held.bg = r.pen_bg;
        }
    }
    set_pen(r, held, out);
    return held;
}

}  // namespace

void renderer_reset(renderer &r, colour_depth depth, cursor_style style) {
    r.depth = depth;
    r.style = style;
    r.sync = false;
    r.window_rows = CON_ROWS;
    r.top = 0;
    r.palette = false;
    r.palette_sent.form = palette_form::osc;
    r.user_colours = terminal_colours{};
    r.screen_bg = 0;
    r.row_offset = r.column_offset = 0;
    r.terminal_rows = CON_ROWS;
    r.terminal_columns = CON_COLUMNS;
    r.scrolls = true;
    r.alternate = true;
    renderer_invalidate(r);
}

void renderer_set_modes(renderer &r, bool sync, bool scrolls, bool alternate) {
    r.sync = sync;
    r.scrolls = scrolls;
    r.alternate = alternate;
}

void renderer_invalidate(renderer &r) {
    r.full = true;
    r.pen_known = false;
    r.term_column = r.term_row = 0;
    r.cursor_shown = -1;
    r.shape_sent = false;
    r.palette_sent.known = false;
}

void renderer_set_window(renderer &r, int rows, int columns) {
    int shown = rows >= CON_ROWS ? CON_ROWS : rows >= CON_ROWS - 2 ? rows : CON_ROWS - 2;
    int row_offset = rows > CON_ROWS ? (rows - CON_ROWS) / 2 : 0;
    int column_offset = columns > CON_COLUMNS ? (columns - CON_COLUMNS) / 2 : 0;
    r.terminal_rows = rows;
    r.terminal_columns = columns;
    if (shown == r.window_rows && row_offset == r.row_offset && column_offset == r.column_offset) return;
    r.window_rows = shown;
    r.row_offset = row_offset;
    r.column_offset = column_offset;
    r.top = 0;
    r.full = true;
}

namespace {

bool rows_equal(const shown_cell *a, const shown_cell *b) {
    for (int c = 0; c < CON_COLUMNS; ++c)
        if (!looks_same(a[c], b[c])) return false;
    return true;
}

// Nothing to see: blank glyphs on black, whatever their foreground.
bool row_shows_nothing(const shown_cell *row) {
    for (int c = 0; c < CON_COLUMNS; ++c)
        if (!blank_glyph(row[c].glyph) || row[c].bg != 0) return false;
    return true;
}

// The pen an erase or a scroll fills with: the terminal erases with the
// current background, and its own default (white in a default xterm) would
// flash until the frame's cells arrive. On the alternate screen that is
// the screen's background; on a main screen the default, so that what the
// user's own screen shows beside the picture keeps the user's colours.
// The foreground goes with it: where the cursor comes to stand on an
// erased cell, its colour is the cell's, which is then known.
void erase_pen(renderer &r, std::string &out) {
    if (!r.alternate) {
        out += "\x1b[0m";
        r.pen_known = false;
        return;
    }
    std::string sgr = "\x1b[0";
    append_colour(sgr, r.depth, false, r.screen_fg, r.palette);
    append_colour(sgr, r.depth, true, r.screen_bg, r.palette);
    out += sgr + "m";
    r.pen_known = true;
    r.pen_fg = r.screen_fg;
    r.pen_bg = r.screen_bg;
    r.pen_blink = false;
}

// A cell the terminal cannot be showing, so that the diff repaints it.
const shown_cell unknown_cell{0xFFFFFFFF, 0, 0, false};

// Whether an erase fills with the background set (BCE): every terminal the
// renderer scrolls regions on does, while GNU screen by default and mosh,
// which it does not scroll on, may not.
bool erases_with_pen(const renderer &r) {
    return r.scrolls;
}

// What a clear or a scroll leaves where erase_pen was set: on the alternate
// screen a blank in the erase pen's colours; elsewhere the terminal's own
// default, which the diff paints over.
shown_cell erased_cell(const renderer &r) {
    if (!r.alternate || !erases_with_pen(r)) return unknown_cell;
    return shown_cell{U' ', r.screen_fg, r.screen_bg, false};
}

// Which screen row a window of fewer than 25 rows starts at. The rows left
// out stay where they are while they show nothing; otherwise the window
// moves to where it leaves out none that shows something, the nearest such
// place first; and where every place hides something, to one that hides
// fewest, farthest from the cursor, as that is where the user is not
// looking. The cursor alone holds nothing: a program that never hides it
// (the show) would otherwise pin the window to the top.
int choose_top(const renderer &r, const screen &s) {
    const int last_top = CON_ROWS - r.window_rows;
    if (last_top == 0) return 0;
    const int cursor_row = s.row - 1;
    bool holds[CON_ROWS];
    for (int row = 0; row < CON_ROWS; ++row) holds[row] = !row_shows_nothing(r.back[row]);
    int best = r.top, best_hidden = CON_ROWS + 1, best_distance = -1;
    for (int top = 0; top <= last_top; ++top) {
        int hidden = 0, distance = CON_ROWS;  // from the cursor to the nearest row hidden with something
        for (int row = 0; row < CON_ROWS; ++row)
            if ((row < top || row >= top + r.window_rows) && holds[row]) {
                ++hidden;
                distance = std::min(distance, std::abs(row - cursor_row));
            }
        if (hidden == 0) distance = CON_ROWS - std::abs(top - r.top);  // the nearest place that hides nothing
        bool better = hidden < best_hidden || (hidden == best_hidden && distance > best_distance) ||
                      (hidden == best_hidden && distance == best_distance && top == r.top);
        if (better) {
            best = top;
            best_hidden = hidden;
            best_distance = distance;
        }
    }
    return best;
}

// The window moves over the screen by one row: the terminal scrolls what it
// shows, and the rows that come into view are painted by the diff. Moving
// up, the region starts below the window's first row, which is painted
// again instead: urxvt keeps every row scrolled off the top of its
// alternate screen in the scrollback, and a row the user never wrote would
// be left there.
void move_window(renderer &r, int top, std::string &out) {
    const int rows = r.window_rows;
    const size_t row_size = sizeof r.front[0];
    if (!r.scrolls) {
        // On a main screen, rows scrolled off a region are kept in the
        // scrollback by screen and tmux: the rows are painted again.
        for (auto &row : r.front)
            for (shown_cell &c : row) c = unknown_cell;
        r.top = top;
        return;
    }
    char buf[48];
    erase_pen(r, out);
    if (top > r.top) {
        // A line feed on the last row of rows 2 to the last moves them up.
        int n = std::snprintf(buf, sizeof buf, "\x1b[%d;%dr\x1b[%d;1H\n\x1b[r", r.row_offset + 2,
                              r.row_offset + rows, r.row_offset + rows);
        out.append(buf, static_cast<size_t>(n));
        std::memmove(&r.front[1], &r.front[2], row_size * static_cast<size_t>(rows - 2));
        for (shown_cell &c : r.front[0]) c = unknown_cell;
        for (shown_cell &c : r.front[rows - 1]) c = erased_cell(r);
        cursor_homed(r);
    } else {
        // A reverse index on the first row moves everything down; nothing
        // leaves by the top.
        move_to(r, out, 1, 1);
        out += "\x1bM";
        std::memmove(&r.front[1], &r.front[0], row_size * static_cast<size_t>(rows - 1));
        for (shown_cell &c : r.front[0]) c = erased_cell(r);
    }
    r.top += top > r.top ? 1 : -1;
}

// Where on a row an erase to its end (EL) may stand for the cells drawn
// from there on: all blanks of one background, enough of them changed to
// be worth it, none under the visible cursor, and nothing beside the
// screen that the erase would recolour. 0: nowhere.
int erase_from(const renderer &r, const shown_cell *want, const shown_cell *have, int cursor_column) {
    // An erase costs a move and three bytes; below this many blanks drawn
    // anew, writing them is as cheap.
    const int least_blanks = 6;
    // An erase leaves spaces: a no-break space (0xFF) is drawn.
    if (!erases_with_pen(r) || want[CON_COLUMNS - 1].glyph != U' ') return 0;
    const uint32_t bg = want[CON_COLUMNS - 1].bg;
    const bool beside = r.terminal_columns > r.column_offset + CON_COLUMNS;
    if (beside && !(r.alternate && bg == r.screen_bg)) return 0;
    int from = CON_COLUMNS, changed = 0;
    while (from > cursor_column + 1 && want[from - 2].glyph == U' ' && want[from - 2].bg == bg) --from;
    for (int column = from; column <= CON_COLUMNS; ++column)
        changed += r.full || !looks_same(want[column - 1], have[column - 1]);
    return changed >= least_blanks ? from : 0;
}

// About what drawing a row over what it shows costs, in cells: those that
// change, with blanks running to its end counted as the erase they go as.
int repaint_cost(const renderer &r, const shown_cell *want, const shown_cell *have) {
    const int erase_at = erase_from(r, want, have, 0);
    const int drawn_to = erase_at ? erase_at - 1 : CON_COLUMNS;
    int cost = erase_at ? 8 : 0;
    for (int column = 0; column < drawn_to; ++column) cost += !looks_same(want[column], have[column]);
    return cost;
}

// A picture moved up or down (a roll-in, a wipe) changes every cell of the
// rows it covers; letting the terminal move those rows costs a few bytes
// instead of a repaint. Looks for the band of rows that the front buffer
// already holds some rows off and that saves the most cells from being
// drawn again, nearest first: one row at a time as a frame follows each
// step, several where a slow link left steps out. A row the move leaves
// as it was may lie inside the band (a picture's two equal rows, a blank
// one), or the band would break there. Rows here are the window's.
void scroll_if_shifted(renderer &r, std::string &out) {
    // About what the scroll's own sequences cost, in cells drawn: a move
    // must save more than this.
    const int scroll_cost = 40;
    const int rows = r.window_rows;
    const shown_cell(*want)[CON_COLUMNS] = &r.back[r.top];
    // Per row, once rather than for every distance tried: the cells a
    // repaint draws as things are, and those it draws once the row is
    // erased (scrolled in).
    int redrawn[CON_ROWS], over_erased[CON_ROWS], all_redrawn = 0;
    for (int row = 0; row < rows; ++row)
        all_redrawn += redrawn[row] = repaint_cost(r, want[row], r.front[row]);
    // No move can save more than the whole repaint: a frame of a few cells
    // (typing, a field's echo) is not searched.
    if (all_redrawn <= scroll_cost) return;
    shown_cell erased_row[CON_COLUMNS];
    for (shown_cell &c : erased_row) c = erased_cell(r);
    for (int row = 0; row < rows; ++row) over_erased[row] = repaint_cost(r, want[row], erased_row);
    // A band of rows that the move brings where they belong, and the scroll
    // region it makes (0-based here): the band and the rows it gives up,
    // which come in erased. What is won: the band's cells not drawn again,
    // less what the rows given up now need beyond what they needed anyway.
    int best_shift = 0, best_top = 0, best_bottom = -1, best_won = scroll_cost;
    auto weigh = [&](int shift, int first, int last) {
        const int lines = std::abs(shift);
        int top = shift > 0 ? first : first - lines;
        // Nothing leaves by the window's top (urxvt would keep it in the
        // scrollback): the first row stays out of the region and the diff
        // paints it.
        if (shift > 0 && top == 0) top = 1;
        const int bottom = shift > 0 ? last + lines : last;
        if (bottom - top + 1 <= lines) return;  // nothing of the band would stay in the region
        const int given_first = shift > 0 ? bottom - lines + 1 : top, given_last = given_first + lines - 1;
        int won = 0;
        for (int row = std::max(first, top); row <= last; ++row) won += redrawn[row];
        for (int row = given_first; row <= given_last; ++row) won -= over_erased[row] - redrawn[row];
        if (won <= best_won) return;
        best_won = won;
        best_shift = shift;
        best_top = top;
        best_bottom = bottom;
    };
    for (int distance = 1; distance < rows; ++distance) {
        for (int shift : {distance, -distance}) {
            int first = -1;
            for (int row = 0; row <= rows; ++row) {
                const int from = row + shift;
                const bool moved =
                    row < rows && from >= 0 && from < rows && rows_equal(want[row], r.front[from]);
                if (moved && first < 0) first = row;
                if (!moved && first >= 0) {
                    weigh(shift, first, row - 1);
                    first = -1;
                }
            }
        }
    }
    if (best_bottom < best_top) return;
    const int lines = std::abs(best_shift), top = best_top, bottom = best_bottom;
    char buf[32];
    // The rows scrolled in are filled with the pen's background across the
    // whole window width, beside the screen too.
    erase_pen(r, out);
    int n = std::snprintf(buf, sizeof buf, "\x1b[%d;%dr", r.row_offset + top + 1,
                          r.row_offset + bottom + 1);  // DECSTBM
    out.append(buf, static_cast<size_t>(n));
    // Line feeds on the region's last row move it up; reverse indexes on its
    // first row move it down. Both are older and wider supported than SU/SD.
    n = std::snprintf(buf, sizeof buf, "\x1b[%d;1H", r.row_offset + (best_shift > 0 ? bottom + 1 : top + 1));
    out.append(buf, static_cast<size_t>(n));
    for (int i = 0; i < lines; ++i) out += best_shift > 0 ? "\n" : "\x1bM";
    out += "\x1b[r";  // the whole window again; this homes the cursor

    const size_t kept = sizeof r.front[0] * static_cast<size_t>(bottom - top + 1 - lines);
    if (best_shift > 0) {
        std::memmove(&r.front[top], &r.front[top + lines], kept);
        for (int row = bottom - lines + 1; row <= bottom; ++row)
            for (shown_cell &c : r.front[row]) c = erased_cell(r);
    } else {
        std::memmove(&r.front[top + lines], &r.front[top], kept);
        for (int row = top; row < top + lines; ++row)
            for (shown_cell &c : r.front[row]) c = erased_cell(r);
    }
    cursor_homed(r);
}

void show_cursor(renderer &r, std::string &out) {
    out += "\x1b[?25h";  // DECTCEM
    // A shape that could not be read back could not be put back: the
    // user's own cursor stays.
    if (r.shape_sent || r.style == cursor_style::unchanged) return;
    // A blinking underline like the VGA's: DECSCUSR 3, or the Linux
    // console's cursor size 2.
    out += r.style == cursor_style::linux_console ? "\x1b[?2c" : "\x1b[3 q";
    r.shape_sent = true;
}

// A frame that changes one cell beside the terminal's cursor, with the
// model's cursor on that cell or just after it (a spinner's step, a typed
// character): the glyph and at most a backspace on either side. One glyph
// cannot be seen half drawn, so it needs neither the synchronized-update
// brackets nor the cursor hidden around it, which would cost ten times the
// glyph. Returns false, appending nothing, for any other frame.
bool render_small_frame(renderer &r, const screen &s, std::string &out) {
    if (r.full || r.term_column <= 0) return false;
    int changed_row = 0, changed_column = 0;
    for (int row = 1; row <= r.window_rows; ++row) {
        const shown_cell *want = r.back[r.top + row - 1], *have = r.front[row - 1];
        if (rows_equal(want, have)) continue;
        for (int column = 1; column <= CON_COLUMNS; ++column) {
            if (looks_same(want[column - 1], have[column - 1]) &&
                !(s.cursor_visible && row == s.row - r.top && column == s.column &&
                  want[column - 1] != have[column - 1]))
                continue;
            if (changed_row != 0) return false;
            changed_row = row;
            changed_column = column;
        }
    }
    if (changed_row == 0 || changed_row != r.term_row || changed_column == CON_COLUMNS) return false;
    const bool step_back = changed_column == r.term_column - 1;
    if (!step_back && changed_column != r.term_column) return false;
    const int cursor_row = s.row - r.top;
    if (cursor_row != changed_row || (s.column != changed_column && s.column != changed_column + 1))
        return false;
    if (r.cursor_shown != (s.cursor_visible ? 1 : 0)) return false;

    const shown_cell &c = r.back[r.top + changed_row - 1][changed_column - 1];
    if (step_back) out += '\b';
    set_pen(r, c, out);
    char utf8[4];
    out.append(utf8, static_cast<size_t>(utf8_encode(c.glyph, utf8)));
    r.front[changed_row - 1][changed_column - 1] = c;
    r.term_column = changed_column + 1;
    if (s.column == changed_column) {
        out += '\b';
        r.term_column = changed_column;
    }
    return true;
}

}  // namespace

namespace {

// What the model shows, cell by cell, in the colours the terminal is to
// show: into the back buffer.
void look_up_cells(renderer &r, const screen &s, const dac &d) {
    uint32_t palette[16];
    for (int i = 0; i < 16; ++i)
        palette[i] = r.palette ? static_cast<uint32_t>(terminal_index_of(i))
                               : shown_colour(r.depth, pack(dac_text_colour(d, i)));
    for (int row = 0; row < CON_ROWS; ++row) {
        for (int column = 0; column < CON_COLUMNS; ++column) {
            const cell &m = s.cells[row][column];
            r.back[row][column] = shown_cell{cp437_to_unicode(m.ch), palette[m.attr & 0x0F],
                                             palette[m.attr >> 4 & 0x07], (m.attr & 0x80) != 0};
        }
    }
    r.screen_bg = palette[0];
    r.screen_fg = palette[7];
}

// The window in place: cleared for a full frame, else moved over the
// screen and its rows scrolled where a picture moved.
void place_window(renderer &r, int top, std::string &out) {
    if (r.full) {
        erase_pen(r, out);
        if (r.alternate) {
            out += "\x1b[2J";
        } else if (r.terminal_rows > CON_ROWS || r.terminal_columns > CON_COLUMNS) {
            // A clear of a main screen (ED 2, even ED 0 from its top) is
            // copied into the history by VTE, alacritty, tmux and GNU
            // screen, the blank rows below the prompt too. The frame paints
            // every cell of the screen, so only a larger window's rows are
            // erased, one by one, which none keeps.
            char buf[24];
            for (int row = 1; row <= r.terminal_rows; ++row) {
                const int n = std::snprintf(buf, sizeof buf, "\x1b[%dH\x1b[2K", row);
                out.append(buf, static_cast<size_t>(n));
            }
        }
        r.term_column = r.term_row = 0;
        move_to(r, out, 1, 1);
        r.top = top;
        // What the clear left needs no drawing: on a thin link a first
        // frame of blanks was most of its bytes.
        const shown_cell erased = erased_cell(r);
        if (erased != unknown_cell) {
            for (auto &row : r.front)
                for (shown_cell &c : row) c = erased;
            r.full = false;
        }
        return;
    }
    while (top != r.top) move_window(r, top, out);
    if (r.scrolls) scroll_if_shifted(r, out);
}

// Every cell that looks different from what the terminal shows.
void draw_changed_cells(renderer &r, const screen &s, std::string &out) {
    const int exact_row = s.cursor_visible ? s.row - r.top : 0;  // the cursor's cell is drawn whole
    for (int row = 1; row <= r.window_rows; ++row) {
        const shown_cell *want = r.back[r.top + row - 1];
        const int erase_at = erase_from(r, want, r.front[row - 1], row == exact_row ? s.column : 0);
        for (int column = 1; column <= CON_COLUMNS; ++column) {
            const shown_cell &c = r.back[r.top + row - 1][column - 1];
            shown_cell &f = r.front[row - 1][column - 1];
            const bool whole = row == exact_row && column == s.column;
            if (column == erase_at) {
                move_to(r, out, column, row);
                const shown_cell held = pen_for(r, c, false, out);
                out += "\x1b[K";
                for (int rest = column; rest <= CON_COLUMNS; ++rest)
                    r.front[row - 1][rest - 1] = shown_cell{U' ', held.fg, held.bg, held.blink};
                break;
            }
            if (!r.full && (whole ? f == c : looks_same(f, c))) continue;
            if ((r.term_column != column || r.term_row != row) && !write_over_gap(r, out, column, row))
                move_to(r, out, column, row);
            f = pen_for(r, c, whole, out);
            char utf8[4];
            out.append(utf8, static_cast<size_t>(utf8_encode(c.glyph, utf8)));
            // After the last column the terminal holds a pending wrap whose
            // position differs between terminals, so it is never relied on.
            if (column < CON_COLUMNS) {
                r.term_column = column + 1;
                r.term_row = row;
            } else {
                r.term_column = r.term_row = 0;
            }
        }
    }
    r.full = false;
}

// The cursor where the model has it, shown or hidden as the model says;
// the cursor on a row the window leaves out cannot be shown.
void place_cursor(renderer &r, const screen &s, std::string &out) {
    int cursor_row = s.row - r.top;
    bool in_window = cursor_row >= 1 && cursor_row <= r.window_rows;
    if (in_window && (r.term_column != s.column || r.term_row != cursor_row))
        move_to(r, out, s.column, cursor_row);
    int shown = s.cursor_visible && in_window ? 1 : 0;
    if (r.cursor_shown != shown) {
        if (shown)
            show_cursor(r, out);
        else
            out += "\x1b[?25l";
        r.cursor_shown = shown;
    }
}

}  // namespace

void render_frame(renderer &r, const screen &s, const dac &d, std::string &out) {
    look_up_cells(r, s, d);
    std::string sets;
    if (r.palette) palette_sets(d, r.palette_sent, sets, &r.user_colours, false);
    int top = choose_top(r, s);
    if (sets.empty() && top == r.top && render_small_frame(r, s, out)) return;

    const size_t start = out.size();
    const bool cursor_was_shown = r.cursor_shown == 1;
    place_window(r, top, out);
    draw_changed_cells(r, s, out);
    const bool drew = out.size() > start;
    // After the cells, so that a glyph drawn in this frame and its colour's
    // new value come out together.
    out += sets;
    // A visible cursor would be seen running over the cells as they are
    // drawn: it is hidden for the frame and shown again at its end.
    if (drew && cursor_was_shown) {
        out.insert(start, "\x1b[?25l");
        r.cursor_shown = 0;
    }
    place_cursor(r, s, out);
    // Terminals that know the mode show the frame whole, at its end.
    if (r.sync && out.size() > start) {
        out.insert(start, "\x1b[?2026h");
        out += "\x1b[?2026l";
    }
}

void render_palette_sets(renderer &r, const dac &d, std::string &out) {
    palette_sets(d, r.palette_sent, out, &r.user_colours, true);
}

void renderer_use_palette(renderer &r, palette_form form, const terminal_colours *user) {
    r.palette = true;
    r.palette_sent.form = form;
    r.user_colours = user ? *user : terminal_colours{};
    renderer_invalidate(r);
}

void render_leave_below_text(const renderer &r, const screen &s, std::string &out) {
    int last_row = -1;
    for (int row = 0; row < CON_ROWS; ++row)
        for (int column = 0; column < CON_COLUMNS; ++column)
            if (!blank_glyph(cp437_to_unicode(s.cells[row][column].ch))) last_row = row;
    // The window row after it, 1-based; past the window's last row, a line
    // feed there makes one.
    const int next = last_row + 2 - r.top;
    const int row = std::max(1, std::min(next, r.window_rows));
    char buf[32];
    int n = std::snprintf(buf, sizeof buf, "\x1b[0m\x1b[%dH%s", r.row_offset + row, next > row ? "\r\n" : "");
    out.append(buf, static_cast<size_t>(n));
}

// Not a colour the table can give: it stands for the terminal's own.
const uint32_t terminal_foreground = 0xFF000000;

void render_text(const renderer &r, const screen &s, const dac &d, std::string &out) {
    int last_row = -1;
    for (int row = 0; row < CON_ROWS; ++row)
        for (int column = 0; column < CON_COLUMNS; ++column)
            if (!blank_glyph(cp437_to_unicode(s.cells[row][column].ch))) last_row = row;
    for (int row = 0; row <= last_row; ++row) {
        int last_column = -1;
        for (int column = 0; column < CON_COLUMNS; ++column)
            if (!blank_glyph(cp437_to_unicode(s.cells[row][column].ch))) last_column = column;
        bool coloured = false;
        uint32_t pen = 0;
        for (int column = 0; column <= last_column; ++column) {
            const cell &m = s.cells[row][column];
            char32_t glyph = cp437_to_unicode(m.ch);
            if (blank_glyph(glyph)) {
                out += ' ';
                continue;
            }
            // The DOS text colours black, light grey and white become the
            // terminal's own foreground: on its own background, light or
            // dark, they would otherwise vanish (white on xterm's white).
            const int colour = m.attr & 0x0F;
            const bool own = colour == 0 || colour == 7 || colour == 15;
            uint32_t fg = own         ? terminal_foreground
                          : r.palette ? static_cast<uint32_t>(terminal_index_of(colour))
                                      : pack(dac_text_colour(d, colour));
            if (!coloured || fg != pen) {
                // SGR 0 first: the terminal's own background under the text.
                std::string sgr = "\x1b[0";
                if (!own) append_colour(sgr, r.depth, false, fg, r.palette);
                out += sgr + 'm';
                coloured = true;
                pen = fg;
            }
            char utf8[4];
            out.append(utf8, static_cast<size_t>(utf8_encode(glyph, utf8)));
        }
        if (coloured) out += "\x1b[0m";
        out += "\r\n";
    }
}
