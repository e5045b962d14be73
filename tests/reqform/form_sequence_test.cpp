// The whole form on a memory console with a virtual clock: the order of the
// fades, when the pictures are put, what the prompt line shows, the end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "console/seam.h"
#include "reqform/fader.h"
#include "reqform/form.h"
#include "reqform/questions.h"
#include "reqform/request_file.h"
#include "tests/reqform/call_log.h"
#include "tests/support/memory_console.h"
#include "tests/support/scratch_dir.h"

namespace {

// Types one answer each time the form waits for a key with none left, and
// lets the test look at the screen at that moment.
struct answering_device : memory_device {
    std::vector<std::string> answers;
    size_t next = 0;
    std::function<void(size_t question)> on_question;
    size_t read_terminal(unsigned char *buffer, size_t cap, int timeout_ms) override {
        if (typed.empty() && timeout_ms != 0 && next < answers.size()) {
            if (on_question) on_question(next);
            type(answers[next++]);
        }
        return memory_device::read_terminal(buffer, cap, timeout_ms);
    }
};

std::string row_text(int row) {
    std::string text;
    for (const cell &c : con_peek().cells[row - 1]) text += static_cast<char>(c.ch);
    return text;
}

// 'b' when every entry is black, 'w' when every entry is white, '-' otherwise.
char table_shade() {
    bool black = true, white = true;
    for (const auto &e : con_peek().dac)
        for (int k = 0; k < 3; ++k) {
            black = black && e[k] == 0;
            white = white && e[k] == 63;
        }
    return black ? 'b' : white ? 'w' : '-';
}

struct FormSequenceTest : ::testing::Test {
    answering_device device;
    virtual_clock clock;
    scratch_dir dir{"reqform-form"};
    working_in here{dir};
    call_log calls;
    uint8_t user_table[256][3];

