// The show's built-in texts and pictures, checked from the arrays the build
// makes of the data files: every length, slot, place and colour the page
// layout fixes, so an edit that breaks one fails here.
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
#include "tests/support/picture.h"

namespace {

const unsigned char RULE_SHADE = 0xB0;
const cell BLANK{0x20, 0x0F};

bool same(const cell &a, const cell &b) {
    return a.ch == b.ch && a.attr == b.attr;
}

// Every byte of a slot after its text is zero.
template <size_t N>
bool zero_padded(const char (&slot)[N]) {
    for (size_t i = std::strlen(slot); i < N; ++i)
        if (slot[i] != 0) return false;
    return true;
}

// Where the page's lines stand once typed: the row, and the first and last
// column the typing reaches, in the order they are typed, top to bottom.
struct typed_row {
    int row, first, last;
};
const typed_row page_layout[] = {
    {2, 1, 79},  {4, 5, 73},  {6, 1, 23},  {8, 5, 68},  {9, 2, 77},  {10, 2, 77}, {11, 2, 76},
    {12, 2, 76}, {13, 2, 74}, {14, 2, 74}, {15, 2, 68}, {17, 5, 76}, {18, 2, 38}, {19, 50, 67},
};

// The show on a memory console, stopped when the typing is done: the page
// as it stands then, and the rows the cursor typed on, in their order.
struct TypedPage : ::testing::Test {
    memory_device device;
    virtual_clock clock;
    std::vector<int> rows_typed;
    std::vector<std::string> page;  // rows 1-25; a typed cell is its byte, any other a '~' (no line has one)
    bool page_taken = false;
    int sleeps = 0;

