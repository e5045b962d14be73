// The terminal's own palette as the colour table drives it: the answers
// read, the table mapped to the terminal's colours, a table change sent as
// palette sets alone, and the user's colours given back.
#include "console/palette.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "console/answers.h"
#include "console/render.h"
#include "console/seam.h"
#include "tests/support/memory_console.h"
#include "tests/support/memory_vterm.h"
#include "tests/support/render_fixture.h"
#include "tests/support/terminal_bytes.h"

namespace {

using namespace std::string_literals;

uint32_t pack(rgb8 c) {
    return uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b;
}

int known_colours(const terminal_colours &read) {
    int n = 0;
    for (bool known : read.known) n += known;
    return n;
}

TEST(PaletteReplies, EachEndingAndFormIsReadAndNothingElse) {
    struct reply_case {
        const char *what;
        std::string bytes;
        int taken, which;
        terminal_rgb colour;
    };
    // clang-format off
    const reply_case cases[] = {
        {"OSC 4, ST-ended, four digits",  "\x1b]4;1;rgb:cdcd/0000/ffff\x1b\\", 1, 1,  {0xcdcd, 0, 0xffff}},
        {"OSC 4, BEL-ended (st, Konsole)", "\x1b]4;15;rgb:ff/80/00\a",         1, 15, {0xffff, 0x8080, 0}},
        {"OSC 4, a lone ESC (urxvt)",     "\x1b]4;2;rgb:0/8/f\x1b",            1, 2,  {0, 0x8888, 0xffff}},
        {"OSC 10, the foreground",        "\x1b]10;rgb:aaaa/bbbb/cccc\x1b\\",  1, TERMINAL_FOREGROUND, {0xaaaa, 0xbbbb, 0xcccc}},
        {"OSC 11, the background",        "\x1b]11;rgb:0101/0202/0303\a",      1, TERMINAL_BACKGROUND, {0x0101, 0x0202, 0x0303}},
        {"among other answers",           "\x1b[?62c\x1b]4;7;rgb:1/2/3\a\x1b[?64;1c", 1, 7, {0x1111, 0x2222, 0x3333}},
        {"colour 16 is not one of ours",  "\x1b]4;16;rgb:ff/ff/ff\a",          0, -1, {}},
        {"not rgb:",                      "\x1b]4;3;#ff0000\a",                0, -1, {}},
        {"five digits",                   "\x1b]4;3;rgb:fffff/0/0\a",          0, -1, {}},
        {"cut off before its end",        "\x1b]4;3;rgb:ff/00/00",             0, -1, {}},
        {"a title, not a colour",         "\x1b]2;rgb:ff/00/00\a",             0, -1, {}},
    };
    // clang-format on
    for (const reply_case &c : cases) {
        SCOPED_TRACE(c.what);
        const terminal_colours read = answers_in(c.bytes.data(), c.bytes.size()).colours;
        EXPECT_EQ(known_colours(read), c.taken);
        for (int i = 0; i < TERMINAL_COLOURS; ++i) EXPECT_EQ(read.known[i], i == c.which) << i;
        if (c.which >= 0) {
            EXPECT_EQ(read.colour[c.which].r, c.colour.r);
            EXPECT_EQ(read.colour[c.which].g, c.colour.g);
            EXPECT_EQ(read.colour[c.which].b, c.colour.b);
        }
    }
    // The whole round as a terminal answers it, every question answered.
    std::string round;
    for (int i = 0; i < 16; ++i) round += "\x1b]4;" + std::to_string(i) + ";rgb:1010/2020/3030\x1b\\";
    round += "\x1b]10;rgb:ffff/ffff/ffff\x1b\\\x1b]11;rgb:0000/0000/0000\x1b\\\x1b[?64c";
    EXPECT_EQ(known_colours(answers_in(round.data(), round.size()).colours), TERMINAL_COLOURS);
    // urxvt ends each answer with a lone ESC, the next answer's first byte.
    std::string urxvt;
    for (int i = 0; i < 16; ++i) urxvt += "\x1b]4;" + std::to_string(i) + ";rgb:1010/2020/3030\x1b";
    urxvt += "\x1b[?1;2c";
    EXPECT_EQ(known_colours(answers_in(urxvt.data(), urxvt.size()).colours), 16);
}

// Text colour n is shown through the terminal's ANSI look-alike of n, which
// shows the table entry the attribute controller maps n to.
TEST(PaletteMapping, TheTerminalShowsTheEntriesTheAttributeControllerMaps) {
    dac d;
    dac_reset(d);
    rgb8 shown[TERMINAL_COLOURS];
    terminal_from_dac(d, shown);
    // clang-format off
    const struct { int terminal; uint32_t rgb; } vga[] = {
        {0, 0x000000}, {1, 0xAA0000}, {2, 0x00AA00}, {3, 0xAA5500}, {4, 0x0000AA}, {5, 0xAA00AA},
        {6, 0x00AAAA}, {7, 0xAAAAAA}, {8, 0x555555}, {9, 0xFF5555}, {12, 0x5555FF}, {15, 0xFFFFFF},
    };
    // clang-format on
    for (auto [terminal, rgb] : vga) EXPECT_EQ(pack(shown[terminal]), rgb) << "terminal colour " << terminal;
    // The brown of text colour 6 comes from entry 20, not 6.
    d.table[20][0] = 63, d.table[20][1] = d.table[20][2] = 0;
    d.table[6][1] = 63;
    terminal_from_dac(d, shown);
    EXPECT_EQ(pack(shown[3]), 0xFF0000u);
}

// With the user's colours read, the program's screen still shows VGA's
// (text art is drawn for them), the user's own screen shows the user's,
// each faded as far as the table's entry is from VGA's; the default
// foreground and background are the user's, faded on average.
TEST(PaletteMapping, TheUsersScreenShowsItsOwnColoursFadedAsTheTable) {
    dac d;
    dac_reset(d);
    terminal_colours user{};
    for (int i = 0; i < TERMINAL_COLOURS; ++i) {
        user.colour[i] = terminal_rgb{0xeeee, 0x8080, uint16_t(i * 1000)};
        user.known[i] = true;
    }
    rgb8 program[TERMINAL_COLOURS], own[TERMINAL_COLOURS];
    terminal_from_dac(d, program, &user, false);
    terminal_from_dac(d, own, &user, true);
    EXPECT_EQ(pack(program[4]), 0x0000AAu) << "VGA's blue on the program's screen";
    EXPECT_EQ(pack(own[4]), 0xee8000u + (4000 >> 8)) << "the user's own, unfaded";
    EXPECT_EQ(pack(program[TERMINAL_FOREGROUND]), pack(own[TERMINAL_FOREGROUND]));
    // Halfway to black: every entry at half its VGA value.
    for (int i = 0; i < 64; ++i)
        for (int c = 0; c < 3; ++c) d.table[i][c] = static_cast<uint8_t>(d.table[i][c] / 2);
    terminal_from_dac(d, own, &user, true);
    for (int t : {1, 4, 7, 15, int{TERMINAL_BACKGROUND}}) {
        EXPECT_NEAR(own[t].r, 0xee / 2, 4) << t;
        EXPECT_NEAR(own[t].g, 0x80 / 2, 4) << t;
    }
    EXPECT_NEAR(own[0].r, 0xee / 2, 4) << "black fades as the others do on average";
    for (int i = 0; i < 64; ++i)
        for (int c = 0; c < 3; ++c) d.table[i][c] = 0;
    terminal_from_dac(d, own, &user, true);
    for (int t = 0; t < TERMINAL_COLOURS; ++t) EXPECT_EQ(pack(own[t]), 0u) << t;
}

// The sets in the bytes, as a terminal takes them: colour number to RGB.
std::map<int, uint32_t> palette_sets_in(const std::string &bytes) {
    std::map<int, uint32_t> sets;
    for (size_t at = bytes.find("\x1b]"); at != std::string::npos; at = bytes.find("\x1b]", at + 2)) {
        size_t end = bytes.find("\x1b\\", at);
        if (end == std::string::npos) break;
        std::string body = bytes.substr(at + 2, end - at - 2);
        int which;
        unsigned r, g, b;
        if (std::sscanf(body.c_str(), "4;%d;rgb:%2x/%2x/%2x", &which, &r, &g, &b) == 4 ||
            (std::sscanf(body.c_str(), "1%d;rgb:%2x/%2x/%2x", &which, &r, &g, &b) == 4 && (which += 16) > 0))
            sets[which] = r << 16 | g << 8 | b;
    }
    return sets;
}

struct PaletteRender : render_fixture {
    void SetUp() override {
        render_fixture::SetUp();
        r.palette = true;
        r.sync = true;
    }
};

// A fade in palette mode: every pass is palette sets and nothing else, one
// per colour that changed, ST-ended, a NUL after them, inside the frame's
// synchronized update; the colours the terminal shows are the model's.
TEST_F(PaletteRender, AFadeIsPaletteSetsAloneAndShowsTheModel) {
    static cell image[CON_ROWS * CON_COLUMNS];
    for (int i = 0; i < CON_ROWS * CON_COLUMNS; ++i)
        image[i] = cell{static_cast<unsigned char>('A' + i % 26), static_cast<unsigned char>(i % 128)};
    screen_put_cells(s, 1, 1, 80, 25, image);
    s.cursor_visible = false;
    emulator e(80, 25);
    std::map<int, uint32_t> terminal;
    auto take = [&](const std::string &bytes) {
        e.feed(bytes);
        for (auto [which, rgb] : palette_sets_in(bytes)) terminal[which] = rgb;
    };
    take(frame());
    EXPECT_EQ(terminal.size(), size_t{TERMINAL_COLOURS}) << "the first frame sets every colour";
    auto expect_model_shown = [&] {
        for (int row = 1; row <= CON_ROWS; ++row)
            for (int column = 1; column <= CON_COLUMNS; ++column) {
                VTermScreenCell c = e.at(column, row);
                const cell &m = s.cells[row - 1][column - 1];
                ASSERT_TRUE(VTERM_COLOR_IS_INDEXED(&c.fg) && VTERM_COLOR_IS_INDEXED(&c.bg));
                ASSERT_EQ(terminal[c.fg.indexed.idx], pack(dac_text_colour(d, m.attr & 15)))
                    << column << "," << row;
                ASSERT_EQ(terminal[c.bg.indexed.idx], pack(dac_text_colour(d, m.attr >> 4 & 7)))
                    << column << "," << row;
            }
    };
    expect_model_shown();
    for (int pass = 0; pass < 63; ++pass) {
        for (int i = 0; i < 256; ++i)
            for (int ch = 0; ch < 3; ++ch) d.table[i][ch] -= d.table[i][ch] > 0;
        std::string bytes = frame();
        SCOPED_TRACE("pass " + std::to_string(pass));
        if (bytes.empty()) continue;
        // Nothing but the brackets, the sets and the NUL.
        std::string rest = bytes;
        ASSERT_EQ(rest.rfind("\x1b[?2026h", 0), 0u);
        ASSERT_EQ(rest.substr(rest.size() - 9), "\0\x1b[?2026l"s);
        rest = rest.substr(8, rest.size() - 17);
        size_t sets = palette_sets_in(rest).size();
        size_t osc = 0;
        for (size_t at = rest.find("\x1b]"); at != std::string::npos; at = rest.find("\x1b]", at + 1)) ++osc;
        EXPECT_EQ(osc, sets) << "each set names one colour";
        size_t at = 0;
        while ((at = rest.find("\x1b]", at)) != std::string::npos)
            rest.erase(at, rest.find("\x1b\\", at) + 2 - at);
        EXPECT_EQ(rest, "") << "no cell is drawn";
        take(bytes);
        expect_model_shown();
        if (HasFailure()) return;
    }
    EXPECT_EQ(frame(), "") << "all black: the next pass sends nothing";
}

// A glyph change with a colour change: the cell is drawn and the set comes
// in the same synchronized update; an invalidated renderer sets every
// colour again (after a stop, when the terminal was given back).
TEST_F(PaletteRender, GlyphsAndSetsComeInOneFrameAndARedrawSetsAll) {
    s.cursor_visible = false;
    frame();
    s.cells[0][0] = cell{'x', 0x0C};
    d.table[60][0] = 10;
    std::string bytes = frame();
    EXPECT_EQ(bytes.rfind("\x1b[?2026h", 0), 0u);
    EXPECT_NE(bytes.find("x"), std::string::npos);
    EXPECT_EQ(palette_sets_in(bytes).size(), 1u);
    EXPECT_NE(bytes.find("\x1b]4;9;rgb:28/55/55\x1b\\"), std::string::npos)
        << "light red is the terminal's 9";
    renderer_invalidate(r);
    EXPECT_EQ(palette_sets_in(frame()).size(), size_t{TERMINAL_COLOURS});
}

TEST(PaletteGiveBack, TheDefaultsThenTheColoursRead) {
    terminal_colours read{};
    read.known[3] = true;
    read.colour[3] = terminal_rgb{0x1234, 0xabcd, 0x00ff};
    read.known[TERMINAL_BACKGROUND] = true;
    read.colour[TERMINAL_BACKGROUND] = terminal_rgb{0xffff, 0xfefe, 0xfdfd};
    EXPECT_EQ(palette_give_back(read),
              "\x1b]104\x1b\\\x1b]110\x1b\\\x1b]111\x1b\\"
              "\x1b]4;3;rgb:1234/abcd/00ff\x1b\\"
              "\x1b]11;rgb:ffff/fefe/fdfd\x1b\\\0"s);
    // st logs OSC 110 and 111 as unknown: its defaults go back as sets.
    EXPECT_EQ(palette_give_back(read, false),
              "\x1b]104\x1b\\"
              "\x1b]4;3;rgb:1234/abcd/00ff\x1b\\"
              "\x1b]11;rgb:ffff/fefe/fdfd\x1b\\\0"s);
}

// The Linux console's own sets: only the entries a pass changed, ten bytes
// each, its sixteen alone (no default colours there), and the table read
// from the kernel set back entry by entry, never reset to the kernel's.
TEST(PaletteLinuxConsole, APassSetsTheChangedEntriesAndTheTableGoesBackAsRead) {
    unsigned char map[48];
    for (int i = 0; i < 48; ++i) map[i] = static_cast<unsigned char>(i * 5);
    const terminal_colours read = palette_from_console_map(map);
    for (int i = 0; i < 16; ++i) EXPECT_TRUE(read.known[i]);
    EXPECT_FALSE(read.known[TERMINAL_FOREGROUND]);
    EXPECT_EQ(read.colour[1].r, 15 * 257) << "eight bits to an answer's sixteen";
    const std::string back = palette_give_back(read, true, palette_form::linux_console);
    EXPECT_EQ(back.size(), 16u * 10u);
    EXPECT_EQ(back.substr(10, 10), "\x1b]P10f1419") << "colour 1 as read, in its ANSI order";
    EXPECT_EQ(back.find("\x1b]R"), std::string::npos);

    dac d;
    dac_reset(d);
    terminal_palette_state sent{};
    sent.form = palette_form::linux_console;
    std::string all;
    palette_sets(d, sent, all);
    EXPECT_EQ(all.size(), 16u * 10u) << "the first sets all sixteen";
    EXPECT_EQ(all.substr(40, 10), "\x1b]P40000aa") << "VGA's blue is the console's 4";
    // One pass of a fade that changes text colour 1 (blue) only.
    d.table[dac_text_entry(1)][2] = 41;
    std::string pass;
    palette_sets(d, sent, pass);
    EXPECT_EQ(pass, "\x1b]P40000a6");
    pass.clear();
    palette_sets(d, sent, pass);
    EXPECT_EQ(pass, "") << "nothing changed, nothing sent";
}

// The console's hook: the table stays VGA's for the program to read, the
// give-back is ready, and a table change reaches the terminal as sets.
TEST(PaletteConsole, TheTableStaysVgasAndFramesSetIt) {
    memory_device device;
    virtual_clock clock;
    con_open_on(device, clock);
    EXPECT_EQ(con_palette_give_back(), "") << "off until the start-up round turns it on";
    terminal_colours read{};
    for (int i = 0; i < TERMINAL_COLOURS; ++i) {
        read.colour[i] = terminal_rgb{0x4040, 0x8080, 0xc0c0};
        read.known[i] = true;
    }
    con_use_terminal_palette(read);
    dac vga;
    dac_reset(vga);
    EXPECT_EQ(std::memcmp(con_peek().dac, vga.table, sizeof vga.table), 0)
        << "what saved_palette is read from";
    EXPECT_EQ(con_palette_give_back(), palette_give_back(read));
    con_clear();
    con_printf("text");
    con_delay(1);
    device.terminal_output.clear();
    port_out(0x3C8, 1);
    for (int v : {63, 0, 0}) port_out(0x3C9, static_cast<uint8_t>(v));
    con_delay(1);
    EXPECT_EQ(device.terminal_output, "\x1b[?2026h\x1b]4;4;rgb:ff/00/00\x1b\\\0\x1b[?2026l"s);
}

}  // namespace

