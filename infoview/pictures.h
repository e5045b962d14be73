// The show's three whole-screen pictures, built from their data files.
#pragma once

#include "console/console.h"

enum { PICTURE_CELLS = CON_COLUMNS * CON_ROWS };

extern const cell opening_picture[PICTURE_CELLS];
extern const cell backdrop_picture[PICTURE_CELLS];
extern const cell closing_picture[PICTURE_CELLS];
