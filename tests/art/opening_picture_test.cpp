// The show's opening art: a full-screen block picture, not a test pattern,
// with its hidden bottom row drawn too.
#include <gtest/gtest.h>

#include <set>

#include "infoview/opening_picture.dat.h"
#include "tests/support/picture.h"

namespace {

const picture art{opening_picture, opening_picture_width, opening_picture_height};

// Something shows in the cell: a glyph with ink, or a coloured background.
bool shows(const cell &c) {
    return (c.ch != ' ' && c.ch != 0 && c.ch != 0xFF) || (c.attr & 0x70) != 0;
}

TEST(OpeningPicture, FillsMostOfTheScreenIncludingTheHiddenBottomRow) {
    int filled = 0;
    for (int i = 0; i < opening_picture_cells; ++i) filled += shows(art.cells[i]);
    EXPECT_GT(filled, opening_picture_cells / 2);

    int bottom = 0;
    for (int column = 1; column <= opening_picture_width; ++column)
        bottom += shows(art.at(column, opening_picture_height));
    EXPECT_GE(bottom, 10) << "row 25 holds part of the art even though it never reaches the screen";
}

TEST(OpeningPicture, IsDrawnInBlocksAndShadesOfSeveralColours) {
    std::set<unsigned char> glyphs, inks;
    int backgrounds = 0;
    for (int i = 0; i < opening_picture_cells; ++i) {
        const cell &c = art.cells[i];
        if (c.attr & 0x70) ++backgrounds;
        if (!shows(c)) continue;
        glyphs.insert(c.ch);
        if (c.ch != ' ') inks.insert(c.attr & 0x0F);
    }
    // The left and right halves too: they are what rounds the bowls and
    // eases the slants a whole cell cannot.
    for (unsigned char block : {FULL, LOWER, UPPER, LEFT, RIGHT})
        EXPECT_TRUE(glyphs.count(block)) << "glyph 0x" << std::hex << int(block);
    int shades = 0;
    for (unsigned char shade : {LIGHT, MEDIUM, DARK}) shades += glyphs.count(shade) ? 1 : 0;
    EXPECT_GE(shades, 2) << "shading gradients";
    EXPECT_GE(inks.size(), 4u) << "at least four colours";
    EXPECT_GE(backgrounds, 40) << "shaded faces need coloured backgrounds";
}

}  // namespace
