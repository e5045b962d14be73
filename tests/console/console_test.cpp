// The console as the programs use it, on a memory terminal and a virtual
// clock: when it starts drawing, where standard output goes, how delays pay
// for the colour table's time, the size check, and keys.
#include "console/console.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/cp437.h"
#include "console/keys.h"
#include "tests/support/memory_console.h"
#include "tests/support/memory_vterm.h"
#include "tests/support/terminal_bytes.h"

namespace {

struct ConsoleTest : testing::Test {
    memory_device device;
    virtual_clock clock;
    int sleeps = 0;
    void SetUp() override {
        setenv("TERM", "xterm-256color", 1);
        setenv("COLORTERM", "truecolor", 1);
        clock.on_sleep = [this](uint64_t) { ++sleeps; };
        con_open_on(device, clock);
    }
    // Hands over the terminal bytes collected so far and empties the buffer, so each call sees
    // only what was sent since the one before. Called for its side effect, it discards output that
    // a test does not care about.
    std::string take() {
        std::string t = device.terminal_output;
        device.terminal_output.clear();
        return t;
    }
};

TEST_F(ConsoleTest, NothingReachesTheTerminalBeforeTheFirstDraw) {
    out_printf("sound: %s\n", "none");
    out_putc(0x82);
    con_set_color(0x0E);
    con_delay(5);
    port_out(0x3C8, 1);
    con_flush();
    EXPECT_EQ(take(), "sound: none\r\n\xc3\xa9");  // plain text at the terminal's cursor
    EXPECT_EQ(con_peek().cells[0][0].ch, ' ');

    con_goto(3, 2);
    con_delay(1);
    std::string first = take();
    EXPECT_EQ(first.rfind("\x1b[?1049h\x1b[?2026h\x1b[0;38;2;170;170;170;48;2;0;0;0m\x1b[2J\x1b[H", 0), 0u)
        << "the first frame goes to the alternate screen and clears it";
    out_putc('x');
    EXPECT_EQ(take(), "") << "after the first draw, standard output goes into the frame";
    EXPECT_EQ(con_peek().cells[1][2].ch, 'x');
    con_flush();
    EXPECT_NE(take().find('x'), std::string::npos);
    out_puts("y");
    EXPECT_NE(take().find('y'), std::string::npos) << "a finished line is shown at once";
}

TEST_F(ConsoleTest, EveryFirstDrawOperationStartsDrawing) {
    const std::function<void()> draws[] = {
        [] { con_clear(); },
        [] { con_goto(1, 1); },
        [] { con_printf(""); },
        [] { con_cursor(2); },
        [] {
            static const cell c{'a', 7};
            con_put_cells(1, 1, 1, 1, &c);
        },
    };
    for (const auto &draw : draws) {
        con_open_on(device, clock);
        take();
        draw();
        con_flush();
        EXPECT_NE(take().find("\x1b[2J"), std::string::npos);
    }
}

TEST_F(ConsoleTest, RedirectedStandardOutputIsTheDosByteStream) {
    device.stdout_tty = false;
    con_clear();
    con_set_attr(0x1F);
    out_printf("a\nb%c\b", 0x82);
    EXPECT_EQ(device.stdout_bytes, "a\r\nb\x82\x08") << "written through at once";
    out_puts("line");
    EXPECT_EQ(device.stdout_bytes, "a\r\nb\x82\x08line\r\n");
    EXPECT_EQ(con_peek().cells[0][0].ch, ' ') << "the screen shows only the console's own writes";
    EXPECT_EQ(con_peek().column, 1);
    con_flush();
    EXPECT_EQ(take().find("line"), std::string::npos);
}

TEST_F(ConsoleTest, ConsoleAndStandardOutputShareTheCursor) {
    con_clear();
    con_set_attr(0x4E);
    con_printf("ab");
    out_printf("c\n");
    con_printf("%d%%", 5);
    const con_state &s = con_peek();
    EXPECT_EQ(s.cells[0][2].ch, 'c');
    EXPECT_EQ(s.cells[0][2].attr, 0x07) << "standard output keeps the cell's attribute";
    EXPECT_EQ(s.cells[1][0].ch, '5');
    EXPECT_EQ(s.cells[1][1].ch, '%');
    EXPECT_EQ(s.cells[1][1].attr, 0x4E);
    EXPECT_EQ(s.column, 3);
    EXPECT_EQ(s.row, 2);
}

TEST_F(ConsoleTest, DelayShowsTheFrameAndPaysTheTableTimeInOneSleep) {
    con_clear();
    take();
    for (int i = 0; i < 4; ++i) {
        port_out(0x3C6, 0xFF);
        port_out(0x3C8, 7);
        for (int c = 0; c < 3; ++c) port_out(0x3C9, static_cast<uint8_t>(10 * i));
    }
    sleeps = 0;
    con_delay(3);
    EXPECT_EQ(sleeps, 1);
    EXPECT_EQ(clock.slept, 3000u + 4 * 5);
    EXPECT_NE(take(), "");
    con_delay(2);
    EXPECT_EQ(clock.slept, 3020u + 2000) << "the debt was paid once";
    EXPECT_EQ(take(), "") << "nothing changed, nothing sent";
    EXPECT_EQ(con_peek().dac[7][0], 30);
}

// A delay ends one length after the last one was due, so time spent between
// delays (here every frame written costs 0.4 ms) does not add up; a program
// more than one delay behind starts afresh rather than rushing to catch up.
TEST_F(ConsoleTest, DelaysEndOnDeadlinesUnlessFarBehind) {
    struct device_with_cost : memory_device {
        virtual_clock *clock = nullptr;
        size_t write_terminal(const char *bytes, size_t count) override {
            clock->now += 400;
            return memory_device::write_terminal(bytes, count);
        }
    } slow_writer;
    slow_writer.clock = &clock;
    con_open_on(slow_writer, clock);
    std::vector<uint64_t> ends;
    auto delay = [&](unsigned ms) {
        con_delay(ms);
        ends.push_back(clock.now);
    };
    for (int i = 0; i < 100; ++i) {
        con_goto(1 + i % 80, 1);
        con_printf("x");
        delay(15);
    }
    EXPECT_EQ(ends.back() - ends.front(), 99u * 15000) << "the drawing's time is not added up";
    for (size_t i = 1; i < ends.size(); ++i) ASSERT_EQ(ends[i] - ends[i - 1], 15000u) << i;

    clock.now += 10000;  // behind by less than a delay: the next ends on time
    delay(15);
    EXPECT_EQ(ends.back() - ends[ends.size() - 2], 15000u);
    clock.now += 40000;  // behind by more: a whole delay from now
    uint64_t before = clock.now;
    delay(15);
    EXPECT_EQ(ends.back() - before, 15000u);
}

TEST_F(ConsoleTest, EachFadePassReachesTheTerminalAsItsOwnFrame) {
    static cell picture[CON_ROWS * CON_COLUMNS];
    for (cell &c : picture) c = cell{0xDB, 0x0F};
    con_put_cells(1, 1, 80, 25, picture);
    con_delay(1);
    take();
    uint64_t before = clock.slept;
    for (int pass = 0; pass < 63; ++pass) {
        for (int i = 0; i < 256; ++i) {
            port_out(0x3C6, 0xFF);
            port_out(0x3C7, static_cast<uint8_t>(i));
            uint8_t rgb[3];
            for (uint8_t &v : rgb) v = port_in(0x3C9);
            port_out(0x3C6, 0xFF);
            port_out(0x3C8, static_cast<uint8_t>(i));
            for (uint8_t v : rgb) port_out(0x3C9, v ? v - 1 : 0);
        }
        con_delay(1);
        std::string frame = take();
        EXPECT_EQ(count_of(frame, "\xe2\x96\x88"), 2000u) << "pass " << pass;
    }
    // 63 passes of 256 entries at 10 port accesses and 1 ms each.
    EXPECT_EQ(clock.slept - before, 63u * (256 * 10 + 1000));
    EXPECT_EQ(con_peek().dac[63][0], 0);
}

TEST_F(ConsoleTest, BellIsSentWithTheNextFrame) {
    con_clear();
    con_printf("ding\a");
    con_flush();
    std::string frame = take();
    EXPECT_EQ(count_of(frame, "\a"), 1u);
    con_flush();
    EXPECT_EQ(take(), "");
}

// A character with no code page 437 spelling, or a byte that is no UTF-8,
// is refused with the bell, once for each, and the keys around it arrive as
// typed.
TEST_F(ConsoleTest, ARefusedCharacterRingsWithTheNextFrame) {
    con_clear();
    con_flush();
    take();
    device.type(
        "\xe6\x97\xa5"
        "a");
    EXPECT_EQ(con_read_key(), 'a');
    con_flush();
    EXPECT_EQ(count_of(take(), "\a"), 1u);

    // Five in one read, of both kinds: five bells.
    device.type(
        "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\x80\xff"
        "b");
    EXPECT_EQ(con_read_key(), 'b');
    con_flush();
    EXPECT_EQ(count_of(take(), "\a"), 5u);
}

// Back from a stop the terminal showed the shell meanwhile: the next frame
// draws the whole screen, not only what changed.
TEST_F(ConsoleTest, ALostScreenIsDrawnWholeAtTheNextFrame) {
    con_clear();
    con_printf("kept");
    con_flush();
    take();
    con_flush();
    EXPECT_EQ(take(), "") << "nothing changed, nothing sent";
    device.redraw_once = true;
    con_delay(1);
    std::string frame = take();
    EXPECT_NE(frame.find("\x1b[2J"), std::string::npos);
    EXPECT_NE(frame.find("kept"), std::string::npos);
}

// With Ctrl-C a key sequence, the console reads keys while it waits: keys
// typed then are kept for the next read, and Ctrl-C ends the program there
// and then, with the interrupt's own status.
TEST_F(ConsoleTest, KeysWatchedInADelayWhenCtrlCIsAKey) {
    device.interrupt_key = true;
    con_clear();
    device.type("\x1b[27ub");
    con_delay(20);
    EXPECT_TRUE(device.typed.empty()) << "the keys were not read during the delay";
    EXPECT_EQ(con_read_key(), 27);
    EXPECT_EQ(con_read_key(), 'b');
    EXPECT_EXIT(
        {
            device.type("\x1b[99;5u");
            con_delay(1000);
            std::exit(0);
        },
        testing::KilledBySignal(SIGINT), "");
}

// What a window of the given size shows after the bytes, row by row,
// trailing blanks dropped.
std::vector<std::string> window_text(const std::string &bytes, int columns, int rows) {
    emulator e(columns, rows);
    e.feed(bytes);
    std::vector<std::string> text;
    for (int row = 1; row <= rows; ++row) {
        std::string line;
        for (int column = 1; column <= columns; ++column) {
            char utf8[4];
            uint32_t ch = e.at(column, row).chars[0];
            line.append(utf8, static_cast<size_t>(utf8_encode(ch ? ch : U' ', utf8)));
        }
        // On a blank row find_last_not_of returns npos, and npos + 1 wraps to 0, so the whole line
        // is erased.
        line.erase(line.find_last_not_of(' ') + 1);
        text.push_back(line);
    }
    return text;
}

// XTWINOPS 8: CSI 8 ; rows ; columns t.
bool asks_to_resize(const std::string &bytes) {
    for (size_t at = bytes.find("\x1b[8;"); at != std::string::npos; at = bytes.find("\x1b[8;", at + 1)) {
        size_t end = bytes.find_first_not_of("0123456789;", at + 4);
        if (end != std::string::npos && bytes[end] == 't') return true;
    }
    return false;
}

TEST_F(ConsoleTest, TooSmallAWindowWaitsWithAMessageThatFitsIt) {
    struct size_case {
        int columns, rows;
    };
    for (size_case size : {size_case{60, 20}, size_case{30, 10}, size_case{79, 30}, size_case{120, 22}}) {
        SCOPED_TRACE(std::to_string(size.columns) + "x" + std::to_string(size.rows));
        con_open_on(device, clock);
        take();
        device.columns = size.columns;
        device.rows = size.rows;
        int polls = 0;
        clock.on_sleep = [&](uint64_t) {
            if (++polls == 3) device.columns = 100, device.rows = 40;  // the user enlarges it
        };
        con_clear();
        con_printf("picture");
        con_delay(1);
        std::string bytes = take();
        EXPECT_FALSE(asks_to_resize(bytes)) << "the window is never asked to change";
        size_t redraw = bytes.rfind("\x1b[2J");
        std::vector<std::string> shown = window_text(bytes.substr(0, redraw), size.columns, size.rows);
        // Every line whole words, centred; together the whole message.
        std::string joined;
        for (const std::string &line : shown) {
            if (line.empty()) continue;
            size_t lead = line.find_first_not_of(' ');
            size_t width = 0;
            for (unsigned char b : line.substr(lead)) width += (b & 0xC0) != 0x80;
            EXPECT_LE(std::abs(2 * static_cast<int>(lead) - (size.columns - static_cast<int>(width))), 1)
                << line;
            joined += (joined.empty() ? "" : " ") + line.substr(lead);
        }
        EXPECT_EQ(joined, std::string(program_invocation_short_name) +
                              ": needs a terminal of at least 80x23; this one is " +
                              std::to_string(size.columns) + "x" + std::to_string(size.rows) +
                              " \xe2\x80\x94 enlarge it, or press Ctrl-C");
        EXPECT_EQ(count_of(bytes, "Ctrl-C"), 1u) << "the message is not repeated while the size stays";
        EXPECT_EQ(count_of(bytes, "\n"), 0u) << "nothing scrolls";
        EXPECT_NE(bytes.find("picture", redraw), std::string::npos) << "the whole screen comes back";
        clock.on_sleep = nullptr;
        device.columns = 80, device.rows = 25;
    }
}

TEST_F(ConsoleTest, AWordLongerThanTheWindowIsCutToItsWidth) {
    device.columns = 5;
    device.rows = 20;
    int polls = 0;
    clock.on_sleep = [&](uint64_t) {
        if (++polls == 2) device.columns = 80, device.rows = 25;
    };
    con_clear();
    con_delay(1);
    std::string bytes = take();
    std::vector<std::string> shown = window_text(bytes.substr(0, bytes.rfind("\x1b[2J")), 5, 20);
    EXPECT_NE(std::find(shown.begin(), shown.end(), "needs"), shown.end());
    EXPECT_NE(std::find(shown.begin(), shown.end(), "termi"), shown.end()) << "\"terminal\", cut at five";
}

TEST_F(ConsoleTest, AResizeWhileWaitingShowsTheNewSize) {
    device.columns = 70;
    int polls = 0;
    clock.on_sleep = [&](uint64_t) {
        ++polls;
        if (polls == 2) device.columns = 75;
        if (polls == 4) device.columns = 80;
    };
    con_clear();
    con_delay(1);
    std::string bytes = take();
    size_t first = bytes.find("70x25"), second = bytes.find("75x25");
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(second, std::string::npos);
    EXPECT_LT(first, second);
}

TEST_F(ConsoleTest, WindowsOf24And23RowsShowNoMessage) {
    for (int rows : {24, 23}) {
        SCOPED_TRACE(rows);
        con_open_on(device, clock);
        device.rows = rows;
        con_clear();
        con_printf("picture");
        con_delay(1);
        std::string bytes = take();
        EXPECT_EQ(bytes.find("needs a terminal"), std::string::npos);
        EXPECT_FALSE(asks_to_resize(bytes));
        EXPECT_EQ(window_text(bytes, 80, rows)[0], "picture");
    }
}

// A window larger than the screen shows it in the middle, the rest of the
// window left in the terminal's own background.
TEST_F(ConsoleTest, ALargerWindowShowsTheScreenCentred) {
    device.columns = 110;
    device.rows = 28;
    con_set_attr(0x1F);
    con_clear();
    con_goto(1, 1);
    con_printf("top left");
    con_goto(73, 25);
    con_printf("corner");
    con_goto(3, 12);
    con_delay(1);
    emulator e(110, 28);
    e.feed(take());
    EXPECT_EQ(e.at(16, 2).chars[0], U't') << "15 columns and one row before the screen";
    EXPECT_EQ(e.at(15 + 73, 26).chars[0], U'c');
    EXPECT_EQ(e.at(15 + 78, 26).chars[0], U'r');
    EXPECT_EQ(e.cursor().row + 1, 13);
    EXPECT_EQ(e.cursor().col + 1, 18);
    for (VTermScreenCell beside : {e.at(15, 2), e.at(16, 1), e.at(96, 2), e.at(16, 27)}) {
        EXPECT_EQ(beside.chars[0], 0u) << "beside the screen: never drawn";
        EXPECT_EQ(e.rgb(beside.bg), 0u) << "cleared in the screen's black";
    }
    VTermScreenCell first = e.at(16, 2);
    EXPECT_FALSE(VTERM_COLOR_IS_DEFAULT_BG(&first.bg));
}

TEST_F(ConsoleTest, AWindowThatReportsNoSizeIsDrawnOn) {
    device.columns = device.rows = 0;
    con_clear();
    con_printf("here");
    con_delay(1);
    std::string bytes = take();
    EXPECT_EQ(bytes.find("needs a terminal"), std::string::npos);
    EXPECT_NE(bytes.find("here"), std::string::npos);
}

TEST_F(ConsoleTest, AResizeRedrawsTheWholeScreen) {
    con_clear();
    con_printf("hello");
    con_flush();
    take();
    con_flush();
    EXPECT_EQ(take(), "");
    // One column more: the screen still starts the window.
    device.columns = 81;
    con_flush();
    std::string bytes = take();
    EXPECT_EQ(bytes.rfind("\x1b[?2026h\x1b[0;38;2;170;170;170;48;2;0;0;0m\x1b[2J\x1b[H", 0), 0u);
    EXPECT_NE(bytes.find("hello"), std::string::npos);
}

TEST_F(ConsoleTest, KeysComeAsDosReadsThem) {
    device.type("\r\n\x7f\x1b[A\xc3\xa9\x1a");
    EXPECT_NE(con_key_ready(), 0);
    EXPECT_NE(con_key_ready(), 0) << "asking consumes nothing";
    std::vector<int> keys;
    while (con_key_ready()) keys.push_back(con_read_key());
    EXPECT_EQ(keys, (std::vector<int>{13, 10, 8, 0, 0x48, 0x82, 26}));
    EXPECT_EQ(con_key_ready(), 0);
}

TEST_F(ConsoleTest, LoneEscapeAfterTheWait) {
    device.type("\x1b");
    EXPECT_EQ(con_key_ready(), 0) << "could still be the start of a sequence";
    uint64_t before = clock.now;
    EXPECT_EQ(con_read_key(), 27);
    EXPECT_GE(clock.now - before, 1000u * INPUT_PATIENCE_MS - 1000);
    device.type("\x1b");
    EXPECT_EQ(con_key_ready(), 0);
    con_delay(INPUT_PATIENCE_MS);
    EXPECT_NE(con_key_ready(), 0) << "time passed in a delay counts too";
    EXPECT_EQ(con_read_key(), 27);
}

TEST_F(ConsoleTest, ReadingAKeyShowsTheFrameFirst) {
    con_clear();
    con_printf("Handle:");
    device.type("h");
    EXPECT_EQ(con_read_key(), 'h');
    EXPECT_NE(take().find("Handle:"), std::string::npos);
}

TEST_F(ConsoleTest, ColoursAndCursorFollowTheTerminalProfileAtOpen) {
    con_open_on(device, clock, term_profile_for("linux", nullptr));
    con_set_attr(0x1E);
    con_printf("x");
    con_flush();
    std::string bytes = take();
    EXPECT_NE(bytes.find("93;44m"), std::string::npos) << bytes;
    EXPECT_EQ(bytes.find("38;2"), std::string::npos);
    EXPECT_NE(bytes.find("\x1b[?2c"), std::string::npos) << "the Linux console's own underline cursor";
    EXPECT_EQ(bytes.find(" q"), std::string::npos);
}

TEST_F(ConsoleTest, OpenResetsTheWholeConsole) {
    con_set_attr(0x4F);
    con_printf("dirty");
    con_cursor(0);
    port_out(0x3C8, 0);
    port_out(0x3C9, 63);
    con_open_on(device, clock);
    const con_state &s = con_peek();
    EXPECT_EQ(s.cells[0][0].ch, ' ');
    EXPECT_EQ(s.cells[0][0].attr, 0x07);
    EXPECT_EQ(s.attr, 0x07);
    EXPECT_EQ(s.column, 1);
    EXPECT_TRUE(s.cursor_visible);
    EXPECT_EQ(s.dac[0][0], 0);
    EXPECT_EQ(s.dac[63][2], 63);
}

}  // namespace