namespace {

// Before the first draw the terminal shows the user's screen: a fade there
// is palette sets alone on the main screen; drawing then takes the
// alternate screen as always.
TEST(PaletteConsole, AFadeBeforeTheFirstDrawFadesTheUsersScreen) {
    memory_device device;
    virtual_clock clock;
    con_open_on(device, clock);
    terminal_colours read{};
    for (int i = 0; i < TERMINAL_COLOURS; ++i) {
        read.colour[i] = terminal_rgb{0xffff, 0xffff, 0xffff};
        read.known[i] = true;
    }
    con_use_terminal_palette(read);
    for (int pass = 0; pass < 63; ++pass) {
        for (int i = 0; i < 256; ++i) {
            port_out(0x3C7, static_cast<uint8_t>(i));
            uint8_t rgb[3];
            for (uint8_t &v : rgb) v = port_in(0x3C9);
            port_out(0x3C8, static_cast<uint8_t>(i));
            for (uint8_t v : rgb) port_out(0x3C9, static_cast<uint8_t>(v > 0 ? v - 1 : 0));
        }
        con_delay(1);
    }
    const std::string fade = device.terminal_output;
    EXPECT_EQ(fade.find("\x1b[?1049h"), std::string::npos) << "still the main screen";
    EXPECT_EQ(fade.find("\x1b["), fade.find("\x1b[?2026h")) << "nothing but the brackets and sets";
    EXPECT_NE(fade.rfind("\x1b]11;rgb:00/00/00\x1b\\"), std::string::npos) << "the background faded to black";
    // Each colour as far through the fade as its VGA entry: the dimmer ones
    // reach black sooner, as on the card; every pass sets some, and all end
    // black.
    EXPECT_EQ(count_of(fade, "\x1b[?2026h"), 63u) << "every pass";
    std::map<int, uint32_t> last;
    for (size_t at = fade.find("\x1b[?2026h"); at != std::string::npos; at = fade.find("\x1b[?2026h", at + 1))
        for (auto [which, rgb] : palette_sets_in(fade.substr(at, fade.find("\x1b[?2026l", at) - at)))
            last[which] = rgb;
    EXPECT_EQ(last.size(), size_t{TERMINAL_COLOURS});
    for (auto [which, rgb] : last) EXPECT_EQ(rgb, 0u) << "colour " << which << " ends black";
    con_clear();
    con_delay(1);
    EXPECT_NE(device.terminal_output.find("\x1b[?1049h", fade.size()), std::string::npos);
}

}  // namespace
