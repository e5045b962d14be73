// The renderer's bytes fed into libvterm and read back cell by cell against
// the model: glyph, colours as the colour table shows them, blink, cursor.
// A few byte-exact cases pin down that the diff sends only what changed.
#include "console/render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "console/cp437.h"
#include "tests/support/memory_vterm.h"
#include "tests/support/render_fixture.h"
#include "tests/support/seen_cell.h"
#include "tests/support/terminal_bytes.h"

namespace {

uint32_t pack(rgb8 c) {
    return uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b;
}

// Every cell of the emulator against the model, as the eye sees them, and
// the cursor.
void expect_shows(emulator &e, const screen &s, const dac &d) {
    int wrong = 0;
    const VTermPos cursor = e.cursor();
    for (int row = 1; row <= CON_ROWS && wrong < 5; ++row) {
        for (int column = 1; column <= CON_COLUMNS && wrong < 5; ++column) {
            const cell &m = s.cells[row - 1][column - 1];
            VTermScreenCell c = e.at(column, row);
            char32_t glyph = c.chars[0] ? c.chars[0] : U' ';
            uint32_t fg = e.rgb(c.fg), bg = e.rgb(c.bg);
            uint32_t want_fg = pack(dac_text_colour(d, m.attr & 15)),
                     want_bg = pack(dac_text_colour(d, m.attr >> 4 & 7));
            bool blink = c.attrs.blink;
            const bool under_cursor = e.cursor_visible && cursor.row + 1 == row && cursor.col + 1 == column;
            if (!looks_like({glyph, fg, bg, blink},
                            {cp437_to_unicode(m.ch), want_fg, want_bg, (m.attr & 0x80) != 0}, under_cursor)) {
                ++wrong;
                ADD_FAILURE() << "cell " << column << "," << row << ": glyph U+" << std::hex
                              << uint32_t(glyph) << " fg " << fg << " bg " << bg << " blink " << blink
                              << "; model ch " << int{m.ch} << " attr " << int{m.attr} << " (fg " << want_fg
                              << " bg " << want_bg << ")";
            }
        }
    }
    VTermPos p = e.cursor();
    EXPECT_EQ(p.col + 1, s.column);
    EXPECT_EQ(p.row + 1, s.row);
    EXPECT_EQ(e.cursor_visible, s.cursor_visible);
}

struct RenderTest : render_fixture {
    void write(const std::string &text) { screen_console_write(s, text.data(), text.size()); }
    void set_entry(int index, int red, int green, int blue) {
        dac_port_out(d, DAC_WRITE_INDEX, static_cast<uint8_t>(index));
        for (int v : {red, green, blue}) dac_port_out(d, DAC_DATA, static_cast<uint8_t>(v));
    }
};

TEST_F(RenderTest, ASeriesOfChangesReadsBackAsTheModel) {
    emulator e(100, 30);
    e.feed("old shell text\r\n$ prompt");
    e.feed(std::string("\x1b[28;90Hbeside"));
    e.feed(frame());
    expect_shows(e, s, d);
    // The first frame cleared the whole window, not only the 80x25 area,
    // in the screen's black: never the terminal's own background, which a
    // white one would flash until the cells came.
    for (auto [column, row] : {std::pair{90, 28}, {85, 3}, {1, 26}, {100, 30}}) {
        VTermScreenCell c = e.at(column, row);
        EXPECT_TRUE(c.chars[0] == 0 || c.chars[0] == ' ') << column << "," << row;
        EXPECT_EQ(e.rgb(c.bg), 0u) << column << "," << row;
    }

    std::mt19937 random(7);
    for (int step = 0; step < 40; ++step) {
        switch (step % 5) {
        case 0: {  // a picture put anywhere, every glyph and attribute
            static cell image[CON_ROWS * CON_COLUMNS];
            for (cell &c : image)
                c = cell{static_cast<unsigned char>(random()), static_cast<unsigned char>(random())};
            int left = 1 + static_cast<int>(random() % 80), top = 1 + static_cast<int>(random() % 25);
            int right = left + static_cast<int>(random() % static_cast<unsigned>(81 - left));
            int bottom = top + static_cast<int>(random() % static_cast<unsigned>(26 - top));
            screen_put_cells(s, left, top, right, bottom, image);
            break;
        }
        case 1:  // text through the wrap and a scroll
            screen_set_attr(s, static_cast<int>(random() & 0xFF));
            screen_goto(s, 70, 25);
            write("wrapping text that scrolls the screen\a");
            break;
        case 2:  // standard output keeps the attributes under it
        {
            const char text[] = "out\bput\n";
            screen_stdout_write(s, text, sizeof text - 1);
            break;
        }
        case 3:
            s.cursor_visible = !s.cursor_visible;
            screen_goto(s, 1 + static_cast<int>(random() % 80), 1 + static_cast<int>(random() % 25));
            break;
        case 4:
            set_entry(static_cast<int>(random() % 64), static_cast<int>(random() % 64),
                      static_cast<int>(random() % 64), static_cast<int>(random() % 64));
            break;
        }
        e.feed(frame());
        SCOPED_TRACE("step " + std::to_string(step));
        expect_shows(e, s, d);
        if (HasFailure()) return;
    }
}

TEST_F(RenderTest, AFadeOfEveryTableEntryReadsBackPassByPass) {
    static cell image[CON_ROWS * CON_COLUMNS];
    for (int i = 0; i < CON_ROWS * CON_COLUMNS; ++i)
        image[i] = cell{static_cast<unsigned char>(0xB0 + i % 4), static_cast<unsigned char>(i % 128)};
    screen_put_cells(s, 1, 1, 80, 25, image);
    emulator e(80, 25);
    e.feed(frame());
    // Towards white, every entry moved by one each pass, as a fader would.
    for (int pass = 0; pass < 63; ++pass) {
        for (int i = 0; i < 256; ++i) {
            dac_port_out(d, DAC_READ_INDEX, static_cast<uint8_t>(i));
            int rgb[3];
            for (int &v : rgb) v = dac_port_in(d, DAC_DATA);
            for (int &v : rgb) v += v < 63;
            set_entry(i, rgb[0], rgb[1], rgb[2]);
        }
        std::string bytes = frame();
        e.feed(bytes);
        if (pass % 8 == 0 || pass == 62) {
            SCOPED_TRACE("pass " + std::to_string(pass));
            expect_shows(e, s, d);
        }
    }
    EXPECT_EQ(frame(), "");  // all white now, and the next pass would change nothing
}

// Pictures that move by a row are scrolled by the terminal instead of
// repainted; the result must still be the model, beside the screen too.
TEST_F(RenderTest, PicturesMovingByARowReadBackAsTheModel) {
    static cell backdrop[CON_ROWS * CON_COLUMNS], picture[CON_ROWS * CON_COLUMNS];
    std::mt19937 random(11);
    for (cell &c : backdrop)
        c = cell{static_cast<unsigned char>(random()), static_cast<unsigned char>(random())};
    for (cell &c : picture)
        c = cell{static_cast<unsigned char>(random()), static_cast<unsigned char>(random())};
    screen_put_cells(s, 1, 1, 80, 25, backdrop);
    emulator e(100, 30);
    size_t repaint = frame().size();
    e.feed(out);
    auto beside_is_blank = [&] {
        for (int row = 1; row <= 30; ++row)
            for (int column = row <= 25 ? 81 : 1; column <= 100; ++column) {
                VTermScreenCell c = e.at(column, row);
                if ((c.chars[0] != 0 && c.chars[0] != ' ') || e.rgb(c.bg) != 0) return false;
            }
        return true;
    };
    size_t most = 0;
    for (int top = 25; top > 1; --top) {  // rolled in from the bottom
        screen_put_cells(s, 1, top, 80, 25, picture);
        std::string bytes = frame();
        if (top < 23) most = std::max(most, bytes.size());  // from the third row on, a band
        e.feed(bytes);
        SCOPED_TRACE("roll-in top " + std::to_string(top));
        expect_shows(e, s, d);
        ASSERT_TRUE(beside_is_blank());
    }
    EXPECT_LT(most, repaint / 10) << "a step costs about one new row, not a repaint";
    for (int top = 1; top < 25; ++top) {  // wiped down, leaving its first row behind
        screen_put_cells(s, 1, top, 80, 25, backdrop);
        e.feed(frame());
        SCOPED_TRACE("wipe top " + std::to_string(top));
        expect_shows(e, s, d);
        ASSERT_TRUE(beside_is_blank());
    }
    // A band that moved while one of its rows also changed.
    screen_put_cells(s, 1, 1, 80, 25, backdrop);
    e.feed(frame());
    screen_put_cells(s, 1, 1, 80, 24, backdrop + 80);
    s.cells[10][5] = cell{'!', 0x4F};
    e.feed(frame());
    expect_shows(e, s, d);

    // Steps a slow link left out: the picture moved several rows since the
    // last frame, up or down, and still costs its new rows only.
    for (int moved : {3, 7, -5}) {
        SCOPED_TRACE("moved " + std::to_string(moved) + " rows");
        screen_put_cells(s, 1, 1, 80, 25, picture);
        e.feed(frame());
        if (moved > 0)
            screen_put_cells(s, 1, 1, 80, 25 - moved, picture + 80 * moved);
        else
            screen_put_cells(s, 1, 1 - moved, 80, 25, picture);
        std::string bytes = frame();
        e.feed(bytes);
        expect_shows(e, s, d);
        EXPECT_LT(bytes.size(), repaint * size_t(std::abs(moved) + 2) / 25)
            << "the rows moved were repainted";
    }
}

TEST_F(RenderTest, CursorShapeIsABlinkingUnderlineWhenShown) {
    emulator e(80, 25);
    s.cursor_visible = false;
    e.feed(frame());
    EXPECT_FALSE(e.cursor_visible);
    s.cursor_visible = true;
    e.feed(frame());
    EXPECT_TRUE(e.cursor_visible);
    EXPECT_EQ(e.cursor_shape, VTERM_PROP_CURSORSHAPE_UNDERLINE);
    EXPECT_TRUE(e.cursor_blink);
}

TEST_F(RenderTest, AnUnchangedFrameSendsNothing) {
    write("some text");
    EXPECT_NE(frame(), "");
    EXPECT_EQ(frame(), "");
    // A table write that leaves every entry as it was changes nothing shown.
    set_entry(1, 0, 0, 0x2A);
    set_entry(100, 5, 5, 5);  // an entry no text colour shows
    EXPECT_EQ(frame(), "");
}

TEST_F(RenderTest, OneChangedCellSendsAMoveAColourAndAGlyph) {
    frame();
    s.cells[4][9] = cell{0x82, 0x1E};
    EXPECT_EQ(frame(), "\x1b[?25l\x1b[5;10H\x1b[38;2;255;255;85;48;2;0;0;170m\xc3\xa9\x1b[H\x1b[?25h");
    // The neighbour follows without a move, in the colour already set.
    s.cells[4][9].ch = 'a';
    s.cells[4][10] = cell{'b', 0x1E};
    EXPECT_EQ(frame(), "\x1b[?25l\x1b[5;10Hab\x1b[H\x1b[?25h");
    // Only blink changes: the colours are not sent again.
    s.cells[4][9].attr = 0x9E;
    EXPECT_EQ(frame(), "\x1b[?25l\x1b[5;10H\x1b[5ma\x1b[H\x1b[?25h");
}

TEST_F(RenderTest, MovesTakeTheirShortestForm) {
    s.cursor_visible = false;
    frame();
    s.cells[6][2] = cell{'a', 0x07};
    s.cells[6][4] = cell{'b', 0x07};   // one unchanged blank between: written again, not stepped over
    s.cells[6][20] = cell{'c', 0x07};  // a longer gap: a step forward on the row
    s.cells[9][0] = cell{'d', 0x07};   // column 1 of another row: the column is left to default
    EXPECT_EQ(frame(), "\x1b[7;3Ha b\x1b[15Cc\x1b[10Hd\x1b[H");
    emulator e(80, 25);
    renderer_invalidate(r);
    e.feed(frame());
    expect_shows(e, s, d);
}

// The final text for the main screen: rows down to the last one holding a
// glyph, trailing blanks dropped, the terminal's own background, and the
// DOS colours that would vanish on a light or dark background (black,
// light grey, white) in the terminal's own foreground.
TEST_F(RenderTest, TheFinalTextIsPlainLinesThatShowOnAnyBackground) {
    screen_goto(s, 1, 1);
    screen_set_attr(s, 0x1F);  // white on blue
    write("white");
    screen_goto(s, 1, 2);
    screen_set_attr(s, 0x08);
    write("grey ");
    screen_set_attr(s, 0x07);
    write("plain");
    screen_goto(s, 3, 4);
    screen_set_attr(s, 0x0C);
    write("red");
    std::string text;
    render_text(r, s, d, text);
    EXPECT_EQ(text,
              "\x1b[0mwhite\x1b[0m\r\n"
              "\x1b[0;38;2;85;85;85mgrey \x1b[0mplain\x1b[0m\r\n"
              "\r\n"
              "  \x1b[0;38;2;255;85;85mred\x1b[0m\r\n");
}

TEST_F(RenderTest, ATableChangeRedrawsExactlyTheCellsItShowsIn) {
    s.cells[2][3] = cell{'x', 0x01};    // blue on black
    s.cells[20][70] = cell{'y', 0x17};  // grey on blue
    frame();
    set_entry(1, 63, 0, 0);
    EXPECT_EQ(frame(),
              "\x1b[?25l\x1b[3;4H\x1b[38;2;255;0;0;48;2;0;0;0mx\x1b[21;71H\x1b[38;2;170;170;170;48;2;255;0;"
              "0my\x1b[H"
              "\x1b[?25h");
}

TEST_F(RenderTest, TheCursorAloneMovesWithoutRedrawing) {
    frame();
    screen_goto(s, 40, 12);
    EXPECT_EQ(frame(), "\x1b[12;40H");
    s.cursor_visible = false;
    EXPECT_EQ(frame(), "\x1b[?25l");
}

TEST_F(RenderTest, TheLastColumnIsFollowedByAnExplicitMove) {
    frame();
    s.cells[0][79] = cell{'x', 0x07};
    s.cells[1][0] = cell{'y', 0x07};
    EXPECT_EQ(frame(), "\x1b[?25l\x1b[79Cx\x1b[2Hy\x1b[H\x1b[?25h");
}

TEST_F(RenderTest, AnInvalidatedRendererStartsFromAClear) {
    frame();
    renderer_invalidate(r);
    std::string bytes = frame();
    EXPECT_EQ(bytes.rfind("\x1b[0;38;2;170;170;170;48;2;0;0;0m\x1b[2J\x1b[H", 0), 0u);
    emulator e(80, 25);
    e.feed(bytes);
    expect_shows(e, s, d);
}

TEST_F(RenderTest, SixteenColoursMapTextColoursToTheirAnsiLookAlikes) {
    renderer_reset(r, colour_depth::ansi16);
    for (int i = 0; i < 16; ++i) s.cells[0][i] = cell{'#', static_cast<unsigned char>(i | (i & 7) << 4)};
    emulator e(80, 25);
    e.feed(frame());
    const int ansi[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
    for (int i = 0; i < 16; ++i) {
        VTermScreenCell c = e.at(i + 1, 1);
        ASSERT_TRUE(VTERM_COLOR_IS_INDEXED(&c.fg)) << i;
        EXPECT_EQ(c.fg.indexed.idx, ansi[i]) << "foreground " << i;
        ASSERT_TRUE(VTERM_COLOR_IS_INDEXED(&c.bg)) << i;
        EXPECT_EQ(c.bg.indexed.idx, ansi[i & 7]) << "background " << i;
    }
}

// Where the bytes erase or scroll (a clear, an erase to the end of a row, a
// scroll region's line feeds or reverse indexes) without a background set since the last pen reset: the
// terminal would fill with its own default there until the cells came.
std::vector<size_t> erases_without_a_background(const std::string &bytes) {
    std::vector<size_t> found;
    for (size_t at = bytes.find('\x1b'); at != std::string::npos; at = bytes.find('\x1b', at + 1)) {
        size_t region_end = bytes.find_first_not_of("0123456789;", at + 2);
        const bool clear = bytes.compare(at, 4, "\x1b[2J") == 0;
        const bool region = bytes.compare(at, 2, "\x1b[") == 0 && region_end != std::string::npos &&
                            region_end > at + 2 && bytes[region_end] == 'r';
        const bool reverse = bytes.compare(at, 2, "\x1bM") == 0;
        const bool line = bytes.compare(at, 3, "\x1b[K") == 0;
        if (!clear && !region && !reverse && !line) continue;
        const size_t reset = bytes.rfind("\x1b[0m", at);
        const std::string since = bytes.substr(reset == std::string::npos ? 0 : reset, at - reset);
        const bool background = since.find("48;") != std::string::npos ||
                                since.find("[40m") != std::string::npos ||
                                since.find(";40m") != std::string::npos;
        if (!background) found.push_back(at);
    }
    return found;
}

// On the alternate screen every clear and scroll fills with the screen's
// background, at every colour depth and through the palette: a default
// xterm's white showed as a band during the wipe.
TEST_F(RenderTest, ClearsAndScrollsFillWithTheScreensBackground) {
    static cell picture[CON_ROWS * CON_COLUMNS];
    for (int i = 0; i < CON_ROWS * CON_COLUMNS; ++i)
        picture[i] = cell{static_cast<unsigned char>('a' + i % 26), static_cast<unsigned char>(0x10 + i % 7)};
    struct mode {
        const char *name;
        colour_depth depth;
        bool palette;
        int rows;
    };
    for (const mode &m :
         {mode{"24-bit", colour_depth::direct24, false, 25}, mode{"256", colour_depth::xterm256, false, 25},
          mode{"16", colour_depth::ansi16, false, 25}, mode{"palette", colour_depth::direct24, true, 25},
          mode{"24 rows", colour_depth::direct24, false, 24}}) {
        SCOPED_TRACE(m.name);
        screen_reset(s);
        renderer_reset(r, m.depth);
        if (m.palette) renderer_use_palette(r);
        renderer_set_window(r, m.rows);
        std::string bytes = frame();
        for (int top = 25; top > 1; --top) {  // rolled in from the bottom
            screen_put_cells(s, 1, top, 80, 25, picture);
            bytes += frame();
        }
        for (int top = 1; top < 25; ++top) {  // wiped down
            screen_reset(s);
            screen_put_cells(s, 1, top, 80, 25, picture);
            bytes += frame();
        }
        renderer_invalidate(r);
        bytes += frame();
        EXPECT_GE(count_of(bytes, "\x1b[2J"), 2u);
        EXPECT_GT(count_of(bytes, "r\x1b["), 5u) << "the pictures moved by scrolls";
        EXPECT_EQ(erases_without_a_background(bytes), std::vector<size_t>{});
    }
}

// The Linux console shows 90-97 by turning bold on, and keeps it through a
// later 30-37: a normal colour after a bright one turns bold off (22), or
// the light grey echo after a white prompt shows white there.
TEST_F(RenderTest, SixteenColoursTurnBoldOffForANormalColourAfterABrightOne) {
    renderer_reset(r, colour_depth::ansi16);
    frame();
    s.cells[0][0] = cell{'W', 0x0F};
    s.cells[0][1] = cell{'g', 0x07};
    s.cells[0][2] = cell{'g', 0x07};
    const std::string bytes = frame();
    const size_t white = bytes.find("97"), grey = bytes.find("22;37");
    ASSERT_NE(white, std::string::npos) << bytes;
    ASSERT_NE(grey, std::string::npos) << bytes;
    EXPECT_LT(white, grey);
    EXPECT_EQ(count_of(bytes, ";22") + count_of(bytes, "[22"), 1u)
        << "once, where it went from bright to normal";
}

// The colour xterm shows for a 256-colour index (libvterm's own cube
// differs from xterm's, so the index is what is checked).
uint32_t xterm_colour(int index) {
    static const int levels[6] = {0, 95, 135, 175, 215, 255};
    if (index >= 232) {
        uint32_t v = static_cast<uint32_t>(8 + 10 * (index - 232));
        return v << 16 | v << 8 | v;
    }
    int i = index - 16;
    return uint32_t(levels[i / 36]) << 16 | uint32_t(levels[i / 6 % 6]) << 8 | uint32_t(levels[i % 6]);
}

TEST_F(RenderTest, TwoHundredFiftySixColoursComeCloseToTheTable) {
    renderer_reset(r, colour_depth::xterm256);
    for (int i = 0; i < 16; ++i) s.cells[0][i] = cell{'#', static_cast<unsigned char>(i)};
    set_entry(7, 30, 31, 32);  // a grey that the ramp has and the cube has not
    emulator e(80, 25);
    e.feed(frame());
    for (int i = 0; i < 16; ++i) {
        VTermScreenCell c = e.at(i + 1, 1);
        ASSERT_TRUE(VTERM_COLOR_IS_INDEXED(&c.fg)) << i;
        EXPECT_GE(c.fg.indexed.idx, 16) << "the theme's own colours are avoided";
        uint32_t got = xterm_colour(c.fg.indexed.idx), want = pack(dac_text_colour(d, i));
        for (int shift : {16, 8, 0})
            EXPECT_LE(std::abs(int(got >> shift & 0xFF) - int(want >> shift & 0xFF)), 20) << "colour " << i;
    }
    EXPECT_GE(e.at(8, 1).fg.indexed.idx, 232);
}

// What a clear or an erase already shows is not drawn again: a blank
// screen's first frame is the clear alone, and blanks running to a row's
// end are one erase (EL) where that leaves nothing else recoloured, beside
// the screen too. On a thin link such blanks were most of a frame's bytes.
TEST_F(RenderTest, BlanksAClearOrAnEraseShowAreNotDrawnAgain) {
    struct row_case {
        const char *what;
        int columns;         // the terminal's width
        bool alternate;      // on the alternate screen
        unsigned char attr;  // the blanks' colours, from column 11 on
        bool erased;         // an EL stands for them
    };
    // clang-format off
    const row_case cases[] = {
        {"black blanks",                             80,  true,  0x07, true},
        {"blue blanks",                              80,  true,  0x1F, true},
        {"black blanks, a wider window",             100, true,  0x07, true},
        {"blue blanks would colour beside the screen", 100, true, 0x1F, false},
        {"the main screen, as wide as the screen",   80,  false, 0x1F, true},
        {"the main screen beside the user's own",    100, false, 0x07, false},
    };
    // clang-format on
    static cell art[CON_ROWS * CON_COLUMNS];
    for (int i = 0; i < CON_ROWS * CON_COLUMNS; ++i)
        art[i] = cell{static_cast<unsigned char>(0xB0 + i % 3), static_cast<unsigned char>(0x10 + i % 7)};
    for (const row_case &c : cases) {
        SCOPED_TRACE(c.what);
        screen_reset(s);
        renderer_reset(r, colour_depth::direct24);
        renderer_set_modes(r, false, true, c.alternate);
        renderer_set_window(r, 25, c.columns);
        emulator e(c.columns, 25);
        if (c.alternate) e.enable_altscreen();
        s.cursor_visible = false;
        std::string all = frame();
        if (c.alternate) {
            EXPECT_LT(all.size(), 60u) << "a blank screen's first frame is its clear";
        }
        screen_put_cells(s, 1, 1, 80, 25, art);
        all += frame();
        // The art's row 5 becomes ten cells of text and blanks after them.
        for (int column = 1; column <= 80; ++column)
            s.cells[4][column - 1] = cell{static_cast<unsigned char>(column <= 10 ? 'a' : ' '), c.attr};
        const std::string bytes = frame();
        all += bytes;
        e.feed(all);
        const int offset = (c.columns - 80) / 2;  // a wider window shows the screen in its middle
        for (int row = 1; row <= 25; ++row)
            for (int column = 1; column <= 80; ++column) {
                const cell &m = s.cells[row - 1][column - 1];
                VTermScreenCell got = e.at(column + offset, row);
                const char32_t glyph = got.chars[0] ? got.chars[0] : U' ';
                ASSERT_EQ(glyph, cp437_to_unicode(m.ch)) << column << "," << row;
                ASSERT_EQ(e.rgb(got.bg), pack(dac_text_colour(d, m.attr >> 4 & 7))) << column << "," << row;
            }
        EXPECT_EQ(count_of(bytes, "\x1b[K"), c.erased ? 1u : 0u) << bytes;
        if (c.erased) {
            EXPECT_LT(bytes.size(), 80u) << bytes;
        }
        for (int column = offset + 81; c.alternate && column <= c.columns; ++column)
            EXPECT_EQ(e.rgb(e.at(column, 5).bg), 0u) << "beside the screen, column " << column;
        EXPECT_EQ(erases_without_a_background(all), std::vector<size_t>{});
    }
}

// A picture rolled in whose rows repeat (two equal rows, a blank one) still
// moves by scrolls: a row the move leaves as it was does not break the
// band, so each step costs about its one new row.
TEST_F(RenderTest, ARollOverEqualRowsStillScrolls) {
    static cell picture[CON_ROWS * CON_COLUMNS];
    for (int i = 0; i < CON_ROWS * CON_COLUMNS; ++i) {
        const int row = i / 80;
        const int kind = row <= 1 ? 0 : row == 4 ? 1 : row;  // rows 1 and 2 alike, row 5 blank
        picture[i] = kind == 1 ? cell{' ', 0x07}
                               : cell{static_cast<unsigned char>(0xB0 + (i + kind) % 3),
                                      static_cast<unsigned char>(0x10 + (i / 3 + kind) % 7)};
    }
    emulator e(80, 25);
    e.enable_altscreen();
    s.cursor_visible = false;
    e.feed(frame());
    size_t one_row = 0, most = 0;
    for (int top = 25; top > 1; --top) {
        screen_put_cells(s, 1, top, 80, 25, picture);
        std::string bytes = frame();
        if (top == 25)
            one_row = bytes.size();
        else
            most = std::max(most, bytes.size());
        e.feed(bytes);
        SCOPED_TRACE("top " + std::to_string(top));
        expect_shows(e, s, d);
        if (HasFailure()) return;
    }
    EXPECT_LT(most, one_row + 80) << "a step is its new row and a scroll";

    // A blank picture rolled in over it changes a row a step, which is an
    // erase; the blank row it matches at the top is no reason to scroll.
    static cell blank[CON_ROWS * CON_COLUMNS];
    for (cell &c : blank) c = cell{' ', 0x0F};
    for (int top = 25; top > 1; --top) {
        screen_put_cells(s, 1, top, 80, 25, blank);
        std::string bytes = frame();
        e.feed(bytes);
        SCOPED_TRACE("blank top " + std::to_string(top));
        EXPECT_LT(bytes.size(), 40u) << testing::PrintToString(bytes);
        expect_shows(e, s, d);
        if (HasFailure()) return;
    }
}

}  // namespace

namespace {

// A window of 24 rows shows 24 of the screen's 25: the steps below carry
// their state from one to the next, as a program's frames do.
TEST_F(RenderTest, A24RowWindowLeavesOutTheEndRowThatShowsNothing) {
    struct step {
        const char *what;
        int first_filled, last_filled;  // screen rows holding text (0: none)
        int cursor_row;                 // 0: cursor hidden
        int hidden;                     // the screen row the window leaves out
    };
    // clang-format off
    const step steps[] = {
        {"a blank screen leaves out the last row",           0,  0,  0, 25},
        {"a picture on rows 2-25 moves the window down",     2, 25,  0,  1},
        {"the first row stays out while it is empty",        2, 24,  0,  1},
        {"text on row 1 brings it back, row 25 being empty", 1, 24,  0, 25},
        {"both ends full: the end far from the cursor",      1, 25,  3, 25},
        {"the cursor near the bottom: the top row goes",     1, 25, 23,  1},
        {"a cursor on the row left out is not shown",        2, 25,  1,  1},
        {"blank again: the window stays where it is",        0,  0,  0, 25},
    };
    // clang-format on
    renderer_reset(r, colour_depth::direct24);
    renderer_set_window(r, 24);
    emulator e(80, 24);
    for (const step &st : steps) {
        SCOPED_TRACE(st.what);
        screen_reset(s);
        for (int row = st.first_filled; row >= 1 && row <= st.last_filled; ++row)
            for (int column = 1; column <= CON_COLUMNS; column += 3)
                s.cells[row - 1][column - 1] = cell{static_cast<unsigned char>('A' + row), 0x1E};
        s.cursor_visible = st.cursor_row != 0;
        if (st.cursor_row) screen_goto(s, 5, st.cursor_row);
        e.feed(frame());
        int top = st.hidden == 1 ? 2 : 1;
        for (int row = 1; row <= 24; ++row)
            for (int column = 1; column <= CON_COLUMNS; ++column) {
                const cell &m = s.cells[top + row - 2][column - 1];
                ASSERT_EQ(e.at(column, row).chars[0] ? e.at(column, row).chars[0] : U' ',
                          cp437_to_unicode(m.ch))
                    << "window row " << row << " column " << column;
            }
        bool in_view = st.cursor_row != 0 && st.cursor_row != st.hidden;
        EXPECT_EQ(e.cursor_visible, in_view);
        if (in_view) {
            EXPECT_EQ(e.cursor().row + 1, st.cursor_row - top + 1);
        }
    }
}

TEST_F(RenderTest, MovingThe24RowWindowIsAOneRowScroll) {
    renderer_reset(r, colour_depth::direct24);
    renderer_set_window(r, 24);
    s.cursor_visible = false;
    static cell picture[CON_ROWS * CON_COLUMNS];
    for (int i = 0; i < CON_ROWS * CON_COLUMNS; ++i)
        picture[i] = cell{static_cast<unsigned char>('a' + i % 26), static_cast<unsigned char>(1 + i % 15)};
    screen_put_cells(s, 1, 2, 80, 24, picture);
    emulator e(80, 24);
    size_t repaint = frame().size();
    e.feed(out);
    // The picture's last row lands on screen row 25, which is out of view.
    screen_put_cells(s, 1, 25, 80, 25, picture + 23 * 80);
    std::string bytes = frame();
    e.feed(bytes);
    EXPECT_NE(bytes.find("\x1b[24;1H\n"), std::string::npos) << "a line feed on the last row";
    EXPECT_LT(bytes.size(), repaint / 5) << "about one new row, not a repaint";
    for (int column = 1; column <= CON_COLUMNS; ++column)
        ASSERT_EQ(e.at(column, 24).chars[0], cp437_to_unicode(s.cells[24][column - 1].ch));
    EXPECT_EQ(e.at(1, 1).chars[0], cp437_to_unicode(s.cells[1][0].ch));
}

TEST_F(RenderTest, FramesAreWholeSynchronizedUpdatesWithTheCursorHiddenWhileDrawn) {
    r.sync = true;
    write("text");
    std::string first = frame();
    EXPECT_EQ(first.rfind("\x1b[?2026h", 0), 0u);
    EXPECT_EQ(first.substr(first.size() - 8), "\x1b[?2026l");
    EXPECT_EQ(frame(), "") << "an unchanged frame is still nothing at all";
    // The cursor is shown: hidden for the cells, shown at the frame's end.
    s.cells[3][3] = cell{'z', 0x07};
    EXPECT_EQ(frame(), "\x1b[?2026h\x1b[?25l\x1b[4;4Hz\x1b[1;5H\x1b[?25h\x1b[?2026l");
    emulator e(80, 25);
    e.feed(first);
    e.feed(out);
    EXPECT_TRUE(e.cursor_visible);
}

}  // namespace

namespace {

// A frame of one glyph beside the terminal's cursor is the glyph and at most
// a backspace either side: no brackets, no cursor hidden and shown, no move.
TEST_F(RenderTest, OneGlyphBesideTheCursorIsTheGlyphAndAStep) {
    struct step {
        const char *what;
        int column;         // the changed cell, on row 5
        unsigned char ch;   // what it gets, in the pen's colours
        int cursor_column;  // where the model's cursor is then
        const char *bytes;
    };
    // Each step starts where the one before left the terminal's cursor.
    // clang-format off
    const step steps[] = {
        {"a spinner frame in the cursor's cell",      10, '/',  10, "/\b"},
        {"the next frame, a glyph of three bytes",    10, 0xB3, 10, "\xe2\x94\x82\b"},
        {"the typed character, the cursor after it",  10, 'k',  11, "k"},
        {"the cell before the cursor, cursor stays",  10, 'x',  11, "\bx"},
        {"the cell before the cursor, cursor on it",  10, 'y',  10, "\by\b"},
    };
    // clang-format on
    emulator e(80, 25);
    for (bool shown : {false, true}) {
        renderer_reset(r, colour_depth::direct24);
        r.sync = true;
        screen_reset(s);
        s.cursor_visible = shown;
        screen_goto(s, 10, 5);
        e.feed(frame());
        for (const step &st : steps) {
            SCOPED_TRACE(std::string(st.what) + (shown ? ", cursor shown" : ", cursor hidden"));
            s.cells[4][st.column - 1] = cell{st.ch, 0x07};
            screen_goto(s, st.cursor_column, 5);
            EXPECT_EQ(frame(), st.bytes);
            e.feed(out);
            expect_shows(e, s, d);
        }
    }
}

// Frames of one glyph that are not beside the cursor, or that move the
// cursor elsewhere, are frames like any other.
TEST_F(RenderTest, OneGlyphAwayFromTheCursorIsAWholeFrame) {
    r.sync = true;
    s.cursor_visible = false;
    screen_goto(s, 10, 5);
    frame();
    struct step {
        const char *what;
        int column, row, cursor_column, cursor_row;
    };
    const step steps[] = {
        {"two cells to the right", 12, 5, 12, 5},
        {"on another row", 12, 6, 12, 6},
        {"beside it, the cursor going elsewhere", 12, 6, 40, 20},
    };
    emulator e(80, 25);
    renderer_invalidate(r);
    e.feed(frame());
    for (const step &st : steps) {
        SCOPED_TRACE(st.what);
        s.cells[st.row - 1][st.column - 1] = cell{'q', static_cast<unsigned char>(st.column)};
        screen_goto(s, st.cursor_column, st.cursor_row);
        std::string bytes = frame();
        EXPECT_EQ(bytes.rfind("\x1b[?2026h", 0), 0u) << bytes;
        e.feed(bytes);
        expect_shows(e, s, d);
    }
}

// At 256 and 16 colours cells are compared in the colours the terminal will
// show: a table change the reduction hides sends nothing, one it shows sends
// exactly the cells it changes, and what the terminal shows reads back as
// the model's colours reduced.
TEST_F(RenderTest, ReducedColoursAreComparedAsShown) {
    for (colour_depth depth : {colour_depth::xterm256, colour_depth::ansi16}) {
        SCOPED_TRACE(depth == colour_depth::ansi16 ? "16 colours" : "256 colours");
        renderer_reset(r, depth);
        dac_reset(d);
        screen_reset(s);
        s.cursor_visible = false;
        for (int i = 0; i < 16; ++i) s.cells[2][i] = cell{'#', static_cast<unsigned char>(i)};
        frame();
        set_entry(1, 0, 0, 0x29);  // blue one step darker: the same nearest colour either way
        EXPECT_EQ(frame(), "");
        set_entry(1, 63, 0, 0);  // blue to red: that cell alone
        std::string bytes = frame();
        EXPECT_NE(bytes, "");
        EXPECT_EQ(bytes.find('#'), bytes.rfind('#')) << "one cell redrawn";
        // A whole fade to black: the passes that change no reduced colour send nothing.
        emulator e(80, 25);
        renderer_invalidate(r);
        e.feed(frame());
        int sent = 0, changed = 0;
        std::string last_shown;
        for (int pass = 0; pass < 63; ++pass) {
            for (int i = 0; i < 64; ++i) {
                dac_port_out(d, DAC_READ_INDEX, static_cast<uint8_t>(i));
                int rgb[3];
                for (int &v : rgb) v = dac_port_in(d, DAC_DATA);
                set_entry(i, rgb[0] - (rgb[0] > 0), rgb[1] - (rgb[1] > 0), rgb[2] - (rgb[2] > 0));
            }
            std::string shown;
            for (int i = 1; i <= 16; ++i) {
                VTermScreenCell before = e.at(i, 3);
                shown += std::to_string(before.fg.indexed.idx) + ",";
            }
            bytes = frame();
            e.feed(bytes);
            std::string after;
            for (int i = 1; i <= 16; ++i) after += std::to_string(e.at(i, 3).fg.indexed.idx) + ",";
            sent += !bytes.empty();
            changed += after != shown;
            EXPECT_EQ(bytes.empty(), after == shown) << "pass " << pass;
        }
        EXPECT_GT(changed, 0);
        EXPECT_EQ(sent, changed);
    }
}

}  // namespace