    void SetUp() override {
        con_open_on(device, clock);
        // Blanks in 0x07 under the shell's cursor: the typing leaves dark
        // grey on black (0x08), apart from the backdrop's 0x0F.
        con_set_attr(0x07);
        music_record = {};
        clock.on_sleep = [&](uint64_t us) {
            ++sleeps;
            // Two roll-ins of 24 steps and the long pause come first; the
            // half-second pause ends the typing.
            if (us == 500 * 1000 && !page_taken) {
                page_taken = true;
                for (int row = 1; row <= 25; ++row) {
                    std::string text;
                    for (int column = 1; column <= 80; ++column) {
                        const cell &c = screen_at(column, row);
                        text += c.attr == 0x08 ? static_cast<char>(c.ch) : '~';
                    }
                    page.push_back(text);
                }
            } else if (sleeps > 24 + 1 + 24 && !page_taken) {
                if (rows_typed.empty() || rows_typed.back() != con_peek().row)
                    rows_typed.push_back(con_peek().row);
            }
        };
        run_show();
    }
};

TEST_F(TypedPage, EveryLineHasItsPlaceLengthAndOrder) {
    ASSERT_TRUE(page_taken);
    std::vector<int> rows_in_order;
    size_t total = 0;
    for (const typed_row &want : page_layout) {
        SCOPED_TRACE("row " + std::to_string(want.row));
        rows_in_order.push_back(want.row);
        const std::string &row = page[want.row - 1];
        const size_t first = row.find_first_not_of('~'), last = row.find_last_not_of('~');
        ASSERT_NE(first, std::string::npos) << "nothing typed";
        EXPECT_EQ(static_cast<int>(first) + 1, want.first);
        EXPECT_EQ(static_cast<int>(last) + 1, want.last);
        EXPECT_EQ(row.find('~', first), last + 1) << "one unbroken line";
        EXPECT_LT(want.last, 80) << "no line reaches column 80";
        total += last - first + 1;
    }
    EXPECT_EQ(total, 877u) << "the typing's 75 ms a character add up to the show's length";
    EXPECT_EQ(rows_typed, rows_in_order) << "each line typed once, from the top down";
    for (int empty : {1, 3, 5, 7, 16, 20, 21, 22, 23, 24, 25})
        EXPECT_EQ(page[empty - 1], std::string(80, '~')) << "row " << empty << " stays empty";

    // The lines whose wording the layout fixes stand on their rows.
    EXPECT_EQ(page[1].substr(0, 79), info_title_rule);
    EXPECT_EQ(page[3].substr(4, 69), info_greeting);
    EXPECT_EQ(page[5].substr(0, 23), info_heading);
    EXPECT_EQ(page[18].substr(49, 18), info_sign_off);
}

TEST(InfoText, NoLineHoldsAControlCharacter) {
    for (const info_line &line : info_lines)
        for (const char *p = line.text; *p; ++p) {
            unsigned char b = static_cast<unsigned char>(*p);
            EXPECT_TRUE(b >= 0x20 && b != 0x7F) << "control character 0x" << std::hex << int(b);
        }
}

// The first three lines lie in fixed slots padded with zero bytes; every
// other takes its length and the terminator.
TEST(InfoText, SlotsAreFixedForTheFirstThreeAndTightForTheRest) {
    EXPECT_EQ(sizeof info_title_rule, 80u);
    EXPECT_EQ(sizeof info_greeting, 70u);
    EXPECT_EQ(sizeof info_heading, 24u);
    EXPECT_TRUE(zero_padded(info_title_rule));
    EXPECT_TRUE(zero_padded(info_greeting));
    EXPECT_TRUE(zero_padded(info_heading));
    const struct {
        const char *text;
        size_t slot;
    } tight[] = {
        {info_story_1, sizeof info_story_1},     {info_story_2, sizeof info_story_2},
        {info_story_3, sizeof info_story_3},     {info_story_4, sizeof info_story_4},
        {info_story_5, sizeof info_story_5},     {info_story_6, sizeof info_story_6},
        {info_story_7, sizeof info_story_7},     {info_story_8, sizeof info_story_8},
        {info_closing_1, sizeof info_closing_1}, {info_closing_2, sizeof info_closing_2},
        {info_sign_off, sizeof info_sign_off},
    };
    for (const auto &t : tight) EXPECT_EQ(t.slot, std::strlen(t.text) + 1) << t.text;
}

TEST(InfoText, TitleRuleHeadingAndSignOffAreBuiltAsTheLayoutSays) {
    const std::string rule = info_title_rule;
    EXPECT_EQ(rule.substr(0, 4), std::string("--\xB0 "));
    EXPECT_EQ(rule.substr(12, 2), std::string(" \xB0"));
    EXPECT_EQ(rule.substr(14), std::string(65, '-'));
    const std::string title = rule.substr(4, 8);
    EXPECT_TRUE(title.front() != ' ' && title.back() != ' ')
        << "a title of 8 characters, not padding: " << title;

    const std::string heading = info_heading;
    EXPECT_EQ(heading.substr(0, 2), std::string("\xB0("));
    EXPECT_EQ(heading.substr(19), std::string(")\xB0 -"));
    EXPECT_EQ(heading.substr(2, 17).find_first_of("()\xB0"), std::string::npos);

    // The writer's handle and initials, in the greeting and the sign-off.
    EXPECT_NE(std::string(info_greeting).find("nightjar (nj)"), std::string::npos);
    EXPECT_EQ(std::string(info_sign_off), "nightjar (nj) / zk");
}

TEST(InfoText, SoundLinesAndCredit) {
    EXPECT_EQ(sizeof sound_supported_line, 40u);
    EXPECT_EQ(sizeof no_sound_line, 40u);
    EXPECT_STREQ(sound_supported_line, "-- Sound Supported ...");
    EXPECT_STREQ(no_sound_line, "-- No Sound Support ...");
    EXPECT_TRUE(zero_padded(sound_supported_line));
    EXPECT_TRUE(zero_padded(no_sound_line));

    const std::string credit = closing_credit;
    ASSERT_EQ(credit.size(), 67u);
    EXPECT_EQ(credit.find('\n'), 37u);
    EXPECT_EQ(credit.find('\n', 38), 66u);
    EXPECT_EQ(credit.find('%'), std::string::npos) << "the credit is written as its own format";
    EXPECT_NE(credit.find("jq of tarnix"), std::string::npos);
    EXPECT_NE(credit.find("lumen"), std::string::npos);
}

TEST(Pictures, BackdropIsBlankWhiteOnBlack) {
    for (int i = 0; i < backdrop_picture_cells; ++i)
        ASSERT_TRUE(same(backdrop_picture[i], BLANK)) << "cell " << i;
}

// The closing page: the typed lines at their places, the quotation marks in
// the place of a comma or a blank, and the colour of each cell by its role.
TEST(Pictures, ClosingPageIsTheTypedPageInItsFinalColours) {
    const picture page{closing_picture, closing_picture_width, closing_picture_height};
    bool covered[26][81] = {};
    int quotes = 0;
    for (const info_line &line : info_lines) {
        const std::string typed = line.text;
        // The rule runs on to the screen's edge.
        const std::string shown = line.row == 2 ? typed + "-" : typed;
        const size_t initials = typed.find("(nj)");
        for (size_t i = 0; i < shown.size(); ++i) {
            const int column = line.column + static_cast<int>(i);
            SCOPED_TRACE("column " + std::to_string(column) + " row " + std::to_string(line.row));
            covered[line.row][column] = true;
            const cell &c = page.at(column, line.row);
            const unsigned char t = static_cast<unsigned char>(shown[i]);
            if (c.ch != t) {
                const bool quote_for = c.ch == '"' && (t == ',' || t == ' ');
                const bool blank_for_comma = c.ch == ' ' && t == ',';
                EXPECT_TRUE(quote_for || blank_for_comma) << "typed '" << t << "', closing '" << c.ch << "'";
            }
            quotes += c.ch == '"';
            if (c.ch == ' ') {
                EXPECT_TRUE(same(c, BLANK));
                continue;
            }
            int colour = 0x07;
            if (line.row == 2 && (c.ch == '-' || c.ch == RULE_SHADE)) colour = 0x08;
            if (line.row == 6 && i >= 2 && i < 19) colour = 0x0C;
            if (initials != std::string::npos && (i == initials + 1 || i == initials + 2)) colour = 0x0C;
            EXPECT_EQ(c.attr, colour) << "glyph '" << c.ch << "'";
        }
    }
    EXPECT_GE(quotes, 2) << "the quoted speech is marked";
    EXPECT_EQ(quotes % 2, 0);
    for (int row = 1; row <= 25; ++row)
        for (int column = 1; column <= 80; ++column)
            if (!covered[row][column]) {
                EXPECT_TRUE(same(page.at(column, row), BLANK)) << "column " << column << " row " << row;
            }
}

}  // namespace
