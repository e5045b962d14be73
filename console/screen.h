// The 80x25 text screen as data: cells, cursor, attribute and the rules by
// which the two kinds of write move over it. No terminal, no clock.
#pragma once

#include <cstddef>

#include "console.h"

struct screen {
    cell cells[CON_ROWS][CON_COLUMNS];  // [row - 1][column - 1]
    int column, row;                    // cursor, 1-based, always on the screen
    unsigned char attr;                 // what console writes draw in
    bool cursor_visible;
    unsigned bells;  // "\a" written since the owner last took them
};

// Blank cells in light grey on black, cursor home and shown, as a fresh
// text mode starts.
void screen_reset(screen &s);

// A console write: draws in the current attribute.
void screen_console_write(screen &s, const char *bytes, size_t count);
// Standard output: replaces characters only, so each cell keeps its colour.
void screen_stdout_write(screen &s, const char *bytes, size_t count);

// Returns false, drawing nothing, for a rectangle not on the screen.
bool screen_put_cells(screen &s, int left, int top, int right, int bottom, const cell *image);
void screen_clear(screen &s);
void screen_goto(screen &s, int column, int row);
void screen_set_color(screen &s, int colour);
void screen_set_attr(screen &s, int attribute);
void screen_show_cursor(screen &s, bool shown);

// Rings the bell count times more with the next frame; the frame takes
// them (and rings each once).
void screen_ring(screen &s, unsigned count);
unsigned screen_take_bells(screen &s);