    void SetUp() override {
        con_open_on(device, clock);
        // A user's table that is not the default one, so that coming back
        // to it is not a coincidence.
        for (int i = 0; i < 256; ++i) {
            rgb6 e{static_cast<int16_t>(i % 64), static_cast<int16_t>((i * 7 + 5) % 64),
                   static_cast<int16_t>((i * 13 + 40) % 64)};
            dac_write(static_cast<int16_t>(i), e);
            user_table[i][0] = static_cast<uint8_t>(e.red);
            user_table[i][1] = static_cast<uint8_t>(e.green);
            user_table[i][2] = static_cast<uint8_t>(e.blue);
        }
        device.answers.assign(ANSWER_COUNT, "\r");
    }
    bool table_is_users() const { return std::memcmp(con_peek().dac, user_table, sizeof user_table) == 0; }
    static std::string request_file() {
        std::ifstream in(request_file_name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

TEST_F(FormSequenceTest, SevenFadesInOrderAndEveryPicturePutWhileHidden) {
    std::string draws;
    calls.before_draw = [&](const char *what) {
        draws += what;
        draws += '/';
        draws += table_shade();
        draws += ' ';
    };
    // The hold: the thank-you picture is all there is, in the user's colours.
    bool saw_hold = false;
    // Frame by frame: the cells change between two frames (beyond the
    // prompt line, which is written in full view) only while the frame
    // before showed every entry black or white.
    cell last_cells[CON_ROWS][CON_COLUMNS];
    std::memcpy(last_cells, con_peek().cells, sizeof last_cells);
    char last_shade = table_shade();
    int frames = 0, changed_while_shown = 0;
    clock.on_sleep = [&](uint64_t us) {
        ++frames;
        bool changed = false;
        for (int r = 0; r < CON_ROWS; ++r)
            if (r != PROMPT_ROW - 1 &&
                std::memcmp(last_cells[r], con_peek().cells[r], sizeof last_cells[r]) != 0)
                changed = true;
        if (changed && last_shade == '-') ++changed_while_shown;
        std::memcpy(last_cells, con_peek().cells, sizeof last_cells);
        last_shade = table_shade();
        if (us != 4500000) return;
        saw_hold = true;
        EXPECT_TRUE(table_is_users());
        for (int r = 1; r <= 19; ++r)
            for (int c = 1; c <= 79; ++c) {
                const cell &shown = con_peek().cells[r - 1][c - 1];
                ASSERT_EQ(shown.ch, thanks_image[(r - 1) * 79 + c - 1].ch) << c << "," << r;
                ASSERT_EQ(shown.attr, thanks_image[(r - 1) * 79 + c - 1].attr) << c << "," << r;
            }
        for (int r = 1; r <= 25; ++r)
            for (int c = r <= 19 ? 80 : 1; c <= 80; ++c) ASSERT_EQ(con_peek().cells[r - 1][c - 1].ch, ' ');
        EXPECT_FALSE(con_peek().cursor_visible);
    };

    EXPECT_EQ(form_main(), 0);

    // Out to black, the form in, to white, the thanks in, to black, the
    // credit in, and the last fade that finds the table already there.
    const rgb6 *expected[] = {black_palette, saved_palette, white_palette, saved_palette,
                              black_palette, saved_palette, saved_palette};
    ASSERT_EQ(calls.fades.size(), 7u);
    for (size_t k = 0; k < 7; ++k) {
        SCOPED_TRACE("fade " + std::to_string(k + 1));
        EXPECT_EQ(calls.fades[k].step, 1);
        EXPECT_EQ(calls.fades[k].target, expected[k]);
    }
    EXPECT_EQ(draws, "clear/b put/b clear/w put/w clear/b ");
    EXPECT_EQ(frames, 7 * 63 + 1);
    EXPECT_EQ(changed_while_shown, 0);
    EXPECT_TRUE(saw_hold);

    // The end: the credit on row 1, the cursor under it, the user's colours.
    EXPECT_EQ(row_text(1), "coding by jq of tarnix" + std::string(58, ' '));
    for (int r = 2; r <= 25; ++r) EXPECT_EQ(row_text(r), std::string(80, ' '));
    EXPECT_EQ(con_peek().column, 1);
    EXPECT_EQ(con_peek().row, 2);
    EXPECT_TRUE(con_peek().cursor_visible);
    EXPECT_TRUE(table_is_users());
    EXPECT_EQ(request_file().size(), 430u);
}

TEST_F(FormSequenceTest, PromptsOverwriteEachOtherOnThePromptLine) {
    std::vector<std::string> rows(ANSWER_COUNT);
    std::vector<std::string> colours(ANSWER_COUNT);
    std::vector<bool> at_field(ANSWER_COUNT);
    device.on_question = [&](size_t q) {
        rows[q] = row_text(PROMPT_ROW);
        for (const cell &c : con_peek().cells[PROMPT_ROW - 1])
            colours[q] += "0123456789ABCDEF"[c.attr & 0x0F];
        at_field[q] = con_peek().column == questions[q].column && con_peek().row == questions[q].row &&
                      !con_peek().cursor_visible;
    };
    device.answers = {"nightowl\r", "\r", "\r", "\r", "\r", "\r", "\r", "\r", "x\r", "\r", "\r", "x\r", "\r"};
    ASSERT_EQ(form_main(), 0);

    auto padded = [](const std::string &s) { return s + std::string(79 - s.size(), ' '); };
    EXPECT_EQ(rows[0].substr(0, 79), padded("enter your leet-o handle!@#%"));
    EXPECT_EQ(rows[3].substr(0, 79), padded("enter joe phuqin bee-bee-ess name!!@%"));
    // The number's trailing spaces wipe exactly the longer prompt before it.
    EXPECT_EQ(rows[4].substr(0, 79), padded("whats da phuqin numbah!"));
    EXPECT_EQ(rows[8].substr(0, 79), padded("enter an 'x' in ONE box only -- please!!!ynes --"));
    EXPECT_EQ(colours[8].substr(0, 48), std::string(41, 'F') + std::string(7, '7'));
    EXPECT_EQ(rows[9], rows[8]);
    EXPECT_EQ(rows[10].substr(0, 79), padded("enter an 'x' in ONE box only -- please!!!      -"));
    EXPECT_EQ(colours[10][47], '7');
    for (size_t q = 0; q < ANSWER_COUNT; ++q) EXPECT_TRUE(at_field[q]) << "question " << q + 1;

    const std::string record = request_file();
    EXPECT_NE(record.find("handle              : nightowl             \r\n"), std::string::npos);
    EXPECT_NE(record.find("[ ] ascii\r\n[x] ansi\r\n\r\n[ ] 20-25 line ansi logo\r\n[x] 35-40"),
              std::string::npos);
}

TEST_F(FormSequenceTest, ARedirectedStandardOutputTakesTheCreditAndTheScreenStaysBlank) {
    device.stdout_tty = false;
    ASSERT_EQ(form_main(), 0);
    EXPECT_EQ(device.stdout_bytes, "coding by jq of tarnix\r\n");
    for (int r = 1; r <= 25; ++r) EXPECT_EQ(row_text(r), std::string(80, ' '));
    EXPECT_TRUE(table_is_users());
}

TEST_F(FormSequenceTest, ARequestThatCannotBeSavedIsReportedAfterTheLastFade) {
    ASSERT_EQ(symlink("/dev/full", request_file_name), 0);
    EXPECT_EQ(form_main(), REQUEST_SYMBOLIC_LINK);  // a link at the name is never followed
    EXPECT_EQ(calls.fades.size(), 7u);
    EXPECT_TRUE(table_is_users());
}

}  // namespace
