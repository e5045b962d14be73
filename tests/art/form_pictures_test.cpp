// The request form's two pictures: every label, input area, divider and
// shared row where the form routine and the field editor expect them.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "reqform/form_pictures.dat.h"
#include "tests/support/picture.h"

namespace {

// The tests read both pictures cell by cell and compare them with tables written out by hand
// below, so a label or field that moves must be moved here as well. Some tests pin exact bytes and
// colours, and others then demand that what no table lists is blank or holds no dot, so both a
// missing and a stray cell show up. Rows and columns count from 1, and at() and glyphs() take the
// column first. Only the full scans over cells[] count from 0.
const picture form{form_image, form_image_width, form_image_height};
const picture thanks{thanks_image, thanks_image_width, thanks_image_height};

// Text-mode attribute bytes, with the foreground in the low half and the background in the high
// half. All three have a zero high half, so each stands for a black background, and comparing the
// whole byte checks both colours at once.
const unsigned char GREY = 0x07, DIM = 0x08, WHITE = 0x0F;

// A label's letters are light grey with a few single letters white; other
// texts are checked for their bytes alone.
enum text_kind { plain, label };

// Row comes before column here, the reverse of at() and glyphs(), so the two must be swapped
// whenever an entry is passed on. The text's length in bytes is also its length in cells: "[\xFA]"
// covers three.
struct run {
    int row;
    int column;
    std::string text;
    text_kind kind;
};

// Every fixed text of the form, byte for byte at its first column.
const std::vector<run> form_texts = {
    {4, 38, "handle:", label},
    {5, 38, "first name:", label},
    {6, 38, "email address:", label},
    {7, 38, "bbs name:", label},
    {8, 38, "bbs #:", label},
    {9, 38, "other bbs stuff:", label},
    {10, 38, ":", plain},
    {11, 38, ":", plain},
    {14, 2, "what do you want:", plain},
    {15, 2, "ansi", label},
    {15, 7, "[\xFA]", plain},
    {15, 11, "ascii", label},
    {15, 17, "[\xFA]", plain},
    {17, 2, "20 - 25 line ansi logo:", label},
    {17, 26, "[4 bux!]..", plain},
    {17, 36, "[\xFA]", plain},
    {18, 2, "35 - 40 line ansi logo:", label},
    {18, 26, "[8 bux!]..", plain},
    {18, 36, "[\xFA]", plain},
    {19, 2, "10 - 20 line ascii logo:", label},
    {19, 27, "[2 bux!].", plain},
    {19, 36, "[\xFA]", plain},
    {22, 1, "-[info help mang!]", plain},
};

// Both ends are inclusive: 46 to 74 is 74 - 46 + 1 = 29 cells, the limit of the handle question. A
// one-key box has first equal to last.
struct area {
    int row;
    int first;
    int last;
};

// The field editor writes over exactly these cells and puts the dot back.
const std::vector<area> input_areas = {
    {4, 46, 74},  {5, 50, 74}, {6, 53, 74},  {7, 48, 74},  {8, 45, 74},  {9, 55, 74},  {10, 39, 74},
    {11, 39, 74}, {15, 8, 8},  {15, 18, 18}, {17, 37, 37}, {18, 37, 37}, {19, 37, 37},
};

// This is decided by exclusion, so digits and "#" count as letters too: the "20" of a size label
// and the "#" of "bbs #:" must be grey or white like the words around them. The hyphen in "20 -
// 25" is punctuation and may be dim.
bool is_letter(unsigned char ch) {
    return ch != ' ' && ch != ':' && ch != '[' && ch != ']' && ch != '.' && ch != '-';
}

std::string trace(const run &r) {
    return "row " + std::to_string(r.row) + " column " + std::to_string(r.column) + " \"" + r.text + "\"";
}

// Cells that the listed texts and areas draw; everything else in a region
// that the layout leaves empty must be blank.
std::set<std::pair<int, int>> claimed(const std::vector<run> &texts, const std::vector<area> &areas) {
    // Pairs are held as column, then row, and the lookup in expect_blank_outside uses the same
    // order. A box is claimed twice, once by its "[\xFA]" text and once by its area, which the set
    // merges. Spaces inside a text are claimed as well; the tests that compare the texts byte for
    // byte are what check those.
    std::set<std::pair<int, int>> cells;
    for (const run &r : texts)
        for (int i = 0; i < static_cast<int>(r.text.size()); ++i) cells.insert({r.column + i, r.row});
    for (const area &a : areas)
        for (int c = a.first; c <= a.last; ++c) cells.insert({c, a.row});
    return cells;
}

// All four bounds are inclusive, and rows come before columns. Cells in drawn are skipped without
// a look at what they hold, so this says nothing about the texts themselves.
void expect_blank_outside(const picture &p, const std::set<std::pair<int, int>> &drawn, int first_row,
                          int last_row, int first_column, int last_column) {
    for (int row = first_row; row <= last_row; ++row)
        for (int column = first_column; column <= last_column; ++column)
            if (!drawn.count({column, row})) {
                // The glyph is turned into an int because an unsigned char would be streamed as a
                // character. std::hex comes after the column and row, which keeps those two
                // decimal.
                EXPECT_TRUE(is_blank(p.at(column, row)))
                    << "column " << column << " row " << row << " holds 0x" << std::hex
                    << int(p.at(column, row).ch);
            }
}

// Glyph and colour of the logo and its fragments: blocks and shades in the
// grey and cyan attributes only.
const std::set<unsigned char> logo_attrs = {0x07, 0x7F, 0x03, 0x0B, 0x3B};

TEST(FormPicture, TextsStandAtTheirColumns) {
    for (const run &r : form_texts) {
        SCOPED_TRACE(trace(r));
        EXPECT_EQ(form.glyphs(r.column, r.row, static_cast<int>(r.text.size())), r.text);
    }
}

TEST(FormPicture, LabelsAreGreyWithSingleLettersWhite) {
    // Counted so that the test can't pass by checking nothing: if entries lost their label kind,
    // the loop would skip them silently.
    int labels = 0;
    for (const run &r : form_texts) {
        if (r.kind != label) continue;
        ++labels;
        SCOPED_TRACE(trace(r));
        int grey = 0, white = 0;
        for (int i = 0; i < static_cast<int>(r.text.size()); ++i) {
            const cell &c = form.at(r.column + i, r.row);
            if (c.ch == ' ') continue;
            if (is_letter(c.ch)) {
                EXPECT_TRUE(c.attr == GREY || c.attr == WHITE) << "letter " << i;
                grey += c.attr == GREY;
                white += c.attr == WHITE;
            } else {
                EXPECT_TRUE(c.attr == GREY || c.attr == DIM) << "punctuation " << i;
            }
        }
        // Grey must strictly outnumber white within each label. For the four letters of "ansi"
        // that allows one white letter, since two of each would fail.
        EXPECT_GE(white, 1);
        EXPECT_GT(grey, white);
    }
    EXPECT_EQ(labels, 11) << "the six field labels, the two kinds and the three sizes";
    // The lone colons of the second and third info lines are listed as plain, so the loop above
    // passes them by, and their colour is checked here.
    for (int row = 10; row <= 11; ++row)
        EXPECT_TRUE(form.at(38, row).attr == GREY || form.at(38, row).attr == DIM);
    // Column 38 is the closing bracket of the size boxes, which start at column 36. The brackets
    // around the prices fall within this range too.
    for (int row : {15, 17, 18, 19})
        for (int column = 1; column <= 38; ++column) {
            const cell &c = form.at(column, row);
            if (c.ch == '[' || c.ch == ']') {
                EXPECT_TRUE(c.attr == GREY || c.attr == DIM) << column << "," << row;
            }
        }
}

TEST(FormPicture, QuestionAndPricesAreWhite) {
    for (int column = 2; column <= 17; ++column)
        if (form.at(column, 14).ch != ' ') {
            EXPECT_EQ(form.at(column, 14).attr, WHITE) << "column " << column;
        }
    // The question's 16 characters before the colon fill columns 2 to 17, which puts the colon at
    // 18, in grey rather than white.
    EXPECT_EQ(form.at(18, 14).attr, GREY);
    // Each price starts one column after its opening bracket: 27 where the bracket is at 26, and
    // 28 on row 19, where it is at 27. Only the six cells between the brackets have to be white.
    const std::vector<run> prices = {
        {17, 27, "4 bux!", plain}, {18, 27, "8 bux!", plain}, {19, 28, "2 bux!", plain}};
    for (const run &r : prices) {
        SCOPED_TRACE(trace(r));
        EXPECT_EQ(form.glyphs(r.column, r.row, 6), r.text);
        for (int i = 0; i < 6; ++i)
            if (r.text[i] != ' ') {
                EXPECT_EQ(form.at(r.column + i, r.row).attr, WHITE) << i;
            }
    }
}

TEST(FormPicture, InputAreasAreWhiteDotRunsAndNothingElseIsADot) {
    int expected = 0;
    for (const area &a : input_areas) {
        SCOPED_TRACE("row " + std::to_string(a.row) + " columns " + std::to_string(a.first) + "-" +
                     std::to_string(a.last));
        for (int c = a.first; c <= a.last; ++c) {
            EXPECT_EQ(form.at(c, a.row).ch, DOT) << "column " << c;
            EXPECT_EQ(form.at(c, a.row).attr, WHITE) << "column " << c;
        }
        // The cells on either side must not be dots, or the field would look longer than what can
        // be typed into it.
        EXPECT_NE(form.at(a.first - 1, a.row).ch, DOT);
        EXPECT_NE(form.at(a.last + 1, a.row).ch, DOT);
        expected += a.last - a.first + 1;
    }
    // This checks the table rather than the picture: the widths of the eight text fields, plus
    // five one-key boxes, make 230. A wrong bound in input_areas shows here even if the picture
    // had the same mistake.
    EXPECT_EQ(expected, 29 + 25 + 22 + 27 + 30 + 20 + 36 + 36 + 5);
    // Every listed cell is already known to be a dot, and the areas don't overlap, so an equal
    // total over the whole picture means that no dot lies outside them.
    int dots = 0;
    for (int i = 0; i < form.width * form.height; ++i) dots += form.cells[i].ch == DOT;
    EXPECT_EQ(dots, expected);
}

TEST(FormPicture, DividersTitleAndPromptRow) {
    for (int column = 1; column <= form.width; ++column) {
        SCOPED_TRACE("column " + std::to_string(column));
        EXPECT_EQ(form.at(column, 20).ch, '-');
        EXPECT_EQ(form.at(column, 20).attr, DIM);
        // The prompt line: the field editor's prompts land on white-on-black blanks.
        EXPECT_EQ(form.at(column, 21).ch, ' ');
        EXPECT_EQ(form.at(column, 21).attr, WHITE);
        // The help text "-[info help mang!]" is 18 characters long and takes columns 1 to 18, so
        // the dashes are expected from 19 on.
        if (column >= 19) {
            EXPECT_EQ(form.at(column, 22).ch, '-');
        }
    }

    // Columns 32 to 68 belong to the title and are checked further down. Elsewhere on the row a
    // cell is either a dim dash or a piece of the logo in one of its colours.
    int fragments = 0;
    for (int column = 1; column <= form.width; ++column) {
        if (column >= 32 && column <= 68) continue;
        const cell &c = form.at(column, 13);
        SCOPED_TRACE("divider column " + std::to_string(column));
        if (c.ch == '-') {
            EXPECT_EQ(c.attr, DIM);
        } else {
            EXPECT_TRUE(is_block(c.ch));
            EXPECT_TRUE(logo_attrs.count(c.attr));
            ++fragments;
        }
    }
    EXPECT_GE(fragments, 1) << "the divider carries pieces of the logo";
    EXPECT_EQ(form.at(31, 13).ch, '-');
    EXPECT_EQ(form.at(69, 13).ch, '-');

    // The title is 37 characters wide, 32 + 37 - 1 = 68. Characters other than spaces at both
    // ends, with dashes at 31 and 69, pin it to exactly those columns, while of its wording only
    // one phrase is fixed.
    std::string title = form.glyphs(32, 13, 37);
    EXPECT_NE(title.front(), ' ');
    EXPECT_NE(title.back(), ' ');
    for (int column = 32; column <= 68; ++column) {
        EXPECT_EQ(form.at(column, 13).attr, GREY) << "title column " << column;
        EXPECT_TRUE(form.at(column, 13).ch >= 0x20 && form.at(column, 13).ch < 0x7F)
            << "title column " << column;
    }
    EXPECT_NE(title.find("request generator"), std::string::npos) << title;
}

TEST(FormPicture, ArtistCreditIsGreyWithTheInitialsWhite) {
    std::string credit = form.glyphs(1, 23, 26);
    EXPECT_NE(credit.front(), ' ');
    EXPECT_NE(credit.back(), ' ');
    EXPECT_NE(credit.find("kestrel"), std::string::npos) << credit;
    // White cells are gathered from left to right, so the comparison below fixes their number and
    // order as well as the letters. A white space would be gathered too and fail it.
    std::string white;
    for (int column = 1; column <= 26; ++column) {
        const cell &c = form.at(column, 23);
        EXPECT_TRUE(c.attr == GREY || c.attr == WHITE) << "column " << column;
        if (c.attr == WHITE) white += static_cast<char>(c.ch);
    }
    EXPECT_EQ(white, "ks");
}

TEST(FormPicture, LogoAndBoxEdgesAreBlockArt) {
    int drawn = 0;
    std::set<unsigned char> attrs;
    // Column 36 is shared: it is the last column of the logo's corner and also the left edge of
    // the box around the fields.
    for (int row = 1; row <= 12; ++row)
        for (int column = 1; column <= 36; ++column) {
            const cell &c = form.at(column, row);
            if (is_blank(c)) continue;
            SCOPED_TRACE("column " + std::to_string(column) + " row " + std::to_string(row));
            EXPECT_TRUE(is_block(c.ch));
            EXPECT_TRUE(logo_attrs.count(c.attr));
            attrs.insert(c.attr);
            ++drawn;
        }
    // A third of the corner's 432 cells, 144, is the least that must be drawn.
    EXPECT_GE(drawn, 36 * 12 / 3) << "the logo fills its corner";
    // The sets must be equal, so each of the five colours has to occur at least once; the check
    // inside the loop only rules out others.
    EXPECT_EQ(attrs, logo_attrs) << "grey, white on grey and all three cyans";

    // The box runs from row 3 to row 12 with its full-block corners at columns 36 and 76, which
    // leaves columns 37 to 75 of rows 4 to 11 as its inside. Shading to the right of column 76
    // thickens that edge.
    EXPECT_EQ(form.at(36, 3).ch, FULL);
    for (int column = 37; column <= 75; ++column)
        EXPECT_EQ(form.at(column, 3).ch, UPPER) << "top edge column " << column;
    EXPECT_EQ(form.at(76, 3).ch, FULL);
    EXPECT_TRUE(is_shade(form.at(77, 3).ch));
    EXPECT_TRUE(is_shade(form.at(78, 3).ch));
    for (int row = 4; row <= 11; ++row) {
        EXPECT_TRUE(is_block(form.at(36, row).ch)) << "left edge row " << row;
        for (int column = 76; column <= 79; ++column)
            EXPECT_TRUE(is_block(form.at(column, row).ch))
                << "right edge column " << column << " row " << row;
    }
    for (int column = 33; column <= 79; ++column)
        EXPECT_EQ(form.at(column, 12).ch, UPPER) << "bottom edge column " << column;
}

TEST(FormPicture, EverythingElseIsBlank) {
    // The regions below leave out the logo, the box edges, the dividers and the prompt row, which
    // have checks of their own. No text or area lies on rows 1 and 2, so there the whole range
    // must be blank.
    auto drawn = claimed(form_texts, input_areas);
    expect_blank_outside(form, drawn, 1, 2, 37, 79);
    expect_blank_outside(form, drawn, 4, 11, 37, 75);
    expect_blank_outside(form, drawn, 14, 19, 1, 79);
    for (int column = 27; column <= form.width; ++column)
        EXPECT_TRUE(is_blank(form.at(column, 23))) << "column " << column;
}

// The address the thank-you picture gives, one line per row from column 40.
const std::vector<run> thanks_texts = {
    {10, 38, "ohkay bitch ... i'll make this quick!", plain},
    {11, 38, "send to:", plain},
    {12, 40, "zephyr kollektiv, c/o nightjar", plain},
    {13, 40, "4417 Quarry Lane", plain},
    {14, 40, "Fernhollow, OR", plain},
    {15, 40, "97999", plain},
    {16, 39, "-- OR EMAiL ME AT --", plain},
    {17, 40, "nightjar@example.org", plain},
};

TEST(ThanksPicture, SharesTheFormsLogoAndBoxEdges) {
    for (int row = 7; row <= 18; ++row)
        for (int column = 1; column <= 36; ++column) {
            SCOPED_TRACE("column " + std::to_string(column) + " row " + std::to_string(row));
            const cell &mine = thanks.at(column, row);
            // The upper divider starts at column 32 and runs over the logo's last five columns on
            // this row, so these cells differ from the form's on purpose.
            if (row == 8 && column >= 32) {
                EXPECT_EQ(mine.ch, '-');
                EXPECT_EQ(mine.attr, DIM);
                continue;
            }
            // The shared block sits six rows lower here: row 7 matches the form's row 1, and row
            // 18 its row 12.
            const cell &theirs = form.at(column, row - 6);
            EXPECT_EQ(mine.ch, theirs.ch);
            EXPECT_EQ(mine.attr, theirs.attr);
        }
    // The box's top and bottom edges are compared over the full width, beyond the 36 columns
    // covered above. Columns up to thanks.width are read from the form as well, so the form must
    // be at least as wide.
    for (int column = 1; column <= thanks.width; ++column) {
        SCOPED_TRACE("column " + std::to_string(column));
        EXPECT_EQ(thanks.at(column, 9).ch, form.at(column, 3).ch);
        EXPECT_EQ(thanks.at(column, 9).attr, form.at(column, 3).attr);
        EXPECT_EQ(thanks.at(column, 18).ch, form.at(column, 12).ch);
        EXPECT_EQ(thanks.at(column, 18).attr, form.at(column, 12).attr);
    }
}

TEST(ThanksPicture, TextsStandAtTheirColumns) {
    for (const run &r : thanks_texts) {
        SCOPED_TRACE(trace(r));
        EXPECT_EQ(thanks.glyphs(r.column, r.row, static_cast<int>(r.text.size())), r.text);
    }
    // Name, street, town and code, then the e-mail: white across their whole width.
    for (int row : {12, 13, 14, 15, 17})
        for (int column = 40; column <= 75; ++column)
            EXPECT_EQ(thanks.at(column, row).attr, WHITE) << "column " << column << " row " << row;
}

TEST(ThanksPicture, HeadingIsGreyWithDimDotsAndSomeWhiteLetters) {
    int white = 0, grey = 0;
    for (int column = 38; column <= 74; ++column) {
        const cell &c = thanks.at(column, 10);
        SCOPED_TRACE("column " + std::to_string(column));
        // The heading fills columns 38 to 74, 37 characters. Only dots and spaces are set apart,
        // so the apostrophe and the exclamation mark count as letters here.
        if (c.ch == '.') {
            EXPECT_EQ(c.attr, DIM);
        } else if (c.ch != ' ') {
            EXPECT_TRUE(c.attr == GREY || c.attr == WHITE);
            white += c.attr == WHITE;
            grey += c.attr == GREY;
        }
    }
    EXPECT_GE(white, 1);
    EXPECT_GT(grey, white);
}

TEST(ThanksPicture, BlankTopDividersAndNothingElseDrawn) {
    for (int row = 1; row <= 6; ++row)
        for (int column = 1; column <= 79; ++column) {
            // Blank is meant strictly on these rows: a space in exactly the white attribute,
            // compared directly rather than through is_blank.
            EXPECT_EQ(thanks.at(column, row).ch, ' ') << "column " << column << " row " << row;
            EXPECT_EQ(thanks.at(column, row).attr, WHITE) << "column " << column << " row " << row;
        }
    for (int column = 32; column <= 79; ++column) {
        EXPECT_EQ(thanks.at(column, 8).ch, '-') << "column " << column;
        EXPECT_EQ(thanks.at(column, 8).attr, DIM) << "column " << column;
    }
    for (int column = 1; column <= 79; ++column) {
        const cell &c = thanks.at(column, 19);
        SCOPED_TRACE("bottom divider column " + std::to_string(column));
        // One piece of the logo, nine cells wide, interrupts the lower divider at a fixed place;
        // every other cell of the row must be a dim dash.
        if (column >= 20 && column <= 28) {
            EXPECT_TRUE(is_block(c.ch));
            EXPECT_TRUE(logo_attrs.count(c.attr));
        } else {
            EXPECT_EQ(c.ch, '-');
            EXPECT_EQ(c.attr, DIM);
        }
    }
    // This picture has no input areas, so only its texts are claimed. Rows 10 to 17 are the inside
    // of the box, the form's rows 4 to 11 moved down by six.
    auto drawn = claimed(thanks_texts, {});
    expect_blank_outside(thanks, drawn, 7, 7, 37, 79);
    expect_blank_outside(thanks, drawn, 10, 17, 37, 75);
    for (int i = 0; i < thanks.width * thanks.height; ++i) EXPECT_NE(thanks.cells[i].ch, DOT) << "cell " << i;
}

}  // namespace
