// The show's built-in texts and pictures, checked from the arrays the build
// makes of the data files: every length, slot, place and colour the page
// layout fixes, so an edit that breaks one fails here.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "infoview/info_lines.h"
#include "infoview/pictures.h"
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

struct line_fact {
    int column, row;
    size_t length;
    size_t slot;  // bytes taken: the fixed slot, or the length and the terminator
};

// In typing order.
const line_fact facts[INFO_LINE_COUNT] = {
    {1, 2, 79, sizeof info_title_rule}, {5, 4, 69, sizeof info_greeting},
    {1, 6, 23, sizeof info_heading},    {5, 8, 64, sizeof info_story_1},
    {2, 9, 76, sizeof info_story_2},    {2, 10, 76, sizeof info_story_3},
    {2, 11, 75, sizeof info_story_4},   {2, 12, 75, sizeof info_story_5},
    {2, 13, 73, sizeof info_story_6},   {2, 14, 73, sizeof info_story_7},
    {2, 15, 67, sizeof info_story_8},   {5, 17, 72, sizeof info_closing_1},
    {2, 18, 37, sizeof info_closing_2}, {50, 19, 18, sizeof info_sign_off},
};
const size_t slots[INFO_LINE_COUNT] = {80, 70, 24, 65, 77, 77, 76, 76, 74, 74, 68, 73, 38, 19};

TEST(InfoText, EveryLineHasItsPlaceLengthAndSlot) {
    size_t total = 0;
    for (int i = 0; i < INFO_LINE_COUNT; ++i) {
        SCOPED_TRACE("info line " + std::to_string(i + 1));
        const info_line &line = info_lines[i];
        const line_fact &want = facts[i];
        EXPECT_EQ(line.column, want.column);
        EXPECT_EQ(line.row, want.row);
        EXPECT_EQ(std::strlen(line.text), want.length);
        EXPECT_EQ(want.slot, slots[i]);
        EXPECT_LT(line.column + static_cast<int>(want.length) - 1, 80) << "no line reaches column 80";
        for (const char *p = line.text; *p; ++p) {
            unsigned char b = static_cast<unsigned char>(*p);
            EXPECT_TRUE(b >= 0x20 && b != 0x7F) << "control character 0x" << std::hex << int(b);
        }
        total += std::strlen(line.text);
    }
    EXPECT_EQ(total, 877u) << "the typing's 75 ms a character add up to the show's length";
    EXPECT_TRUE(zero_padded(info_title_rule));
    EXPECT_TRUE(zero_padded(info_greeting));
    EXPECT_TRUE(zero_padded(info_heading));
    for (int empty : {1, 3, 5, 7, 16})
        for (const info_line &line : info_lines) EXPECT_NE(line.row, empty);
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
