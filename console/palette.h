// The terminal's own palette driven from the emulated colour table: the 16
// colours and the default foreground and background, read from the
// terminal's answers at start, set through OSC 4, 10 and 11 as the table
// changes, and given back at the end. No I/O: bytes in, bytes out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "dac.h"

// The terminal's colours 0-15 (its ANSI order), then its default foreground
// and background.
enum { TERMINAL_COLOURS = 18, TERMINAL_FOREGROUND = 16, TERMINAL_BACKGROUND = 17 };

// Table entries that no text colour is shown through carry the terminal's
// default foreground and background, so that a fade of the whole table fades
// them with the text colours.
enum : uint8_t { DAC_FOREGROUND_ENTRY = 64, DAC_BACKGROUND_ENTRY = 65 };

// A colour as the terminal answers it: four hex digits a channel.
struct terminal_rgb {
    uint16_t r, g, b;
};

struct terminal_colours {
    terminal_rgb colour[TERMINAL_COLOURS];
    bool known[TERMINAL_COLOURS];
};

// The terminal's colour that shows text colour 0..15: its ANSI look-alike
// (DOS blue, 1, is the terminal's blue, 4), so a user's own palette keeps
// its meaning on the form.
int terminal_index_of(int text_colour);

// Reads one colour answer, the body of an OSC string ("4;1;rgb:...",
// "10;rgb:...", "11;rgb:..."), into read. False when it was none.
bool palette_take_reply(const char *body, size_t count, terminal_colours &read);

// The questions: colours 0-15, then the default foreground and background.
// The caller ends them with a question every terminal answers.
std::string colour_questions();

// What the terminal shows for each of its colours when it is driven from
// the table. On the program's own screen the text colours are the table's
// entries as the attribute controller maps them, 0-63 scaled to 0-255:
// VGA's colours, which text art is drawn for. On the user's own screen
// (before the program draws, user_screen) they are the user's colours read
// at start, each as far faded as its entry is from VGA's, so that a fade
// darkens what the user sees. The default foreground and background are
// the user's on both, faded as the text colours are on average. Without
// colours read (user null) the table's entries stand everywhere.
void terminal_from_dac(const dac &d, rgb8 out[TERMINAL_COLOURS], const terminal_colours *user = nullptr,
                       bool user_screen = false);

// How a terminal's colours are set: OSC 4, 10 and 11 (xterm and those
// like it), or the Linux console's own "ESC ] P n rrggbb" for its sixteen,
// which on a VGA text screen are the card's own table entries.
enum class palette_form { osc, linux_console };

// The sets that bring the terminal from what it was last sent (sent) to the
// table: one set for each changed colour, then, for OSC sets (ST-ended), a
// NUL, after which xterm repaints. Nothing when nothing changed.
struct terminal_palette_state {
    rgb8 colour[TERMINAL_COLOURS];
    bool known;  // false: nothing sent yet, or the terminal was given back meanwhile
    palette_form form;
};
void palette_sets(const dac &d, terminal_palette_state &sent, std::string &out,
                  const terminal_colours *user = nullptr, bool user_screen = false);

// The user's colours back: the terminal's own defaults first (OSC 104, 110,
// 111), then each colour read at start set as it was, so a palette the user
// had set keeps its colours and an unread one is left at the default.
std::string palette_give_back(const terminal_colours &read, bool resets_defaults = true,
                              palette_form form = palette_form::osc);

// The colours a Linux console's table holds (GIO_CMAP's 16 entries of red,
// green and blue, 8 bits each, in its ANSI order), as if answered.
terminal_colours palette_from_console_map(const unsigned char map[48]);

// The probe that tells a terminal whose sets take from one that answers but
// ignores them (Konsole): colour 0 set to a value near what was read, then
// asked again; the caller ends the round and sets colour 0 back.
std::string palette_probe(const terminal_colours &read);
bool palette_probe_took(const terminal_colours &read, const terminal_colours &after);
std::string palette_probe_undo(const terminal_colours &read);
