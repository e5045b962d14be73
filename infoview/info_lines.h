// The show's built-in texts (declared, with their slots' sizes, by the
// header made from info_text.dat) and the table of the fourteen info lines:
// where each is typed and what it says.
#pragma once

#include "infoview/info_text.dat.h"

struct info_line {
    int column, row;  // where the line's first character is typed
    const char *text;
};

enum { INFO_LINE_COUNT = 14 };
extern const info_line info_lines[INFO_LINE_COUNT];
