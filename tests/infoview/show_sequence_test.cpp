// The whole show on a memory console with a virtual clock and a recording
// music player: the sound line, the delays, what stands on the screen at the
// turning points, the music calls in order and the final screen.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "infoview/info_lines.h"
#include "infoview/pictures.h"
#include "infoview/show.h"
#include "tests/infoview/recording_music.h"
#include "tests/infoview/screen_view.h"
#include "tests/support/memory_console.h"
#include "tests/support/memory_vterm.h"

namespace {

const uint64_t ms = 1000;
const uint64_t show_delays = 69105 * ms;
// Where the wipe's delays begin: all the others come before it.
const uint64_t wipe_starts = show_delays - 24 * 15 * ms;

struct ShowTest : ::testing::Test {
    memory_device device;
    virtual_clock clock;

    // start_attr: the attribute the console finds under the shell's cursor.
    void SetUp() override { con_open_on(device, clock); }
    void start_with(unsigned char start_attr, bool card) {
        con_set_attr(start_attr);
        music_record = {};
        music_record.card = card;
    }
};

bool screen_shows(screen_image picture, int first_row) {
    for (int row = first_row; row <= 25; ++row)
        if (std::memcmp(con_peek().cells[row - 1], picture + (row - first_row) * 80, 80 * sizeof(cell)) != 0)
            return false;
    return true;
}

// Every info line at its place in the given attribute; every other cell of
// rows 2-25 the backdrop's blank.
::testing::AssertionResult typed_page_in(unsigned char attr) {
    bool text[26][81] = {};
    for (const info_line &line : info_lines)
        for (size_t i = 0; line.text[i]; ++i) {
            const int column = line.column + static_cast<int>(i);
            const cell &c = screen_at(column, line.row);
            if (c.ch != static_cast<unsigned char>(line.text[i]) || c.attr != attr)
                return ::testing::AssertionFailure() << "column " << column << " row " << line.row << ": '"
                                                     << c.ch << "' in 0x" << std::hex << int(c.attr);
            text[line.row][column] = true;
        }
    for (int row = 2; row <= 25; ++row)
        for (int column = 1; column <= 80; ++column) {
            const cell &c = screen_at(column, row);
            if (!text[row][column] && (c.ch != ' ' || c.attr != 0x0F))
                return ::testing::AssertionFailure() << "a stray cell at column " << column << " row " << row;
        }
    return ::testing::AssertionSuccess();
}

TEST_F(ShowTest, RunsItsStepsInOrderWithTheirDelays) {
    start_with(0x1E, false);
    std::vector<std::string> screen_at_call;
    bool credit_before_stop = false;
    music_record.on_call = [&] {
        credit_before_stop = screen_row(2).compare(0, 28, std::string(closing_credit).substr(38, 28)) == 0;
        // The fresh screen is blank in 0x07; the first clear makes it 0x1E.
        const char *screen = row_is(1, ' ', 0x07) ? " | screen untouched" : " | screen drawn on";
        screen_at_call.push_back(device.terminal_output + screen + " | after " +
                                 std::to_string(clock.slept / ms) + " ms");
    };
    int row_1_checks = 0, row_1_touched = 0;
    bool art_seen = false, page_seen = false, closing_seen = false;
    clock.on_sleep = [&](uint64_t us) {
        // From the first clear until the wipe's first write, row 1 keeps
        // what the clear left: blanks in the attribute found at start.
        if (clock.slept <= wipe_starts) {
            ++row_1_checks;
            row_1_touched += !row_is(1, ' ', 0x1E);
        }
        if (us == 1750 * ms) art_seen = screen_shows(opening_picture, 2);
        if (us == 500 * ms) page_seen = typed_page_in(0x18);
        if (clock.slept == wipe_starts + 15 * ms) closing_seen = screen_shows(closing_picture, 1);
    };

    run_show();

    EXPECT_EQ(clock.slept, show_delays);
    EXPECT_EQ(row_1_checks, 24 + 1 + 24 + 877 * 5 + 1 + 1);
    EXPECT_EQ(row_1_touched, 0) << "neither roll-in writes row 1";
    EXPECT_TRUE(art_seen) << "the opening art's rows 1-24 on rows 2-25 during the long pause";
    EXPECT_TRUE(page_seen) << "the typed page in dark grey on the start's background, on the blank backdrop";
    EXPECT_TRUE(closing_seen) << "the wipe's first step puts the whole closing page in place";

    const std::vector<std::string> calls = {"detect 0", "start show_song 0 0", "stop"};
    EXPECT_EQ(music_record.log, calls);
    ASSERT_EQ(screen_at_call.size(), 3u);
    EXPECT_EQ(screen_at_call[0], " | screen untouched | after 0 ms") << "the probe comes first of all";
    EXPECT_EQ(screen_at_call[1], "-- No Sound Support ...\r\n | screen untouched | after 0 ms")
        << "the song starts after the sound line, before anything is drawn";
    EXPECT_NE(screen_at_call[2].find("| after 69105 ms"), std::string::npos) << "the music stops last";
    EXPECT_TRUE(credit_before_stop) << "the music plays until the credit is out";
}

struct ending_case {
    bool card;
    unsigned char start_attr;
    const char *sound_line;
    unsigned char credit_attr;  // dark grey on the background found at start
};

TEST_F(ShowTest, EndsWithOnlyTheCreditInDarkGreyAndTheCursorOnRow3) {
    const ending_case cases[] = {
        {false, 0x07, "-- No Sound Support ...\r\n", 0x08},
        {true, 0x1E, "-- Sound Supported ...\r\n", 0x18},
    };
    const std::string credit = closing_credit;
    const std::string line_1 = credit.substr(0, 37), line_2 = credit.substr(38, 28);
    for (const ending_case &e : cases) {
        SCOPED_TRACE(e.sound_line);
        device = memory_device{};
        con_open_on(device, clock);
        start_with(e.start_attr, e.card);

        run_show();

        EXPECT_EQ(device.terminal_output.substr(0, std::strlen(e.sound_line)), e.sound_line)
            << "the sound line at the shell's cursor, as plain text before any drawing";
        EXPECT_EQ(screen_row(1), line_1 + std::string(80 - 37, ' '));
        EXPECT_EQ(screen_row(2), line_2 + std::string(80 - 28, ' '));
        for (int row = 1; row <= 25; ++row)
            for (int column = 1; column <= 80; ++column) {
                const cell &c = screen_at(column, row);
                ASSERT_EQ(c.attr, e.credit_attr) << "column " << column << " row " << row;
                if (row > 2) {
                    ASSERT_EQ(c.ch, ' ') << "column " << column << " row " << row;
                }
            }
        EXPECT_EQ(con_peek().column, 1);
        EXPECT_EQ(con_peek().row, 3);
        EXPECT_TRUE(con_peek().cursor_visible);
    }
}

// The song is heard until the credit is on the screen: by the time the
// music stops, the frame with both credit lines has gone to the terminal.
TEST_F(ShowTest, TheCreditReachesTheTerminalBeforeTheMusicStops) {
    start_with(0x07, true);
    bool credit_sent = false;
    music_record.on_call = [&] {
        if (music_record.log.back() != "stop") return;
        emulator e(80, 25);
        e.enable_altscreen();
        e.feed(device.terminal_output);
        std::string rows;
        for (int row = 1; row <= 2; ++row)
            for (int column = 1; column <= 80; ++column) {
                uint32_t ch = e.at(column, row).chars[0];
                rows += ch ? char(ch) : ' ';
            }
        const std::string credit = closing_credit;
        credit_sent = rows.find(credit.substr(0, 37)) == 0 && rows.find(credit.substr(38, 28)) == 80;
    };
    run_show();
    EXPECT_TRUE(credit_sent);
}

// The whole show in a terminal of the usual 80x24 that already holds a
// shell's screenful and history: the picture rows never reach the history,
// only the sound line and the credit are added under the shell's lines.
TEST_F(ShowTest, AnEightyByTwentyFourTerminalKeepsItsHistory) {
    device.rows = 24;
    con_open_on(device, clock);
    start_with(0x07, false);
    emulator e(80, 24);
    e.enable_altscreen();
    std::string earlier;
    for (int i = 1; i <= 30; ++i) earlier += "shell line " + std::to_string(i) + "\r\n";
    e.feed(earlier + "$ infoview\r\n");
    const std::vector<std::string> history_before = e.scrollback;
    run_show();
    con_end_drawing();
    e.feed(device.terminal_output);
    // Three new lines under the shell's: three of its oldest into history.
    ASSERT_EQ(e.scrollback.size(), history_before.size() + 3);
    for (size_t i = 0; i < e.scrollback.size(); ++i)
        EXPECT_EQ(e.scrollback[i], "shell line " + std::to_string(i + 1)) << "history row " << i;
    auto row_text = [&](int row) {
        std::string t;
        for (int column = 1; column <= 80; ++column) {
            uint32_t ch = e.at(column, row).chars[0];
            t += ch ? char(ch) : ' ';
        }
        return t.substr(0, t.find_last_not_of(' ') + 1);
    };
    const std::string credit = closing_credit;
    EXPECT_EQ(row_text(20), "$ infoview");
    EXPECT_EQ(row_text(21), no_sound_line);
    EXPECT_EQ(row_text(22), credit.substr(0, 37));
    EXPECT_EQ(row_text(23), credit.substr(38, 28));
    EXPECT_EQ(e.cursor().row + 1, 24);
    EXPECT_EQ(e.cursor().col, 0);
}

}  // namespace
