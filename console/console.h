// The console both programs draw on: an 80x25 screen of code page 437 cells
// with one cursor, a keyboard read the way a DOS program reads it, a
// millisecond delay, standard output that shares the screen's cursor, and a
// VGA-style colour look-up table reached through its I/O ports.
//
// The console is one screen, so it is kept as internal state behind these
// functions. Positions are 1-based (column, row).
#pragma once

#include <cstdint>

enum { CON_COLUMNS = 80, CON_ROWS = 25 };

// One screen position: the code page 437 character, then the attribute
// (bits 0-3 foreground, bits 4-6 background, bit 7 blink).
struct cell {
    unsigned char ch;
    unsigned char attr;
};
static_assert(sizeof(cell) == 2, "a cell is two bytes, as in text-mode memory");

// A built-in picture: the cells of a rectangle, row-major, no gaps.
using screen_image = const cell *;

// Takes the controlling terminal. Call first thing in main. Draws nothing:
// the terminal is left as it is until the first clear, put, console write or
// cursor move. Without a terminal it prints one line on standard error and
// ends the program with status 1. Every way out afterwards gives the
// terminal back as it was found.
void con_open();

// Shows the last frame and gives the terminal back now, so that a program can
// say something on standard error afterwards. Safe to call more than once;
// the exit path calls it too.
void con_close();

void con_clear();
void con_goto(int column, int row);
void con_set_color(int colour);  // attribute = (attribute & 0x70) | (colour & 0x8F)
void con_set_attr(int attribute);
void con_printf(const char *format, ...);
void con_put_cells(int left, int top, int right, int bottom, screen_image image);
int con_key_ready();
int con_read_key();
// 1 while the program reads keys one after another (a field editor), 0 once
// it stops: meanwhile a terminal with a keyboard protocol sends every key
// in it, so that Esc and Alt combinations are told apart at once. Outside,
// Ctrl-C is the kernel's own interrupt and keys stay for whoever reads next.
void con_reading_keys(int on);
// 1 from before the first frame while a program keeps what is typed before
// it asks for it (type-ahead), 0 once keys typed are for whoever reads
// next: meanwhile the console may read the terminal at any time, and frames
// are paced by the terminal's answers from the first one, before any
// backlog hides in the kernel's and the link's buffers. Outside, the
// terminal is read only once the link has shown itself slow, so that keys
// typed locally stay for the shell.
void con_keeps_type_ahead(int on);
void con_delay(unsigned milliseconds);
void con_cursor(int shape);  // 0 hidden, 2 normal underline

// Standard output. On the screen it keeps each cell's attribute; redirected it
// is the byte stream a DOS program would write (code page 437, CR LF).
void out_putc(int c);
void out_puts(const char *text);
void out_printf(const char *format, ...);

// The colour look-up table's I/O ports. An entry is read by setting the read
// index, then taking red, green and blue from the data port; written the same
// way after the write index. The pixel mask is ANDed with every colour index
// before the look-up.
enum : uint16_t { DAC_PIXEL_MASK = 0x3C6, DAC_READ_INDEX = 0x3C7, DAC_WRITE_INDEX = 0x3C8, DAC_DATA = 0x3C9 };
void port_out(uint16_t port, uint8_t value);
uint8_t port_in(uint16_t port);
