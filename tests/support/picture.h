// Reading a built picture by screen position, so the tests can say where
// things are the way the layout tables do: 1-based column and row.
#pragma once

#include <string>

#include "console/console.h"

struct picture {
    const cell *cells;
    int width;
    int height;

    const cell &at(int column, int row) const { return cells[(row - 1) * width + (column - 1)]; }

    // The characters of count cells from (column, row), as bytes.
    std::string glyphs(int column, int row, int count) const {
        std::string text;
        for (int i = 0; i < count; ++i) text += static_cast<char>(at(column + i, row).ch);
        return text;
    }
};

enum : unsigned char {
    FULL = 0xDB,
    LOWER = 0xDC,
    LEFT = 0xDD,
    RIGHT = 0xDE,
    UPPER = 0xDF,
    LIGHT = 0xB0,
    MEDIUM = 0xB1,
    DARK = 0xB2,
    DOT = 0xFA,
};

inline bool is_block(unsigned char ch) {
    return ch == FULL || ch == LOWER || ch == LEFT || ch == RIGHT || ch == UPPER ||
           (ch >= LIGHT && ch <= DARK);
}

inline bool is_shade(unsigned char ch) {
    return ch >= LIGHT && ch <= DARK;
}

// Nothing shows: a blank on a black background (its foreground is invisible).
inline bool is_blank(const cell &c) {
    return c.ch == ' ' && (c.attr & 0x70) == 0;
}
