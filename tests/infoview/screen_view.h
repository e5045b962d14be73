// Reading the memory console's screen the way the tests talk about it:
// 1-based column and row.
#pragma once

#include <string>

#include "console/seam.h"

inline const cell &screen_at(int column, int row) {
    return con_peek().cells[row - 1][column - 1];
}

inline std::string screen_row(int row) {
    std::string text;
    for (const cell &c : con_peek().cells[row - 1]) text += static_cast<char>(c.ch);
    return text;
}

inline bool row_is(int row, unsigned char ch, unsigned char attr) {
    for (const cell &c : con_peek().cells[row - 1])
        if (c.ch != ch || c.attr != attr) return false;
    return true;
}
